// Partition tables: the MBR's first FAT partition, a GPT's first EFI System
// or basic data partition that holds a FAT volume, and the checks that
// leave no volume.
#include "dos/fat/fat_partitions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dos/fat/fat_memory_image_test_support.h"
#include "dos/fat/fat_test_images.h"

namespace {

using fat_test::Builder;

const uint8_t efi_system[16] = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                                0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};
const uint8_t basic_data[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
// A type the search passes over even when the partition holds a FAT volume.
const uint8_t linux_data[16] = {0xAF, 0x3D, 0xC6, 0x0F, 0x83, 0x84, 0x72, 0x47,
                                0x8E, 0x79, 0x3D, 0x69, 0xD8, 0x47, 0x7D, 0xE4};

void put64(uint8_t* p, uint64_t v) {
  Builder::put32(p, static_cast<uint32_t>(v));
  Builder::put32(p + 4, static_cast<uint32_t>(v >> 32));
}

struct Partition {
  const uint8_t* type;
  bool holds_fat;  // a FAT volume, or zeros
};

// A GPT disk of `sector` bytes a sector: the protective MBR, the header at
// sector 1, 128 entries of 128 bytes at sector 2, then the partitions, each
// of 4,000 sectors of 512 bytes.
struct Disk {
  std::vector<uint8_t> bytes;
  uint32_t sector = 512;
  // The expected volume_offset of a case is taken from here.
  std::vector<uint64_t> starts;  // of the partitions, in bytes

  // Like entry(), a pointer into `bytes`, valid until the vector is reallocated.
  uint8_t* header() { return bytes.data() + sector; }
  uint8_t* entry(size_t index) { return bytes.data() + 2 * sector + index * 128; }
  // Makes both CRCs hold again after a change. The array's CRC lies at byte 88, inside the 92
  // bytes the header's CRC covers, so it is stored first. The lengths are fixed at 128 * 128 and
  // 92 bytes, whatever sizes a patch has put into the header.
  void seal() {
    Builder::put32(header() + 88, gpt_crc32(entry(0), 128 * 128));
    Builder::put32(header() + 16, 0);
    Builder::put32(header() + 16, gpt_crc32(header(), 92));
  }
};

Disk gpt_disk(const std::vector<Partition>& partitions, uint32_t sector = 512) {
  Disk disk;
  disk.sector = sector;
  // The boot sector of this volume counts 5,073 sectors, but the builder cuts the image after its
  // last used cluster, at 74, so it fits into a partition of 4,000.
  std::vector<uint8_t> volume = fat_test::build(FatType::fat16, {fat_test::file("A.TXT", "in the partition")}).bytes;
  const uint64_t partition_bytes = 4000 * 512;
  uint64_t table_end = 2 * sector + 128 * 128;
  // Rounds up to the next MiB. The tables end at byte 17,408 with sectors of 512 bytes and at
  // 24,576 with 4096, so the first partition starts at 1 MiB in both, which is sector 2048 or 256.
  uint64_t first = (table_end + (1 << 20) - 1) / (1 << 20) * (1 << 20);
  disk.bytes.assign(first + partitions.size() * partition_bytes + 34 * sector, 0);
  uint8_t* mbr = disk.bytes.data();
  mbr[446 + 4] = 0xEE;
  Builder::put32(mbr + 446 + 8, 1);
  Builder::put32(mbr + 446 + 12, 0xFFFFFFFF);
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
  uint8_t* header = disk.header();
  std::memcpy(header, "EFI PART", 8);
  Builder::put32(header + 8, 0x00010000);
  Builder::put32(header + 12, 92);
  put64(header + 24, 1);
  put64(header + 72, 2);
  Builder::put32(header + 80, 128);
  Builder::put32(header + 84, 128);
  for (size_t i = 0; i < partitions.size(); ++i) {
    uint64_t start = first + i * partition_bytes;
    disk.starts.push_back(start);
    uint8_t* entry = disk.entry(i);
    std::memcpy(entry, partitions[i].type, 16);
    entry[16] = static_cast<uint8_t>(i + 1);  // a unique GUID of sorts
    put64(entry + 32, start / sector);
    // The last sector is inclusive: with 512-byte sectors the first partition runs from 2048 to
    // 6047.
    put64(entry + 40, (start + partition_bytes) / sector - 1);
    if (partitions[i].holds_fat) std::memcpy(disk.bytes.data() + start, volume.data(), volume.size());
  }
  // Sealed last, since the CRCs cover the fields and entries written above.
  disk.seal();
  return disk;
}

TEST(FatPartitions, AGptIsReadAtItsFirstPartitionOfAFatTypeThatHoldsAFatVolume) {
  struct Case {
    const char* what;
    std::vector<Partition> partitions;
    uint32_t sector;
    size_t used;
  };
  // The Linux partition of the second case does hold a FAT volume, so it is passed over for its
  // type alone. In the third the type fits but the partition is all zeros, and the search has to
  // go on to the next one.
  const Case cases[] = {
      {"an EFI system partition", {{efi_system, true}}, 512, 0},
      {"basic data after a Linux partition", {{linux_data, true}, {basic_data, true}}, 512, 1},
      {"basic data without FAT (NTFS, say) first", {{basic_data, false}, {efi_system, true}}, 512, 1},
      {"sectors of 4096 bytes", {{linux_data, false}, {efi_system, true}}, 4096, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Disk disk = gpt_disk(c.partitions, c.sector);
    MemoryFatImage image(disk.bytes);
    FatGeometry geometry;
    ASSERT_EQ(find_fat_volume(image, &geometry), dos_error::none);
    EXPECT_EQ(geometry.volume_offset, disk.starts[c.used]);
    // The partition's size and not the 5,073 sectors the boot sector counts: the partition is the
    // bound.
    EXPECT_EQ(geometry.volume_bytes, 4000u * 512);
  }
}

TEST(FatPartitions, AGptThatFailsItsChecksLeavesNoVolume) {
  using Patch = std::function<void(Disk&)>;
  struct Case {
    const char* what;
    Patch patch;
  };
  // The first three patches leave the disk unsealed, so a CRC or the signature no longer holds.
  // The others seal it again, so that the check named has to refuse the disk and not a stale CRC.
  // The partition that ends past the disk is off by one: its last sector is 6082 on a disk of
  // 6,082 sectors, whose last is 6081.
  const Case cases[] = {
      {"header CRC", [](Disk& d) { d.header()[16] ^= 1; }},
      {"entry array CRC", [](Disk& d) { d.entry(0)[20] ^= 1; }},
      {"no signature", [](Disk& d) { d.header()[0] = 'X'; }},
      {"header of 91 bytes", [](Disk& d) { Builder::put32(d.header() + 12, 91); d.seal(); }},
      {"header larger than its sector", [](Disk& d) { Builder::put32(d.header() + 12, 513); d.seal(); }},
      {"header not at sector 1", [](Disk& d) { put64(d.header() + 24, 2); d.seal(); }},
      {"entries of 64 bytes", [](Disk& d) { Builder::put32(d.header() + 84, 64); d.seal(); }},
      {"entries of 192 bytes", [](Disk& d) { Builder::put32(d.header() + 84, 192); d.seal(); }},
      {"entry array past the end", [](Disk& d) { put64(d.header() + 72, 1u << 30); d.seal(); }},
      {"more entries than the disk holds", [](Disk& d) { Builder::put32(d.header() + 80, 0x10000000); d.seal(); }},
      {"partition ends past the disk", [](Disk& d) { put64(d.entry(0) + 40, d.bytes.size() / 512); d.seal(); }},
      {"partition ends before it starts", [](Disk& d) { put64(d.entry(0) + 40, 3); d.seal(); }},
      {"no FAT partition", [](Disk& d) { std::memcpy(d.entry(0), linux_data, 16); d.seal(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh disk for each case, so patches do not add up.
    Disk disk = gpt_disk({{efi_system, true}});
    c.patch(disk);
    MemoryFatImage image(disk.bytes);
    FatGeometry geometry;
    EXPECT_EQ(find_fat_volume(image, &geometry), dos_error::unknown_media);
  }
  // A protective MBR without a GPT behind it, even beside a FAT partition
  // of the MBR's own.
  Disk disk = gpt_disk({{efi_system, true}});
  // Clears the signature with the rest of the header. The search then also looks at byte 4096,
  // which lies in the unused part of the entry array and holds zeros.
  std::memset(disk.header(), 0, 92);
  // The second MBR entry gets a FAT type and points at the real FAT volume, so a search that fell
  // back to the MBR would succeed and the test would fail.
  disk.bytes[446 + 16 + 4] = 0x0C;
  Builder::put32(disk.bytes.data() + 446 + 16 + 8, static_cast<uint32_t>(disk.starts[0] / 512));
  MemoryFatImage image(disk.bytes);
  FatGeometry geometry;
  EXPECT_EQ(find_fat_volume(image, &geometry), dos_error::unknown_media);
}

TEST(FatPartitions, AnMbrPartitionBoundsItsVolume) {
  std::vector<uint8_t> volume = fat_test::build(FatType::fat16, {fat_test::file("A.TXT")}).bytes;
  std::vector<uint8_t> disk(2048 * 512, 0);
  disk[510] = 0x55;
  disk[511] = 0xAA;
  // Points into `disk`, which the insert below may reallocate, so the entry is filled in before
  // it.
  uint8_t* entry = disk.data() + 446;
  entry[4] = 0x06;
  Builder::put32(entry + 8, 2048);
  Builder::put32(entry + 12, 50);  // 50 sectors, though the volume claims more
  // The volume lands at sector 2048, right behind the 2,048 sectors of the disk so far, as the
  // entry says.
  disk.insert(disk.end(), volume.begin(), volume.end());
  MemoryFatImage image(disk);
  FatVolume mounted(image);
  ASSERT_EQ(mounted.error(), dos_error::none);
  EXPECT_EQ(mounted.geometry().volume_bytes, 50u * 512);
  const uint8_t* data;
  EXPECT_EQ(mounted.read_sector(49, &data), dos_error::none);
  // The image holds 74 sectors of the volume, so sector 50 exists in it; the partition's end is
  // what refuses it.
  EXPECT_EQ(mounted.read_sector(50, &data), dos_error::sector_not_found);
  uint8_t byte = 1;
  EXPECT_EQ(mounted.write_in_sector(50, 0, &byte, 1), dos_error::sector_not_found);
  // The refused write never reached the image.
  EXPECT_EQ(image.writes, 0u);
}

TEST(FatPartitions, Crc32OfGptHeaders) {
  const std::string text = "123456789";
  // CBF43926h is the usual check value of this CRC for the digits 1 to 9.
  EXPECT_EQ(gpt_crc32(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0xCBF43926u);
  // Continued over pieces as over the whole.
  uint32_t part = gpt_crc32(reinterpret_cast<const uint8_t*>(text.data()), 4);
  EXPECT_EQ(gpt_crc32(reinterpret_cast<const uint8_t*>(text.data()) + 4, 5, part), 0xCBF43926u);
}

}  // namespace

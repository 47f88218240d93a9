// The geometry read from boot sectors, the checks that refuse damaged ones,
// partition tables, FAT entries and chain ends.
#include "dos/fat/fat_volume.h"

#include <gtest/gtest.h>

#include <functional>

#include "dos/fat/fat_memory_image_test_support.h"
#include "dos/fat/fat_test_images.h"

namespace {

using fat_test::Builder;

TEST(FatVolume, ReadsTheGeometryOfEachType) {
  struct Case {
    FatType type;
    uint32_t bytes_per_sector;
    uint32_t clusters;
  };
  // The FAT32 case has 3000 clusters, a count that would mean FAT12 if the count alone decided. It
  // shows that the zero 16-bit FAT size settles FAT32 first.
  const Case cases[] = {
      {FatType::fat12, 512, 2847}, {FatType::fat16, 512, 5000}, {FatType::fat16, 4096, 5000},
      {FatType::fat16, 2048, 5000}, {FatType::fat32, 512, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes_per_sector);
    fat_test::Image built = fat_test::build(c.type, {fat_test::file("A.TXT")}, c.bytes_per_sector);
    MemoryFatImage image(built.bytes);
    FatVolume volume(image);
    ASSERT_EQ(volume.error(), dos_error::none);
    EXPECT_EQ(volume.geometry().type, c.type);
    EXPECT_EQ(volume.geometry().bytes_per_sector, c.bytes_per_sector);
    EXPECT_EQ(volume.geometry().cluster_count, c.clusters);
    // The builder gives the data region's place in bytes, the geometry in sectors, so this also
    // catches a root region or FAT measured in the wrong sector size.
    EXPECT_EQ(uint64_t{volume.geometry().data_start} * c.bytes_per_sector, built.data_offset);
  }
}

// Each damage of a good FAT16 boot sector that leaves no usable volume.
TEST(FatVolume, RefusesBootSectorsOutsideTheLimits) {
  using Patch = std::function<void(uint8_t*)>;
  struct Case {
    const char* what;
    Patch patch;
  };
  // The patches use the offsets that read_fat_geometry reads. 768 lies within the size bounds and
  // fails only as no power of two. Clearing the count at 19 makes the reader fall back on the
  // 32-bit one at 32.
  const Case cases[] = {
      {"sector size 256", [](uint8_t* b) { Builder::put16(b + 11, 256); }},
      {"sector size 8192", [](uint8_t* b) { Builder::put16(b + 11, 8192); }},
      {"sector size 768", [](uint8_t* b) { Builder::put16(b + 11, 768); }},
      {"no sectors per cluster", [](uint8_t* b) { b[13] = 0; }},
      {"3 sectors per cluster", [](uint8_t* b) { b[13] = 3; }},
      {"no reserved sector", [](uint8_t* b) { Builder::put16(b + 14, 0); }},
      {"no FAT", [](uint8_t* b) { b[16] = 0; }},
      {"media byte 12h", [](uint8_t* b) { b[21] = 0x12; }},
      {"no sectors", [](uint8_t* b) { Builder::put16(b + 19, 0); }},
      {"no root slots", [](uint8_t* b) { Builder::put16(b + 17, 0); }},
      {"FAT too short", [](uint8_t* b) { Builder::put16(b + 22, 2); }},
      {"FATs fill the volume", [](uint8_t* b) { Builder::put16(b + 22, 0x7FFF); }},
      {"too many clusters for FAT16",
       [](uint8_t* b) {
         // The 16-bit count must be zero for the 70000 at offset 32 to be read. A FAT of 600
         // sectors has room for 600 * 256 = 153600 entries, so its length is not what refuses the
         // image.
         Builder::put16(b + 19, 0);
         Builder::put32(b + 32, 70000);
         Builder::put16(b + 22, 600);
       }},
      {"all zero", [](uint8_t* b) { std::memset(b, 0, 512); }},
  };
  fat_test::Image good = fat_test::build(FatType::fat16, {fat_test::file("A.TXT")});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFatImage image(good.bytes);
    c.patch(image.bytes().data());
    EXPECT_EQ(FatVolume(image).error(), dos_error::unknown_media);
  }
}

TEST(FatVolume, RefusesFat32BootSectorsOutsideTheLimits) {
  using Patch = std::function<void(uint8_t*)>;
  // The built volume has clusters 2 to 3001, which makes 3002 the first number past the end. In
  // 83h the bit 80h turns mirroring off and the low four bits choose FAT 3, where only 0 and 1
  // exist.
  const std::pair<const char*, Patch> cases[] = {
      {"root slots on FAT32", [](uint8_t* b) { Builder::put16(b + 17, 16); }},
      {"root cluster 0", [](uint8_t* b) { Builder::put32(b + 44, 0); }},
      {"root cluster past the end", [](uint8_t* b) { Builder::put32(b + 44, 3002); }},
      {"no FAT size", [](uint8_t* b) { Builder::put32(b + 36, 0); }},
      {"active FAT 3 of 2", [](uint8_t* b) { Builder::put16(b + 40, 0x83); }},
  };
  fat_test::Image good = fat_test::build(FatType::fat32, {fat_test::file("A.TXT")});
  for (const auto& [what, patch] : cases) {
    SCOPED_TRACE(what);
    MemoryFatImage image(good.bytes);
    patch(image.bytes().data());
    EXPECT_EQ(FatVolume(image).error(), dos_error::unknown_media);
  }
}

TEST(FatVolume, ShortImagesAreNoVolume) {
  // 511 is one byte short of the boot sector that must be read. Such an image is an unknown
  // medium, not a drive that is not ready, since no read has failed.
  for (size_t size : {0, 1, 511}) {
    MemoryFatImage image(std::vector<uint8_t>(size, 0));
    EXPECT_EQ(FatVolume(image).error(), dos_error::unknown_media);
  }
}

TEST(FatVolume, FindsTheFirstFatPartitionBehindAnMbr) {
  fat_test::Image volume_bytes = fat_test::build(FatType::fat32, {fat_test::file("A.TXT")});
  constexpr uint32_t first_sector = 2048;
  // The disk ends just where the partition is to start, so appending the volume's bytes below puts
  // them at sector 2048.
  std::vector<uint8_t> disk(uint64_t{first_sector} * 512, 0);
  disk[510] = 0x55;
  disk[511] = 0xAA;
  // Table entries are 16 bytes each from byte 446 on, with the type at byte 4 and the first sector
  // at byte 8. The sector count at byte 12 stays zero here, and the volume must mount all the
  // same.
  uint8_t* second = disk.data() + 446 + 16;
  uint8_t* first = disk.data() + 446;
  first[4] = 0x83;  // a Linux partition comes first and is passed over
  Builder::put32(first + 8, 63);
  second[4] = 0x0C;
  Builder::put32(second + 8, first_sector);
  // The insert may move the vector's storage, so `first` and `second` must not be used after it.
  disk.insert(disk.end(), volume_bytes.bytes.begin(), volume_bytes.bytes.end());
  MemoryFatImage image(disk);
  FatVolume volume(image);
  ASSERT_EQ(volume.error(), dos_error::none);
  EXPECT_EQ(volume.geometry().volume_offset, uint64_t{first_sector} * 512);
  EXPECT_EQ(volume.geometry().type, FatType::fat32);

  disk[511] = 0;  // without its signature no partition table is read
  MemoryFatImage unsigned_image(disk);
  EXPECT_EQ(FatVolume(unsigned_image).error(), dos_error::unknown_media);
}

TEST(FatVolume, ReadsFat12EntriesAcrossASectorBoundary) {
  // Entry 341 takes bytes 511 and 512 of the FAT: the end of its first
  // sector and the start of the second.
  fat_test::Image built = fat_test::build(FatType::fat12, {fat_test::file("A.TXT")});
  MemoryFatImage image(built.bytes);
  uint8_t* fat = image.bytes().data() + built.fat_offset;
  // Both entries share byte 511: its high half, 3, is the last digit of entry 341, and its low
  // half, 4, the first digit of entry 340, which starts at byte 510.
  fat[511] = 0x34;
  fat[512] = 0x12;  // odd entry 341: the upper 12 bits, 123h
  fat[510] = 0xAB;  // even entry 340: the lower 12 bits, 4ABh
  FatVolume volume(image);
  uint32_t value = 0;
  ASSERT_EQ(volume.fat_entry(341, &value), dos_error::none);
  EXPECT_EQ(value, 0x123u);
  ASSERT_EQ(volume.fat_entry(340, &value), dos_error::none);
  EXPECT_EQ(value, 0x4ABu);
}

TEST(FatVolume, ChainEndsAndFaults) {
  struct Case {
    FatType type;
    uint32_t value;
    DosError error;
    uint32_t next;
  };
  // With 2847 clusters the last valid number is 2848, so 2848 and 2849 test both sides of the
  // bound. `next` counts only in the cases without an error.
  const Case cases[] = {
      {FatType::fat12, 0xFF8, dos_error::none, 0},      {FatType::fat12, 0xFF7, dos_error::general_failure, 0},
      {FatType::fat12, 0x000, dos_error::general_failure, 0}, {FatType::fat12, 0x001, dos_error::general_failure, 0},
      {FatType::fat12, 2849, dos_error::general_failure, 0},  {FatType::fat12, 2848, dos_error::none, 2848},
      {FatType::fat16, 0xFFF8, dos_error::none, 0},     {FatType::fat16, 0xFFF7, dos_error::general_failure, 0},
      {FatType::fat32, 0x0FFFFFF8, dos_error::none, 0}, {FatType::fat32, 0xFFFFFFFF, dos_error::none, 0},
      {FatType::fat32, 0x0FFFFFF7, dos_error::general_failure, 0},
      {FatType::fat32, 0xF0000005, dos_error::none, 5},  // the top four bits are no part of the entry
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    fat_test::Image built = fat_test::build(c.type, {fat_test::file("A.TXT")});
    MemoryFatImage image(built.bytes);
    uint32_t cluster = built.first_cluster.at("A.TXT");
    uint8_t* fat = image.bytes().data() + built.fat_offset;
    if (c.type == FatType::fat12) {
      uint8_t* p = fat + cluster + cluster / 2;
      uint32_t word = uint32_t{p[0]} | uint32_t{p[1]} << 8;
      // The four bits of the neighbouring entry are kept. With FF8h, a word of 5ABCh becomes FF8Ch
      // for an odd cluster and 5FF8h for an even one.
      word = (cluster & 1) != 0 ? (word & 0xF) | c.value << 4 : (word & 0xF000) | c.value;
      Builder::put16(p, word);
    } else if (c.type == FatType::fat16) {
      Builder::put16(fat + cluster * 2, c.value);
    } else {
      Builder::put32(fat + cluster * 4, c.value);
    }
    FatVolume volume(image);
    // No case expects 99, so a call that succeeds without storing a result is noticed.
    uint32_t next = 99;
    EXPECT_EQ(volume.next_cluster(cluster, &next), c.error);
    if (c.error == dos_error::none) {
      EXPECT_EQ(next, c.next);
    }
  }
}

TEST(FatVolume, SectorsPastTheImageEndAndReadFaults) {
  fat_test::Image built = fat_test::build(FatType::fat16, {fat_test::file("A.TXT")});
  MemoryFatImage image(built.bytes);
  FatVolume volume(image);
  const uint8_t* data;
  uint32_t past_end = static_cast<uint32_t>(built.bytes.size() / 512);
  EXPECT_EQ(volume.read_sector(past_end, &data), dos_error::sector_not_found);
  EXPECT_EQ(volume.read_sector(volume.geometry().total_sectors, &data), dos_error::sector_not_found);
  // The fault lies inside the last sector, not at its start, and the read of the whole sector must
  // still meet it. That sector has not gone through read_sector before; a cached copy would hide
  // the fault.
  image.failing_read_offset = uint64_t{past_end - 1} * 512 + 7;
  EXPECT_EQ(volume.read_sector(past_end - 1, &data), dos_error::read_fault);
  // A read fault belongs to its one call: error_ stays clear and the sector before it can still be
  // read.
  EXPECT_EQ(volume.read_sector(past_end - 2, &data), dos_error::none);
}

}  // namespace

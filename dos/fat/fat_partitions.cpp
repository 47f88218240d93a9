/*
 * Looks for a FAT volume in the image as a whole first, and reads sector 0 as a partition table
 * when that gives unknown_media. A protective entry anywhere in the MBR sends the search to the
 * GPT alone, whose header and entry array must pass their checks before an entry is used. Without
 * one, the first MBR entry with a FAT type and a start sector other than 0 decides. The bounds of
 * the chosen partition go to read_fat_geometry, which fills the caller's geometry. A failed read
 * ends the search with its own error.
 */
#include "dos/fat/fat_partitions.h"

#include <array>
#include <cstring>

namespace {

constexpr uint32_t mbr_size = 512;
constexpr uint8_t protective_type = 0xEE;
constexpr uint32_t gpt_header_minimum = 92;
constexpr uint32_t gpt_entry_minimum = 128;

// The top byte is shifted as unsigned, since as an int it would reach the sign bit.
uint32_t le32(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | uint32_t{p[3]} << 24; }
uint64_t le64(const uint8_t* p) { return le32(p) | uint64_t{le32(p + 4)} << 32; }

bool is_fat_partition_type(uint8_t type) {
  switch (type) {
    case 0x01:  // FAT12
    case 0x04:  // FAT16 below 32 MiB
    case 0x06:  // FAT16
    case 0x0B:  // FAT32
    case 0x0C:  // FAT32, LBA
    case 0x0E:  // FAT16, LBA
      return true;
    default:
      return false;
  }
}

// Type GUIDs as stored (the first three fields little-endian).
constexpr uint8_t efi_system_type[16] = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                                         0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};
constexpr uint8_t basic_data_type[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                         0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};

// Entry n is what eight shifts make of the byte n, lowest bit first. 80h comes down to 1 in seven
// steps, and the eighth turns it into EDB88320h.
constexpr std::array<uint32_t, 256> crc_table = [] {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

// The bytes [first, first + count) of the image, or false when they pass its end.
bool inside(const FatImage& image, uint64_t first, uint64_t count) {
  // The count is compared with what is left after `first`, so a huge count cannot wrap the sum.
  return first <= image.size() && count <= image.size() - first;
}

// The GPT whose header lies at byte `sector_size`; the partition used, or 26.
DosError read_gpt(FatImage& image, uint32_t sector_size, FatGeometry* geometry) {
  uint8_t header[4096];
  if (DosError error = image.read(sector_size, header, sector_size)) return error;
  uint32_t header_size = le32(header + 12);
  if (header_size < gpt_header_minimum || header_size > sector_size) return dos_error::unknown_media;
  uint32_t stored_crc = le32(header + 16);
  // The header's CRC is taken with its own field as zero, so the stored value is saved before it
  // is cleared.
  std::memset(header + 16, 0, 4);
  if (gpt_crc32(header, header_size) != stored_crc || le64(header + 24) != 1) return dos_error::unknown_media;
  uint64_t array_sector = le64(header + 72);
  uint32_t entry_count = le32(header + 80);
  uint32_t entry_size = le32(header + 84);
  // 128 bytes, or 128 times a power of two.
  if (entry_size < gpt_entry_minimum || entry_size > sector_size || (entry_size & (entry_size - 1)) != 0) {
    return dos_error::unknown_media;
  }
  // In 64 bits, as 10000000h entries of 128 bytes already make 2^35.
  uint64_t array_bytes = uint64_t{entry_count} * entry_size;
  // Bounding the sector number first keeps the product array_sector * sector_size from
  // overflowing.
  if (array_sector == 0 || array_sector > image.size() / sector_size ||
      !inside(image, array_sector * sector_size, array_bytes)) {
    return dos_error::unknown_media;
  }
  // The whole array is checked before any entry is believed.
  uint32_t crc = 0;
  uint8_t block[4096];
  for (uint64_t done = 0; done < array_bytes;) {
    // Pieces of at most 4096 bytes keep the buffer fixed whatever the entry count; the CRC is
    // carried from one to the next.
    size_t length = array_bytes - done < sizeof block ? static_cast<size_t>(array_bytes - done) : sizeof block;
    if (DosError error = image.read(array_sector * sector_size + done, block, length)) return error;
    crc = gpt_crc32(block, length, crc);
    done += length;
  }
  if (crc != le32(header + 88)) return dos_error::unknown_media;
  uint8_t entry[4096];
  for (uint32_t index = 0; index < entry_count; ++index) {
    if (DosError error = image.read(array_sector * sector_size + uint64_t{index} * entry_size, entry, entry_size)) {
      return error;
    }
    if (std::memcmp(entry, efi_system_type, 16) != 0 && std::memcmp(entry, basic_data_type, 16) != 0) continue;
    uint64_t first = le64(entry + 32);
    uint64_t last = le64(entry + 40);
    uint64_t sectors_held = image.size() / sector_size;
    // A bad range in an entry of a wanted type ends the search; later entries are not tried.
    if (first == 0 || first > last || last >= sectors_held) return dos_error::unknown_media;
    // The last sector is inclusive: 2048 to 6047 are 4,000 sectors.
    DosError error = read_fat_geometry(image, first * sector_size, (last - first + 1) * sector_size, geometry);
    // Only unknown_media, a partition without FAT, moves on to the next entry; success and other
    // errors are returned.
    if (error != dos_error::unknown_media) return error;
  }
  return dos_error::unknown_media;
}

}  // namespace

uint32_t gpt_crc32(const uint8_t* bytes, size_t count, uint32_t crc) {
  // Inverting on entry undoes the inversion of an earlier result, which lets a CRC continue over
  // pieces.
  crc = ~crc;
  for (size_t i = 0; i < count; ++i) crc = crc_table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

DosError find_fat_volume(FatImage& image, FatGeometry* geometry) {
  DosError error = read_fat_geometry(image, 0, image.size(), geometry);
  if (error != dos_error::unknown_media) return error;
  uint8_t mbr[mbr_size];
  if (image.size() < sizeof mbr) return error;
  if (DosError read_error = image.read(0, mbr, sizeof mbr)) return read_error;
  if (mbr[510] != 0x55 || mbr[511] != 0xAA) return error;
  // All four entries are searched for the protective type before a FAT type counts, so a FAT entry
  // beside it is never used.
  for (int entry = 0; entry < 4; ++entry) {
    if (mbr[446 + entry * 16 + 4] != protective_type) continue;
    // The header's own sector size: 512 bytes, or 4096 on disks of large sectors.
    for (uint32_t sector_size : {512u, 4096u}) {
      uint8_t signature[8];
      if (!inside(image, sector_size, sector_size)) continue;
      if (DosError read_error = image.read(sector_size, signature, sizeof signature)) return read_error;
      if (std::memcmp(signature, "EFI PART", sizeof signature) == 0) return read_gpt(image, sector_size, geometry);
    }
    return dos_error::unknown_media;
  }
  for (int entry = 0; entry < 4; ++entry) {
    const uint8_t* partition = mbr + 446 + entry * 16;
    if (!is_fat_partition_type(partition[4])) continue;
    uint32_t first_sector = le32(partition + 8);
    if (first_sector == 0) continue;
    uint64_t sectors = le32(partition + 12);
    uint64_t length = sectors != 0 ? sectors * mbr_size : image.size();
    // The first usable entry is final: when it holds no FAT volume, its error is returned and the
    // next entries are not tried.
    return read_fat_geometry(image, uint64_t{first_sector} * mbr_size, length, geometry);
  }
  return error;
}

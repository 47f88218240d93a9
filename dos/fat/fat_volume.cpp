/*
 * Checks a boot sector into a FatGeometry, then serves sectors and FAT entries from it. The
 * constructor has find_fat_volume fill geometry_ and keeps the outcome in error_, which
 * read_sector, read_current and write_in_sector return before they use the geometry. A chain step
 * goes from next_cluster through fat_entry to read_sector, which answers from the cache or has
 * load fill a slot. read_current goes round that cache, and write_in_sector brings it up to date
 * after writing the image.
 */
#include "dos/fat/fat_volume.h"

#include <cstring>

#include "dos/fat/fat_partitions.h"

namespace {

constexpr uint32_t boot_sector_read = 512;
// The first counts too large for each type: 4084 clusters are still FAT12, 4085 are FAT16. They do
// not decide FAT32, which is told by its zero 16-bit FAT size.
constexpr uint32_t fat12_limit = 4085;
constexpr uint32_t fat16_limit = 65525;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The top byte is widened before its shift: as an int, a value of 80h or more would run into the
// sign bit.
uint32_t le32(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | uint32_t{p[3]} << 24; }

bool is_power_of_two(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// Bytes of FAT needed to describe every cluster, the two reserved entries included.
uint64_t fat_bytes_needed(FatType type, uint32_t cluster_count) {
  uint64_t entries = uint64_t{cluster_count} + 2;
  switch (type) {
    case FatType::fat12:
      // Two entries share three bytes, rounded up: 2847 clusters make 2849 entries and 4274 bytes.
      return (entries * 3 + 1) / 2;
    case FatType::fat16:
      return entries * 2;
    case FatType::fat32:
      return entries * 4;
  }
  return 0;
}

}  // namespace

DosError read_fat_geometry(FatImage& image, uint64_t offset, uint64_t length, FatGeometry* geometry) {
  if (offset > image.size()) return dos_error::unknown_media;
  // Compared by subtraction, since offset + length could overflow when the caller passes a huge
  // length.
  uint64_t reach = image.size() - offset < length ? image.size() - offset : length;
  if (reach < boot_sector_read) return dos_error::unknown_media;
  uint8_t boot[boot_sector_read];
  if (DosError error = image.read(offset, boot, sizeof boot)) return error;
  FatGeometry g;
  g.volume_offset = offset;
  g.volume_bytes = reach;
  g.bytes_per_sector = le16(boot + 11);
  g.sectors_per_cluster = boot[13];
  uint32_t reserved = le16(boot + 14);
  uint32_t fat_count = boot[16];
  uint32_t root_entries = le16(boot + 17);
  uint32_t total16 = le16(boot + 19);
  uint8_t media = boot[21];
  uint32_t fat16_size = le16(boot + 22);
  g.total_sectors = total16 != 0 ? total16 : le32(boot + 32);
  // The upper bound on the sector size also protects the cache, whose slots are arrays of
  // max_sector_size bytes that load fills with a whole sector.
  if (g.bytes_per_sector < 512 || g.bytes_per_sector > FatVolume::max_sector_size ||
      !is_power_of_two(g.bytes_per_sector) || !is_power_of_two(g.sectors_per_cluster) || reserved == 0 ||
      fat_count == 0 || (media != 0xF0 && media < 0xF8) || g.total_sectors == 0) {
    return dos_error::unknown_media;
  }
  bool fat32 = fat16_size == 0;
  g.fat_sectors = fat32 ? le32(boot + 36) : fat16_size;
  if (g.fat_sectors == 0) return dos_error::unknown_media;
  if (fat32 && root_entries != 0) return dos_error::unknown_media;
  if (!fat32 && root_entries == 0) return dos_error::unknown_media;
  // Rounded up to whole sectors: 512 slots of 32 bytes fill 32 sectors of 512 bytes, and one slot
  // more takes a 33rd.
  uint64_t root_sectors = (uint64_t{root_entries} * 32 + g.bytes_per_sector - 1) / g.bytes_per_sector;
  uint64_t data_start = uint64_t{reserved} + uint64_t{fat_count} * g.fat_sectors + root_sectors;
  // Past this check data_start is below a 32-bit sector count, so the narrowed sums for fat_start,
  // root_start and data_start further down cannot overflow.
  if (data_start >= g.total_sectors) return dos_error::unknown_media;
  uint64_t cluster_count = (g.total_sectors - data_start) / g.sectors_per_cluster;
  if (cluster_count == 0) return dos_error::unknown_media;
  if (fat32) {
    g.type = FatType::fat32;
    // The top four bits of a FAT32 entry are reserved: no more clusters than 28 bits number.
    if (cluster_count > 0x0FFFFFF5) return dos_error::unknown_media;
  } else if (cluster_count < fat12_limit) {
    g.type = FatType::fat12;
  } else if (cluster_count < fat16_limit) {
    g.type = FatType::fat16;
  } else {
    return dos_error::unknown_media;
  }
  g.cluster_count = static_cast<uint32_t>(cluster_count);
  // With this kept, the entry of a cluster that is_cluster accepts lies inside the FAT, and
  // fat_entry needs no check of its own against fat_sectors.
  if (fat_bytes_needed(g.type, g.cluster_count) > uint64_t{g.fat_sectors} * g.bytes_per_sector) {
    return dos_error::unknown_media;
  }
  uint32_t active_fat = 0;
  if (fat32) {
    uint16_t flags = le16(boot + 40);
    // Without mirroring only the active FAT is kept up to date.
    if ((flags & 0x80) != 0) active_fat = flags & 0x0F;
    if (active_fat >= fat_count) return dos_error::unknown_media;
    g.root_cluster = le32(boot + 44);
    if (g.root_cluster < 2 || g.root_cluster - 2 >= g.cluster_count) return dos_error::unknown_media;
  }
  g.fat_start = reserved + active_fat * g.fat_sectors;
  g.root_start = static_cast<uint32_t>(reserved + uint64_t{fat_count} * g.fat_sectors);
  g.root_entries = root_entries;
  g.data_start = static_cast<uint32_t>(data_start);
  uint64_t data_bytes = data_start * g.bytes_per_sector;
  uint64_t cluster_bytes = uint64_t{g.bytes_per_sector} * g.sectors_per_cluster;
  // A data region that starts past the reachable bytes holds nothing; without the test the
  // unsigned subtraction would wrap to a huge count.
  uint64_t held = data_bytes < reach ? (reach - data_bytes) / cluster_bytes : 0;
  g.held_clusters = static_cast<uint32_t>(held < g.cluster_count ? held : g.cluster_count);
  *geometry = g;
  return dos_error::none;
}

// geometry_ is declared before error_ and so is initialized first. In the other order its default
// values would wipe out what find_fat_volume stored.
FatVolume::FatVolume(FatImage& image) : image_(image), error_(find_fat_volume(image, &geometry_)) {
  // A boot sector that cannot be read at all: the drive is not ready.
  if (error_ == dos_error::read_fault) error_ = fat_error::not_ready;
}

DosError FatVolume::load(uint32_t sector, CachedSector& slot) {
  // The slot counts as empty until the read has succeeded, so a failure halfway cannot leave new
  // bytes under the old sector's number.
  slot.sector = UINT32_MAX;
  if (!holds_sector(sector)) return dos_error::sector_not_found;
  uint64_t offset = geometry_.volume_offset + uint64_t{sector} * geometry_.bytes_per_sector;
  if (DosError error = image_.read(offset, slot.bytes.data(), geometry_.bytes_per_sector)) return error;
  slot.sector = sector;
  return dos_error::none;
}

bool FatVolume::holds_sector(uint32_t sector) const {
  return sector < geometry_.total_sectors &&
         uint64_t{sector} * geometry_.bytes_per_sector + geometry_.bytes_per_sector <= geometry_.volume_bytes;
}

DosError FatVolume::read_sector(uint32_t sector, const uint8_t** data) {
  if (error_ != dos_error::none) return error_;
  for (CachedSector& slot : cache_) {
    if (slot.sector == sector) {
      *data = slot.bytes.data();
      return dos_error::none;
    }
  }
  // Slots are replaced in the order they were filled; a hit does not move next_slot_. The pointer
  // handed out leads into the slot, so a later load may overwrite its bytes.
  CachedSector& slot = cache_[next_slot_];
  next_slot_ = (next_slot_ + 1) % cache_.size();
  if (DosError error = load(sector, slot)) return error;
  *data = slot.bytes.data();
  return dos_error::none;
}

DosError FatVolume::read_current(uint32_t sector, uint32_t offset, uint8_t* bytes, uint32_t count) {
  if (error_ != dos_error::none) return error_;
  // The offset is checked first, so the subtraction cannot wrap, and offset + count is never
  // formed.
  if (!holds_sector(sector) || offset > geometry_.bytes_per_sector || count > geometry_.bytes_per_sector - offset) {
    return dos_error::sector_not_found;
  }
  return image_.read(geometry_.volume_offset + uint64_t{sector} * geometry_.bytes_per_sector + offset, bytes, count);
}

DosError FatVolume::write_in_sector(uint32_t sector, uint32_t offset, const uint8_t* bytes, uint32_t count) {
  if (error_ != dos_error::none) return error_;
  if (!holds_sector(sector) || offset > geometry_.bytes_per_sector || count > geometry_.bytes_per_sector - offset) {
    return dos_error::sector_not_found;
  }
  uint64_t at = geometry_.volume_offset + uint64_t{sector} * geometry_.bytes_per_sector + offset;
  DosError error = image_.write(at, bytes, count);
  // The cached copy keeps what the image now holds, so that the search
  // going on in the directory does not read the sector again.
  for (CachedSector& slot : cache_) {
    if (slot.sector != sector) continue;
    if (error == dos_error::none) {
      std::memcpy(slot.bytes.data() + offset, bytes, count);
    } else {
      // After a failed write it is not known what the image holds, so the copy is dropped and the
      // next read_sector loads the sector again.
      slot.sector = UINT32_MAX;
    }
  }
  return error;
}

DosError FatVolume::fat_entry(uint32_t cluster, uint32_t* value) {
  if (!is_cluster(cluster)) return dos_error::general_failure;
  uint64_t byte = 0;
  switch (geometry_.type) {
    case FatType::fat12:
      // One and a half bytes an entry, rounded down: cluster 5 starts at byte 7, in the upper half
      // of that byte.
      byte = uint64_t{cluster} + cluster / 2;
      break;
    case FatType::fat16:
      byte = uint64_t{cluster} * 2;
      break;
    case FatType::fat32:
      byte = uint64_t{cluster} * 4;
      break;
  }
  uint32_t width = geometry_.type == FatType::fat32 ? 4 : 2;
  uint32_t raw = 0;
  // Byte by byte: a FAT12 entry may straddle two sectors.
  for (uint32_t i = 0; i < width; ++i) {
    uint64_t at = byte + i;
    const uint8_t* data;
    auto sector = static_cast<uint32_t>(geometry_.fat_start + at / geometry_.bytes_per_sector);
    // The pointer is used up before the next round, whose read may replace the slot it leads into.
    if (DosError error = read_sector(sector, &data)) return error;
    raw |= uint32_t{data[at % geometry_.bytes_per_sector]} << (8 * i);
  }
  switch (geometry_.type) {
    case FatType::fat12:
      *value = (cluster & 1) != 0 ? raw >> 4 : raw & 0xFFF;
      break;
    case FatType::fat16:
      *value = raw;
      break;
    case FatType::fat32:
      *value = raw & 0x0FFFFFFF;
      break;
  }
  return dos_error::none;
}

DosError FatVolume::next_cluster(uint32_t cluster, uint32_t* next) {
  uint32_t value;
  if (DosError error = fat_entry(cluster, &value)) return error;
  // Tested before is_cluster, which would refuse these end marks as out of range. The bad-cluster
  // mark just below them does fail there, as the limits on cluster_count keep every valid number
  // smaller.
  uint32_t end_of_chain = geometry_.type == FatType::fat12 ? 0xFF8 : geometry_.type == FatType::fat16 ? 0xFFF8 : 0x0FFFFFF8;
  if (value >= end_of_chain) {
    *next = 0;
    return dos_error::none;
  }
  if (!is_cluster(value)) return dos_error::general_failure;  // free, reserved, bad or past the end
  *next = value;
  return dos_error::none;
}

// A FAT12, FAT16 or FAT32 volume on an image: its geometry, checked once
// against the limits a real volume keeps, a small cache of sectors, and the
// cluster chains.  Every read and write stays inside the image, and inside
// the partition that holds the volume.
#pragma once

#include <array>
#include <cstdint>

#include "dos/dos.h"
#include "dos/fat/fat_image.h"

enum class FatType { fat12, fat16, fat32 };

struct FatGeometry {
  FatType type = FatType::fat12;
  uint64_t volume_offset = 0;  // bytes from the image's start (a partition)
  // Bytes from the volume's start that it may reach: up to the image's end,
  // or the end of its partition if that comes first.
  uint64_t volume_bytes = 0;
  uint32_t bytes_per_sector = 0;
  uint32_t sectors_per_cluster = 0;
  uint32_t total_sectors = 0;
  uint32_t fat_start = 0;       // sector of the FAT that is read
  uint32_t fat_sectors = 0;
  uint32_t root_start = 0;      // FAT12/16: first sector of the root region
  uint32_t root_entries = 0;    // FAT12/16: its slots
  uint32_t root_cluster = 0;    // FAT32: first cluster of the root
  uint32_t data_start = 0;      // sector of cluster 2
  uint32_t cluster_count = 0;   // clusters 2 .. cluster_count + 1, as the boot sector has it
  // The clusters whose bytes lie inside `volume_bytes`: no chain that the
  // image can hold is longer, whatever the boot sector claims.
  uint32_t held_clusters = 0;
};

// Reads the boot sector at `offset` of a volume that may reach `length`
// bytes (less when the image ends first) and checks it; 26 when it is no FAT
// volume.
DosError read_fat_geometry(FatImage& image, uint64_t offset, uint64_t length, FatGeometry* geometry);

class FatVolume {
 public:
  static constexpr size_t cached_sectors = 8;
  static constexpr uint32_t max_sector_size = 4096;

  // Mounts the image's volume; `error()` tells whether that worked.
  explicit FatVolume(FatImage& image);

  DosError error() const { return error_; }
  const FatGeometry& geometry() const { return geometry_; }
  FatImage& image() { return image_; }

  // The sector's bytes, valid until the next read; 27 past the image's end.
  DosError read_sector(uint32_t sector, const uint8_t** data);
  // Bytes inside one sector as the image holds them now, past the cache.
  DosError read_current(uint32_t sector, uint32_t offset, uint8_t* bytes, uint32_t count);
  // Writes bytes inside one sector, to the image and to its cached copy.
  DosError write_in_sector(uint32_t sector, uint32_t offset, const uint8_t* bytes, uint32_t count);

  bool is_cluster(uint32_t cluster) const {
    return cluster >= 2 && cluster - 2 < geometry_.cluster_count;
  }
  uint32_t cluster_sector(uint32_t cluster) const {
    return geometry_.data_start + (cluster - 2) * geometry_.sectors_per_cluster;
  }
  uint32_t cluster_bytes() const { return geometry_.bytes_per_sector * geometry_.sectors_per_cluster; }

  // The FAT's entry for a cluster (2 .. cluster_count + 1).
  DosError fat_entry(uint32_t cluster, uint32_t* value);
  // The cluster after `cluster` in its chain: `*next` is 0 at the chain's
  // end; a free, reserved, bad or out-of-range value is error 31.
  DosError next_cluster(uint32_t cluster, uint32_t* next);

 private:
  // Inside the volume as the boot sector has it, and inside what it may reach.
  bool holds_sector(uint32_t sector) const;
  struct CachedSector {
    uint32_t sector = UINT32_MAX;
    std::array<uint8_t, max_sector_size> bytes;
  };
  DosError load(uint32_t sector, CachedSector& slot);

  FatImage& image_;
  FatGeometry geometry_;
  DosError error_;
  std::array<CachedSector, cached_sectors> cache_;
  size_t next_slot_ = 0;
};

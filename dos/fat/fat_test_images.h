// Small FAT volumes built in memory for the unit tests, laid out as
// mkfs.fat lays them out, with the byte offsets of their entries so that a
// test can damage or inspect exactly what it means to.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/fat/fat_dir.h"
#include "dos/fat/fat_volume.h"

namespace fat_test {

// Either `raw` is set and stored as it is, or the other fields describe an 8.3 entry: `content`
// for a file, `children` for a directory.
struct Entry {
  // All 32 bytes as stored (a long-name entry), written as they are: the
  // fields below are then not used.
  std::vector<uint8_t> raw;
  std::string name;  // the 11 stored bytes, e.g. "A       TXT"
  uint8_t attribute = attr_archive;
  // Packed DOS fields: 48BDh is hour 9, minute 5 and 29 steps of two seconds; 246Fh is 18 years
  // after 1980, month 3, day 15.
  DosTime time = 0x48BD;  // 9:05:58
  DosDate date = 0x246F;  // 3-15-1998
  std::string content;
  std::vector<Entry> children;  // a directory's entries after "." and ".."
};

// "A.TXT" -> "A       TXT".
inline std::string stored(const std::string& name) {
  // Expects at most 8 characters before the first dot and 3 after it, already in upper case:
  // nothing is cut or converted here.
  std::string result(11, ' ');
  // The two dot names would otherwise be split at their own dot and lose it.
  size_t dot = name == "." || name == ".." ? std::string::npos : name.find('.');
  std::string base = name.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  result.replace(0, base.size(), base);
  result.replace(8, extension.size(), extension);
  return result;
}

// The default content gives the file one cluster; with empty content it gets none and its first
// cluster is 0.
inline Entry file(const std::string& name, const std::string& content = "x", uint8_t attribute = attr_archive) {
  Entry entry;
  entry.name = stored(name);
  entry.attribute = attribute;
  entry.content = content;
  return entry;
}

// The long-name entries that stand before the 8.3 entry `short_name` (its
// 11 stored bytes) for the long name `units` (UTF-16), last part first.
inline std::vector<Entry> long_name_entries(const std::u16string& units, const std::string& short_name) {
  uint8_t sum = 0;
  // Rotates the sum right by one bit, then adds the next stored byte, modulo 256: a sum of 01h
  // becomes 80h before the addition.
  for (char c : short_name) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + static_cast<uint8_t>(c));
  std::u16string padded = units;
  // One NUL ends the name and FFFFh fills the rest, but a name that fills its last entry gets
  // neither: 10 units get a NUL and two fillers, 13 units stay as they are.
  if (padded.size() % 13 != 0) padded.push_back(0);
  while (padded.size() % 13 != 0) padded.push_back(0xFFFF);
  size_t count = padded.size() / 13;
  // The units lie in three groups that leave out the attribute (byte 11), the checksum (13) and
  // the cluster field (26).
  static constexpr uint8_t offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  std::vector<Entry> entries;
  // The highest ordinal comes first and carries the 40h mark: a name of 31 units gives 43h, 02h,
  // 01h. An empty name gives no entries.
  for (size_t ordinal = count; ordinal >= 1; --ordinal) {
    Entry entry;
    entry.raw.assign(32, 0);
    entry.raw[0] = static_cast<uint8_t>(ordinal | (ordinal == count ? 0x40 : 0));
    entry.raw[11] = 0x0F;
    entry.raw[13] = sum;
    for (size_t i = 0; i < 13; ++i) {
      char16_t unit = padded[(ordinal - 1) * 13 + i];
      entry.raw[offsets[i]] = static_cast<uint8_t>(unit);
      entry.raw[offsets[i] + 1] = static_cast<uint8_t>(unit >> 8);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The children are listed without "." and "..", which the builder adds.
inline Entry directory(const std::string& name, std::vector<Entry> children) {
  Entry entry;
  entry.name = stored(name);
  entry.attribute = attr_directory;
  entry.children = std::move(children);
  return entry;
}

struct Image {
  std::vector<uint8_t> bytes;
  uint32_t bytes_per_sector = 512;
  uint32_t cluster_bytes = 512;
  uint64_t fat_offset = 0;   // first FAT
  uint64_t data_offset = 0;  // cluster 2
  FatType type = FatType::fat12;
  // By path from the root ("SUB\B.TXT"): where the entry lies, and its first cluster.
  std::map<std::string, uint64_t> entry_offset;
  // 0 for an empty file. Raw entries appear in neither map.
  std::map<std::string, uint32_t> first_cluster;

  // Data clusters are numbered from 2, so a smaller number would wrap in the subtraction.
  uint64_t cluster_offset(uint32_t cluster) const { return data_offset + uint64_t{cluster - 2} * cluster_bytes; }
  // `field` is a byte offset within the 32-byte entry, such as 1Ah for the low half of the first
  // cluster. An unknown path throws.
  uint8_t& at(const std::string& path, uint32_t field) { return bytes[entry_offset.at(path) + field]; }
};

// The constructor lays out the full volume with its boot sector and the first two FAT entries;
// build() then hands out clusters upwards from next_free_ while it writes the tree. A Builder
// makes one image, since build() cuts the bytes at the end and does not reset next_free_.
class Builder {
 public:
  Builder(FatType type, uint32_t bytes_per_sector) {
    image_.type = type;
    image_.bytes_per_sector = bytes_per_sector;
    uint32_t reserved = type == FatType::fat32 ? 32 : 1;
    uint32_t root_entries = type == FatType::fat12 ? 224 : type == FatType::fat16 ? 512 : 0;
    // 2,847 clusters are within the FAT12 range (below 4,085) and 5,000 within that of FAT16. The
    // FAT32 volume's 3,000 would by count alone be FAT12; its 16-bit FAT size and root entry count
    // stay 0.
    uint32_t clusters = type == FatType::fat12 ? 2847 : type == FatType::fat16 ? 5000 : 3000;
    uint32_t entry_bits = type == FatType::fat12 ? 12 : type == FatType::fat16 ? 16 : 32;
    // Adding a whole sector before the division always leaves room to spare, also for the half
    // byte a FAT12 total can lose: 2,849 entries take 4,273.5 bytes and get 9 sectors, 4,608
    // bytes.
    uint32_t fat_sectors = static_cast<uint32_t>(((clusters + 2) * entry_bits / 8 + bytes_per_sector) / bytes_per_sector);
    uint32_t root_sectors = root_entries * 32 / bytes_per_sector;
    // FAT12 with 512-byte sectors comes to 1 + 18 + 14 + 2,847 = 2,880 sectors, the size of a 1.44
    // MB floppy.
    total_sectors_ = reserved + 2 * fat_sectors + root_sectors + clusters;
    image_.bytes.assign(uint64_t{total_sectors_} * bytes_per_sector, 0);
    image_.cluster_bytes = bytes_per_sector;
    image_.fat_offset = uint64_t{reserved} * bytes_per_sector;
    fat_bytes_ = uint64_t{fat_sectors} * bytes_per_sector;
    root_offset_ = image_.fat_offset + 2 * fat_bytes_;
    image_.data_offset = root_offset_ + uint64_t{root_sectors} * bytes_per_sector;
    root_entries_ = root_entries;
    uint8_t* boot = image_.bytes.data();
    boot[0] = 0xEB;
    boot[1] = 0x3C;
    boot[2] = 0x90;
    std::memcpy(boot + 3, "mkfs.fat", 8);
    put16(boot + 11, bytes_per_sector);
    boot[13] = 1;
    put16(boot + 14, reserved);
    boot[16] = 2;
    put16(boot + 17, root_entries);
    if (total_sectors_ < 65536) {
      put16(boot + 19, total_sectors_);
    } else {
      put32(boot + 32, total_sectors_);
    }
    boot[21] = type == FatType::fat12 ? 0xF0 : 0xF8;
    if (type == FatType::fat32) {
      put32(boot + 36, fat_sectors);
      // The root directory is at cluster 2, which holds because build() allocates it before
      // anything else.
      put32(boot + 44, 2);
      put16(boot + 48, 1);
      put16(boot + 50, 6);
    } else {
      put16(boot + 22, fat_sectors);
    }
    boot[510] = 0x55;
    boot[511] = 0xAA;
    // Entry 0 repeats the media byte in its low 8 bits: FF0h for F0h, FFF8h for F8h.
    set_fat(0, type == FatType::fat12 ? 0xFF0 : type == FatType::fat16 ? 0xFFF8 : 0x0FFFFFF8);
    set_fat(1, end_of_chain());
  }

  Image build(const std::vector<Entry>& root) {
    if (image_.type == FatType::fat32) {
      uint32_t clusters = clusters_for(root.size());
      uint32_t first = allocate(clusters);
      write_directory(root, first, 0, "");
    } else {
      // First cluster 0 stands for the fixed root region of FAT12 and FAT16.
      write_directory(root, 0, 0, "");
    }
    // The clusters past the last one in use are not needed: the image ends there.
    image_.bytes.resize(image_.cluster_offset(next_free_));
    return image_;
  }

  static void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
  }
  static void put32(uint8_t* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
  }

 private:
  uint32_t end_of_chain() const {
    return image_.type == FatType::fat12 ? 0xFFF : image_.type == FatType::fat16 ? 0xFFFF : 0x0FFFFFFF;
  }

  void set_fat(uint32_t cluster, uint32_t value) {
    for (int copy = 0; copy < 2; ++copy) {
      uint8_t* fat = image_.bytes.data() + image_.fat_offset + copy * fat_bytes_;
      if (image_.type == FatType::fat12) {
        // FAT12 entries take a byte and a half, so two of them share a byte: cluster 2 begins at
        // byte 3, cluster 3 at byte 4.
        uint8_t* p = fat + cluster + cluster / 2;
        uint32_t old = uint32_t{p[0]} | uint32_t{p[1]} << 8;
        // Keeps the neighbour's four bits. An odd cluster has the upper 12 bits of the word, an
        // even one the lower 12.
        uint32_t word = (cluster & 1) != 0 ? (old & 0x000F) | value << 4 : (old & 0xF000) | (value & 0xFFF);
        put16(p, word);
      } else if (image_.type == FatType::fat16) {
        put16(fat + cluster * 2, value);
      } else {
        put32(fat + cluster * 4, value);
      }
    }
  }

  uint32_t clusters_for(size_t entries) const {
    size_t bytes = entries * 32;
    // An empty directory still takes one cluster. With clusters of 512 bytes, 16 entries fit into
    // one and 17 need two.
    return static_cast<uint32_t>(bytes == 0 ? 1 : (bytes + image_.cluster_bytes - 1) / image_.cluster_bytes);
  }

  // A chain of `count` clusters, one after the other.
  uint32_t allocate(uint32_t count) {
    uint32_t first = next_free_;
    // Three clusters from 5 on are chained 5, 6, 7, end. As chains are contiguous, contents and
    // directory slots can be addressed as one straight run.
    for (uint32_t i = 0; i < count; ++i) set_fat(first + i, i + 1 < count ? first + i + 1 : end_of_chain());
    next_free_ += count;
    return first;
  }

  // Where slot `index` of a directory lies: the root region, or its chain.
  uint64_t slot_offset(uint32_t first_cluster, size_t index) const {
    if (first_cluster == 0) return root_offset_ + index * 32;
    return image_.cluster_offset(first_cluster) + index * 32;
  }

  void put_entry(uint64_t offset, const Entry& entry, uint32_t cluster, uint32_t size) {
    uint8_t* p = image_.bytes.data() + offset;
    std::memcpy(p, entry.name.data(), 11);
    p[11] = entry.attribute;
    put16(p + 0x0E, entry.time);
    put16(p + 0x10, entry.date);
    put16(p + 0x12, entry.date);
    // The high half of the cluster number is stored on FAT32 alone.
    if (image_.type == FatType::fat32) put16(p + 0x14, cluster >> 16);
    put16(p + 0x16, entry.time);
    put16(p + 0x18, entry.date);
    put16(p + 0x1A, cluster);
    put32(p + 0x1C, size);
  }

  // Turns the stored bytes into the name fat_entry_name gives, so the map keys read "B.TXT" and
  // not the padded form. Its result needs 13 bytes: 8, a dot, 3 and the NUL.
  static std::string shown_name(const std::string& stored_name) {
    char name[13];
    uint8_t bytes[32] = {};
    std::memcpy(bytes, stored_name.data(), 11);
    fat_entry_name(bytes, name);
    return name;
  }

  // `first` is the directory's first cluster (0: the FAT12/16 root region),
  // `parent` the cluster its ".." names.
  void write_directory(const std::vector<Entry>& entries, uint32_t first, uint32_t parent, const std::string& path) {
    size_t slot = 0;
    // An empty path marks the root, which has no "." and ".." entries.
    bool root = path.empty();
    if (!root) {
      Entry dot;
      dot.name = stored(".");
      dot.attribute = attr_directory;
      put_entry(slot_offset(first, slot++), dot, first, 0);
      dot.name = stored("..");
      put_entry(slot_offset(first, slot++), dot, parent, 0);
    }
    for (const Entry& entry : entries) {
      if (!entry.raw.empty()) {
        // A raw entry takes a slot in list order, so long-name entries listed before their 8.3
        // entry also stand before it on the disk. It must hold 32 bytes.
        std::memcpy(image_.bytes.data() + slot_offset(first, slot++), entry.raw.data(), 32);
        continue;
      }
      std::string entry_path = (root ? "" : path + "\\") + shown_name(entry.name);
      uint32_t cluster = 0;
      bool is_directory = (entry.attribute & attr_directory) != 0 && (entry.attribute & 0x3F) != 0x0F;
      if (is_directory) {
        // Two more slots for "." and "..".
        cluster = allocate(clusters_for(entry.children.size() + 2));
      } else if (!entry.content.empty()) {
        // clusters_for counts in entries of 32 bytes, so the size is first rounded up to those:
        // 600 bytes are 19 units, or two clusters of 512.
        cluster = allocate(clusters_for((entry.content.size() + 31) / 32));
        std::memcpy(image_.bytes.data() + image_.cluster_offset(cluster), entry.content.data(), entry.content.size());
      }
      uint64_t offset = slot_offset(first, slot++);
      // A directory's size field is 0 on FAT; its length follows from its chain.
      put_entry(offset, entry, cluster, is_directory ? 0 : static_cast<uint32_t>(entry.content.size()));
      image_.entry_offset[entry_path] = offset;
      image_.first_cluster[entry_path] = cluster;
      if (is_directory) {
        // The ".." of a directory in the root names cluster 0, on FAT32 too, although the root
        // there lies at cluster 2.
        uint32_t dot_dot = root ? 0 : first;
        if (image_.type == FatType::fat32 && root) dot_dot = 0;
        write_directory(entry.children, cluster, dot_dot, entry_path);
      }
    }
  }

  Image image_;
  uint32_t total_sectors_ = 0;
  uint64_t fat_bytes_ = 0;
  uint64_t root_offset_ = 0;
  uint32_t root_entries_ = 0;
  // Clusters 0 and 1 do not exist: their FAT entries hold the media byte and an end mark.
  uint32_t next_free_ = 2;
};

inline Image build(FatType type, const std::vector<Entry>& root, uint32_t bytes_per_sector = 512) {
  return Builder(type, bytes_per_sector).build(root);
}

}  // namespace fat_test

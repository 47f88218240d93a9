#include "dos/fat/fat_dir.h"

#include <cstring>

#include "dos/codepage.h"

namespace {

constexpr uint8_t name_free = 0x00;
constexpr uint8_t name_deleted = 0xE5;
constexpr uint8_t name_lead_e5 = 0x05;
constexpr uint8_t long_name_mask = 0x3F;
constexpr uint8_t long_name = 0x0F;

}  // namespace

uint16_t fat_le16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

uint32_t fat_le32(const uint8_t* bytes) { return uint32_t{fat_le16(bytes)} | uint32_t{fat_le16(bytes + 2)} << 16; }

FatDirCursor::FatDirCursor(const FatVolume& volume, FatDirectory directory) : directory_(directory) {
  const FatGeometry& g = volume.geometry();
  in_root_region_ = directory.cluster == 0 && g.type != FatType::fat32;
  first_cluster_ = directory.cluster == 0 && g.type == FatType::fat32 ? g.root_cluster : directory.cluster;
  cluster_ = first_cluster_;
}

DosError FatDirCursor::next(FatVolume& volume, FatDirEntry* entry, bool* end) {
  const FatGeometry& g = volume.geometry();
  const uint32_t per_cluster = volume.cluster_bytes() / fat_entry_size;
  for (;;) {
    if (ended_) {
      *end = true;
      return dos_error::none;
    }
    uint32_t sector;
    if (in_root_region_) {
      if (index_ >= g.root_entries) {
        ended_ = true;
        continue;
      }
      sector = g.root_start + index_ * fat_entry_size / g.bytes_per_sector;
    } else {
      if (!volume.is_cluster(first_cluster_)) return dos_error::general_failure;
      uint32_t cluster = cluster_;
      if (index_ != 0 && index_ % per_cluster == 0) {
        if (DosError error = volume.next_cluster(cluster_, &cluster)) return error;
        if (cluster == 0) {
          ended_ = true;
          continue;
        }
      }
      if (index_ >= fat_max_directory_entries) return dos_error::general_failure;
      cluster_ = cluster;
      sector = volume.cluster_sector(cluster_) + (index_ % per_cluster) * fat_entry_size / g.bytes_per_sector;
    }
    const uint8_t* data;
    if (DosError error = volume.read_sector(sector, &data)) return error;
    uint32_t offset = index_ * fat_entry_size % g.bytes_per_sector;
    const uint8_t* bytes = data + offset;
    uint32_t index = index_++;
    if (bytes[0] == name_free) {
      ended_ = true;
      continue;
    }
    if (bytes[0] == name_deleted || (bytes[fat_entry::attribute] & long_name_mask) == long_name) continue;
    std::memcpy(entry->bytes, bytes, fat_entry_size);
    entry->place = {sector, offset};
    entry->index = index;
    *end = false;
    return dos_error::none;
  }
}

DosError FatDirCursor::seek(FatVolume& volume, uint32_t index) {
  *this = FatDirCursor(volume, directory_);
  if (in_root_region_ || index == 0) {
    index_ = index;
    return dos_error::none;
  }
  if (!volume.is_cluster(first_cluster_)) return dos_error::general_failure;
  if (index > fat_max_directory_entries) return dos_error::general_failure;
  const uint32_t per_cluster = volume.cluster_bytes() / fat_entry_size;
  // Slot index - 1 is the last one read: the cursor stands in its cluster.
  for (uint32_t step = (index - 1) / per_cluster; step > 0; --step) {
    uint32_t next;
    if (DosError error = volume.next_cluster(cluster_, &next)) return error;
    if (next == 0) {
      ended_ = true;
      return dos_error::none;
    }
    cluster_ = next;
  }
  index_ = index;
  return dos_error::none;
}

uint32_t fat_entry_first_cluster(const uint8_t* entry, FatType type) {
  uint32_t low = fat_le16(entry + fat_entry::cluster_low);
  if (type != FatType::fat32) return low;
  return low | uint32_t{fat_le16(entry + fat_entry::cluster_high)} << 16;
}

void fat_entry_name(const uint8_t* entry, char name[13]) {
  size_t length = 0;
  size_t base_end = 8;
  while (base_end > 0 && entry[base_end - 1] == ' ') --base_end;
  for (size_t i = 0; i < base_end; ++i) {
    uint8_t c = i == 0 && entry[0] == name_lead_e5 ? name_deleted : entry[i];
    name[length++] = static_cast<char>(c);
  }
  size_t extension_end = 11;
  while (extension_end > 8 && entry[extension_end - 1] == ' ') --extension_end;
  if (extension_end > 8) {
    name[length++] = '.';
    for (size_t i = 8; i < extension_end; ++i) name[length++] = static_cast<char>(entry[i]);
  }
  name[length] = '\0';
}

bool fat_name_names_entry(std::string_view name, const uint8_t* entry) {
  uint8_t fields[11];
  std::memset(fields, ' ', sizeof fields);
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (name == "." || name == "..") {
    base = name;
    extension = {};
  }
  for (size_t i = 0; i < base.size() && i < 8; ++i) fields[i] = static_cast<uint8_t>(base[i]);
  for (size_t i = 0; i < extension.size() && i < 3; ++i) fields[8 + i] = static_cast<uint8_t>(extension[i]);
  uint8_t stored_first = entry[0] == name_lead_e5 ? name_deleted : entry[0];
  return fields[0] == stored_first && std::memcmp(fields + 1, entry + 1, 10) == 0;
}

bool fat_entry_name_is_reachable(const uint8_t* entry) {
  // A path is upper-cased by the code page before it reaches the drive: a
  // byte that upper-casing changes could never be named.
  const CodePage& code_page = active_code_page();
  for (size_t i = 0; i < 11; ++i) {
    auto byte = static_cast<char>(entry[i]);
    if (byte == '\\' || code_page.upper(byte) != byte) return false;
  }
  char name[13];
  fat_entry_name(entry, name);
  return fat_name_names_entry(name, entry);
}

bool fat_entry_is_volume_label(const uint8_t* entry) {
  return (entry[fat_entry::attribute] & (attr_volume | attr_directory)) == attr_volume;
}

bool fat_entry_is_dot(const uint8_t* entry) {
  return std::memcmp(entry, ".          ", 11) == 0 || std::memcmp(entry, "..         ", 11) == 0;
}

bool fat_entry_qualifies(uint8_t attribute, uint16_t search_attributes) {
  bool label_search = (search_attributes & 0x3F) == attr_volume;
  bool is_label = (attribute & (attr_volume | attr_directory)) == attr_volume;
  if (label_search || is_label) return label_search && is_label;
  constexpr uint8_t selective = attr_hidden | attr_system | attr_directory;
  return (attribute & selective & ~search_attributes) == 0;
}

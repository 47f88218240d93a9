/*
 * Turns the raw slots of a FAT directory into entries and decides what their names and attributes
 * mean. FatDirCursor counts slots and derives from the count which sector to read, either straight
 * from the root region or through a FatChainWalk that moves on when the count crosses a cluster
 * boundary. Long-name slots met on the way are gathered in a run that the next ordinary entry
 * finishes. The remaining functions work on an entry's bytes, with the active code page for
 * upper-casing.
 */
#include "dos/fat/fat_dir.h"

#include <cstring>

#include "dos/codepage.h"

namespace {

constexpr uint8_t name_free = 0x00;
constexpr uint8_t name_deleted = 0xE5;
constexpr uint8_t name_lead_e5 = 0x05;
// The two top attribute bits are masked off before the comparison with 0Fh, so a slot with
// attribute 4Fh still counts as part of a long name.
constexpr uint8_t long_name_mask = 0x3F;
constexpr uint8_t long_name_attribute = 0x0F;

}  // namespace

uint16_t fat_le16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

uint32_t fat_le32(const uint8_t* bytes) { return uint32_t{fat_le16(bytes)} | uint32_t{fat_le16(bytes + 2)} << 16; }

FatDirCursor::FatDirCursor(const FatVolume& volume, FatDirectory directory) : directory_(directory) {
  const FatGeometry& g = volume.geometry();
  // In the root region the chain is given cluster 0 and next() never looks at it. On FAT32 the
  // root's real first cluster replaces the 0, so that root is walked like any subdirectory.
  in_root_region_ = directory.cluster == 0 && g.type != FatType::fat32;
  chain_ = FatChainWalk(directory.cluster == 0 && g.type == FatType::fat32 ? g.root_cluster : directory.cluster);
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
      // The walk's constructor takes any number, so the first cluster is checked before a sector
      // is computed from it; step checks the later ones.
      if (!volume.is_cluster(chain_.first())) return dos_error::general_failure;
      // A 512-byte cluster has 16 slots, so the walk steps before slots 16, 32 and so on; for slot
      // 0 it already stands at the first cluster.
      if (index_ != 0 && index_ % per_cluster == 0) {
        bool chain_ended = false;
        if (DosError error = chain_.step(volume, &chain_ended)) return error;
        if (chain_ended) {
          ended_ = true;
          continue;
        }
      }
      // Tested after the step, so that a directory whose chain ends at exactly 65536 slots
      // finishes normally and only one that goes on fails.
      if (index_ >= fat_max_directory_entries) return dos_error::general_failure;
      sector = volume.cluster_sector(chain_.cluster()) + (index_ % per_cluster) * fat_entry_size / g.bytes_per_sector;
    }
    const uint8_t* data;
    if (DosError error = volume.read_sector(sector, &data)) return error;
    // This holds for chains too, as a cluster is a whole number of sectors: slot 17 with 512-byte
    // sectors gives 544 % 512 = 32.
    uint32_t offset = index_ * fat_entry_size % g.bytes_per_sector;
    const uint8_t* bytes = data + offset;
    uint32_t index = index_++;
    if (bytes[0] == name_free) {
      ended_ = true;
      continue;
    }
    if (bytes[0] == name_deleted) {
      // A deleted slot breaks the run, so that long-name pieces before it are not joined to the
      // next entry in use.
      run_.clear();
      continue;
    }
    if ((bytes[fat_entry::attribute] & long_name_mask) == long_name_attribute) {
      run_.add(bytes);
      continue;
    }
    run_.finish(bytes, &long_name_);
    std::memcpy(entry->bytes, bytes, fat_entry_size);
    entry->place = {sector, offset};
    entry->index = index;
    *end = false;
    return dos_error::none;
  }
}

uint32_t fat_entry_first_cluster(const uint8_t* entry, FatType type) {
  uint32_t low = fat_le16(entry + fat_entry::cluster_low);
  if (type != FatType::fat32) return low;
  return low | uint32_t{fat_le16(entry + fat_entry::cluster_high)} << 16;
}

void fat_entry_name(const uint8_t* entry, char name[13]) {
  size_t length = 0;
  // Blanks are cut from the right end of each field only; one between other characters stays in
  // the name.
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

void fat_entry_upper_name(const uint8_t* entry, char name[13]) {
  fat_entry_name(entry, name);
  const CodePage& code_page = active_code_page();
  for (char* c = name; *c != '\0'; ++c) *c = code_page.upper(*c);
}

namespace {

// A name laid out in the 8 + 3 fields of an entry.
void lay_out(std::string_view name, uint8_t fields[11]) {
  std::memset(fields, ' ', 11);
  // The split is at the first dot, so any later dot lands in the extension field.
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (name == "." || name == "..") {
    base = name;
    extension = {};
  }
  for (size_t i = 0; i < base.size() && i < 8; ++i) fields[i] = static_cast<uint8_t>(base[i]);
  for (size_t i = 0; i < extension.size() && i < 3; ++i) fields[8 + i] = static_cast<uint8_t>(extension[i]);
}

}  // namespace

FatNameMatch fat_name_match(std::string_view name, const uint8_t* entry) {
  // A name longer than its fields is no entry's own name (DOS matching,
  // which ignores the excess, comes after the long names).
  size_t dot = name == "." || name == ".." ? std::string_view::npos : name.find('.');
  if ((dot == std::string_view::npos ? name.size() : dot) > 8) return FatNameMatch::none;
  if (dot != std::string_view::npos && name.size() - dot - 1 > 3) return FatNameMatch::none;
  uint8_t fields[11];
  lay_out(name, fields);
  uint8_t stored[11];
  std::memcpy(stored, entry, sizeof stored);
  if (stored[0] == name_lead_e5) stored[0] = name_deleted;
  if (std::memcmp(fields, stored, sizeof stored) == 0) return FatNameMatch::exact;
  const CodePage& code_page = active_code_page();
  for (size_t i = 0; i < sizeof stored; ++i) {
    // Only the stored side is upper-cased here, so `name` has to arrive in upper case.
    if (fields[i] != static_cast<uint8_t>(code_page.upper(static_cast<char>(stored[i])))) return FatNameMatch::none;
  }
  return FatNameMatch::upper_cased;
}

bool fat_entry_name_is_reachable(const uint8_t* entry, const char* upper_name) {
  bool dot = false;
  bool blank = true;
  for (size_t i = 0; i < 11; ++i) {
    if (entry[i] == '\0' || entry[i] == '\\') return false;
    dot = dot || entry[i] == '.';
    blank = blank && entry[i] == ' ';
  }
  // Without a dot in its fields a name that is not all blank lays out as it
  // is stored: only a dot can shift its parts.
  if (!dot) return !blank;
  // Fields "A.B" and "TXT" are reported as A.B.TXT, which splits into A and B.TXT; five characters
  // do not fit the extension, so the entry is not reachable. The "." and ".." entries pass.
  return upper_name[0] != '\0' && fat_name_match(upper_name, entry) != FatNameMatch::none;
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
  // Attribute 12h searched with 10h leaves 02h, a bit not asked for, so the entry is not reported.
  return (attribute & selective & ~search_attributes) == 0;
}

// Directories of a FAT volume: a cursor over the entries of the FAT12/16
// root region or of a directory's cluster chain, in stored order, and what
// an entry's bytes mean.
#pragma once

#include <cstdint>
#include <string_view>

#include "dos/dos.h"
#include "dos/fat/fat_volume.h"

// A directory holds at most this many entries; one that runs on is damaged.
constexpr uint32_t fat_max_directory_entries = 65536;
constexpr uint32_t fat_entry_size = 32;

// Where an entry lies: a sector of the volume and its offset there.
struct FatEntryPlace {
  uint32_t sector = 0;
  uint32_t offset = 0;
};

struct FatDirEntry {
  uint8_t bytes[fat_entry_size];
  FatEntryPlace place;
  uint32_t index = 0;  // slot number in its directory
};

// Byte offsets inside an entry.
namespace fat_entry {
constexpr uint32_t attribute = 0x0B;
constexpr uint32_t cluster_high = 0x14;
constexpr uint32_t time = 0x16;
constexpr uint32_t date = 0x18;
constexpr uint32_t cluster_low = 0x1A;
constexpr uint32_t size = 0x1C;
}  // namespace fat_entry

// The directory that starts at `cluster`; 0 is the root (the region on
// FAT12/16, the root cluster on FAT32).
struct FatDirectory {
  uint32_t cluster = 0;
};

class FatDirCursor {
 public:
  FatDirCursor() = default;
  FatDirCursor(const FatVolume& volume, FatDirectory directory);

  // The next entry in use, skipping deleted and long-name entries; `*end`
  // is set after the last one (a 00h name or the directory's end).  A
  // damaged chain or too long a directory gives its error; the cursor then
  // stays at the entry that failed.
  DosError next(FatVolume& volume, FatDirEntry* entry, bool* end);
  // Moves to slot `index` (from the start), walking the chain.
  DosError seek(FatVolume& volume, uint32_t index);

  FatDirectory directory() const { return directory_; }
  uint32_t index() const { return index_; }

 private:
  FatDirectory directory_;
  bool in_root_region_ = false;
  uint32_t first_cluster_ = 0;
  uint32_t cluster_ = 0;  // the cluster that holds slot index_ - 1, or the first
  uint32_t index_ = 0;
  bool ended_ = false;
};

uint16_t fat_le16(const uint8_t* bytes);
uint32_t fat_le32(const uint8_t* bytes);

// The first cluster an entry names (the high word only on FAT32).
uint32_t fat_entry_first_cluster(const uint8_t* entry, FatType type);

// The entry's name as DOS reports it: the base without its blanks, then a
// dot and the extension when there is one; a leading 05h reads as E5h.
// `name` gets at most 12 characters and a NUL.
void fat_entry_name(const uint8_t* entry, char name[13]);

// Whether `name` (a path component without wildcards, upper case) names the
// entry: laid out in the 8 + 3 fields as DOS lays it out (a field's excess
// ignored), it must equal the stored bytes.  So a stored name that no path
// can spell (lower-case letters, a dot inside a field) is named by nothing,
// and never stands in for another entry.
bool fat_name_names_entry(std::string_view name, const uint8_t* entry);

// Whether the name a search reports for the entry, upper-cased as every
// path is, names that entry again.  One that does not (a backslash in it, a
// lower-case letter, a dot inside a field) would lead a change built from
// the search to another entry, or to none: searches pass over such entries.
bool fat_entry_name_is_reachable(const uint8_t* entry);

bool fat_entry_is_volume_label(const uint8_t* entry);
bool fat_entry_is_dot(const uint8_t* entry);  // "." or ".."

// Whether a search with these attributes reports the entry: read-only and
// archive entries always; hidden, system and directories only when asked
// for; the volume label only to a search for it alone.
bool fat_entry_qualifies(uint8_t attribute, uint16_t search_attributes);

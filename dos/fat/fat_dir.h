// Directories of a FAT volume: a cursor over the entries of the FAT12/16
// root region or of a directory's cluster chain, in stored order, and what
// an entry's bytes mean.
#pragma once

#include <cstdint>
#include <string_view>

#include "dos/dos.h"
#include "dos/fat/fat_chain.h"
#include "dos/fat/fat_long_name.h"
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
  bool operator==(const FatDirectory&) const = default;
};

class FatDirCursor {
 public:
  FatDirCursor() = default;
  FatDirCursor(const FatVolume& volume, FatDirectory directory);

  // The next entry in use, skipping deleted and long-name entries; `*end`
  // is set after the last one (a 00h name or the directory's end).  A
  // damaged chain (a bad value, a loop: at the step that would come back to
  // a cluster passed) or too long a directory gives its error, after every
  // entry before the damage was returned once; the cursor then stays there.
  DosError next(FatVolume& volume, FatDirEntry* entry, bool* end);

  // The long name of the entry that `next` returned last (length 0: none).
  const FatLongName& long_name() const { return long_name_; }

  FatDirectory directory() const { return directory_; }

 private:
  FatDirectory directory_;
  bool in_root_region_ = false;
  FatChainWalk chain_;  // stands at the cluster of slot index_ - 1, or at the first
  uint32_t index_ = 0;
  bool ended_ = false;
  FatLongNameRun run_;
  FatLongName long_name_;
};

uint16_t fat_le16(const uint8_t* bytes);
uint32_t fat_le32(const uint8_t* bytes);

// The first cluster an entry names (the high word only on FAT32).
uint32_t fat_entry_first_cluster(const uint8_t* entry, FatType type);

// The entry's name as DOS reports it: the base without its blanks, then a
// dot and the extension when there is one; a leading 05h reads as E5h.
// `name` gets at most 12 characters and a NUL.
void fat_entry_name(const uint8_t* entry, char name[13]);

// The same name upper-cased by the active code page, as a path that the
// program builds from it reaches the drive.
void fat_entry_upper_name(const uint8_t* entry, char name[13]);

// How a name (a path component without wildcards, upper case, as every path
// reaches the drive) names an entry as its 8.3 name.  A name too long for
// the 8 + 3 fields names none; another is laid out in them as DOS lays it
// out and compared with the stored bytes, a leading 05h read as E5h: `exact`
// when it equals them,
// `upper_cased` when it equals them once upper-cased by the active code page
// (a name stored in lower case, or in the letters of another country's code
// page, which a path typed here is upper-cased into).
enum class FatNameMatch { none, upper_cased, exact };
FatNameMatch fat_name_match(std::string_view name, const uint8_t* entry);

// Whether the name a search reports for the entry, upper-cased as every
// path is (`upper_name`, from fat_entry_upper_name), names that entry again.
// One that does not (a NUL or a backslash in it, a dot inside a field) would
// lead a change built from the search to another entry, or to none: searches
// pass over such entries.
bool fat_entry_name_is_reachable(const uint8_t* entry, const char* upper_name);

bool fat_entry_is_volume_label(const uint8_t* entry);
bool fat_entry_is_dot(const uint8_t* entry);  // "." or ".."

// Whether a search with these attributes reports the entry: read-only and
// archive entries always; hidden, system and directories only when asked
// for; the volume label only to a search for it alone.
bool fat_entry_qualifies(uint8_t attribute, uint16_t search_attributes);

// Long names (VFAT): the run of long-name entries that stands before an 8.3
// entry, read as Linux and dosfstools read it, and that name in the forms
// the lookup of a name compares.
//
// A run begins with the entry that carries the last ordinal (40h set, 1 to
// 20), goes down one ordinal an entry to 1, every entry with the same
// checksum, and belongs to the 8.3 entry right after it when that entry's
// name gives the checksum.  Anything else (an entry out of order, another
// checksum, a deleted entry between) leaves the entry without a long name.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "dos/codepage.h"

constexpr uint32_t fat_long_name_entries = 20;
constexpr uint32_t fat_units_per_entry = 13;

struct FatLongName {
  std::array<uint16_t, fat_long_name_entries * fat_units_per_entry> units{};  // UTF-16
  uint16_t length = 0;  // units in use; 0: no long name
};

// The checksum of an 8.3 name (its 11 stored bytes) that its long-name
// entries carry.
uint8_t fat_short_name_checksum(const uint8_t* name);

class FatLongNameRun {
 public:
  // A long-name entry, in stored order.
  void add(const uint8_t* entry);
  // Forgets the run: an entry that is no long-name entry and no 8.3 entry
  // that the run could belong to came between.
  void clear() { expected_ = no_run; }
  // The 8.3 entry after the run: its long name, or length 0 when the run
  // is none of its own.  The run is over afterwards.
  void finish(const uint8_t* short_entry, FatLongName* name);

 private:
  static constexpr uint32_t no_run = UINT32_MAX;
  FatLongName name_;
  uint32_t expected_ = no_run;  // ordinal of the next entry; 0 once complete
  uint32_t entries_ = 0;
  uint8_t checksum_ = 0;
};

// Whether `wanted` (code page text without wildcards, as a path names an
// entry) is this long name: both upper-cased by the code page, the long name
// converted to the code page or, as a host's own names stand, in UTF-8 (so
// that a UTF-8 line of a file list finds its file).
bool fat_long_name_is(const FatLongName& name, std::string_view wanted, const CodePage& code_page);

// The long name in the code page (a character it lacks, and a unit that is
// no UTF-16, as `lacking`), and in UTF-8 (such a unit as U+FFFD).
std::string fat_long_name_in_code_page(const FatLongName& name, const CodePage& code_page, char lacking);
std::string fat_long_name_utf8(const FatLongName& name);

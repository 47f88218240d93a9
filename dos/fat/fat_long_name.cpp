/*
 * Rebuilds a long file name from the directory entries stored ahead of its short entry, then
 * renders or compares it. Entries go to add() in stored order, last part of the name first, and
 * finish() with the short entry closes the run. A gap, a wrong order or a checksum mismatch yields
 * a name of length 0 rather than part of one. The conversions share one walk over the UTF-16
 * units, so both treat surrogates alike.
 */
#include "dos/fat/fat_long_name.h"

#include "dos/dos_names.h"

namespace {

constexpr uint8_t last_entry_flag = 0x40;
constexpr uint32_t checksum_offset = 13;
// Where an entry's 13 units lie: 5 at 01h, 6 at 0Eh, 2 at 1Ch.
constexpr uint8_t unit_offsets[fat_units_per_entry] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// Calls `character` with each code point of the name; `false` for a unit
// that is no UTF-16 (a surrogate without its partner).
template <typename Character>
void for_each_code_point(const FatLongName& name, Character character) {
  for (size_t i = 0; i < name.length; ++i) {
    uint32_t unit = name.units[i];
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < name.length && name.units[i + 1] >= 0xDC00 &&
        name.units[i + 1] < 0xE000) {
      // D83Dh DE00h gives 10000h + (3Dh << 10) + 200h = 1F600h; the extra step of i skips the
      // second half.
      character(0x10000 + ((unit - 0xD800) << 10) + (name.units[i + 1] - 0xDC00u), true);
      ++i;
    } else {
      character(unit, unit < 0xD800 || unit >= 0xE000);
    }
  }
}

}  // namespace

uint8_t fat_short_name_checksum(const uint8_t* name) {
  uint8_t sum = 0;
  // Rotates the 8-bit sum right by one, then adds the next byte modulo 256: a sum of 01h becomes
  // 80h before the addition.
  for (int i = 0; i < 11; ++i) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + name[i]);
  return sum;
}

void FatLongNameRun::add(const uint8_t* entry) {
  uint32_t ordinal = entry[0];
  if ((ordinal & last_entry_flag) != 0) {
    // The first entry stored carries the last part of the name.
    ordinal &= ~uint32_t{last_entry_flag};
    if (ordinal == 0 || ordinal > fat_long_name_entries) {
      expected_ = no_run;
      return;
    }
    entries_ = ordinal;
    // A flagged entry starts afresh even in the middle of a run; the entries after it must repeat
    // this checksum.
    checksum_ = entry[checksum_offset];
  } else if (expected_ == no_run || expected_ == 0 || ordinal != expected_ || entry[checksum_offset] != checksum_) {
    expected_ = no_run;
    return;
  }
  // A first byte of 43h is ordinal 3 and fills units 26 to 38; ordinals 2 and 1 must follow.
  uint16_t* units = name_.units.data() + (ordinal - 1) * fat_units_per_entry;
  for (uint32_t i = 0; i < fat_units_per_entry; ++i) {
    units[i] = static_cast<uint16_t>(entry[unit_offsets[i]] | entry[unit_offsets[i] + 1] << 8);
  }
  expected_ = ordinal - 1;
}

void FatLongNameRun::finish(const uint8_t* short_entry, FatLongName* name) {
  name->length = 0;
  bool complete = expected_ == 0 && fat_short_name_checksum(short_entry) == checksum_;
  // Reset whatever the outcome, so that one run cannot name a second short entry.
  expected_ = no_run;
  if (!complete) return;
  uint32_t length = 0;
  // A name that fills its last entry has no NUL after it.
  while (length < entries_ * fat_units_per_entry && name_.units[length] != 0) ++length;
  name->units = name_.units;
  name->length = static_cast<uint16_t>(length);
}

std::string fat_long_name_in_code_page(const FatLongName& name, const CodePage& code_page, char lacking) {
  std::string text;
  text.reserve(name.length);
  for_each_code_point(name, [&](uint32_t code_point, bool valid) {
    char byte;
    // A surrogate pair yields one byte, not two.
    text += valid && code_point != 0 && code_page.byte_of(code_point, &byte) ? byte : lacking;
  });
  return text;
}

std::string fat_long_name_utf8(const FatLongName& name) {
  std::string text;
  text.reserve(name.length);
  for_each_code_point(name, [&](uint32_t code_point, bool valid) {
    if (!valid) code_point = 0xFFFD;
    if (code_point < 0x80) {
      text += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
      // E9h becomes C3h A9h.
      text += static_cast<char>(0xC0 | code_point >> 6);
      text += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
      text += static_cast<char>(0xE0 | code_point >> 12);
      text += static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | code_point >> 18);
      text += static_cast<char>(0x80 | (code_point >> 12 & 0x3F));
      text += static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (code_point & 0x3F));
    }
  });
  return text;
}

bool fat_long_name_is(const FatLongName& name, std::string_view wanted, const CodePage& code_page) {
  // Length 0 is what finish() leaves when there is no valid long name, so it matches nothing.
  if (name.length == 0 || wanted.empty()) return false;
  return is_long_name_of(wanted, fat_long_name_in_code_page(name, code_page, lacking_character),
                         fat_long_name_utf8(name), code_page);
}

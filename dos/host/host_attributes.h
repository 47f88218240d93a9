// DOS attributes on a POSIX host: the write bits of the mode and the extended
// attribute user.DOSATTRIB, which Samba, Wine, DOSBox and dosemu2 share.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "dos/dos.h"

constexpr const char* dos_attrib_name = "user.DOSATTRIB";
// Values longer than this are none that these programs write.
constexpr size_t dos_attrib_max_size = 256;

enum class DosAttribForm : uint8_t {
  absent,       // the entry has no such value
  plain_hex,    // "0x22", with or without a trailing NUL
  samba,        // Samba's binary form, versions 1 to 5
  unreadable,   // a value in no form known here, or too long: never rewritten
  denied,       // not readable by this user (a file it may only write)
  unsupported,  // the file system keeps no extended attributes
};

struct DosAttribValue {
  DosAttribForm form = DosAttribForm::absent;
  uint32_t attribute = 0;  // every bit as stored
  bool has_creation_time = false;
  uint64_t creation_time = 0;  // NT time, from the Samba form
  std::string raw;             // the bytes as found
};

DosAttribValue parse_dos_attrib(std::string_view raw);

// "0x22" and one NUL byte.
std::string plain_dos_attrib(uint32_t attribute);
// Samba's version 5: the attribute as hex text with its NUL, then the binary
// fields: the attribute and, when known, the creation time.
std::string samba_dos_attrib(uint32_t attribute, bool has_creation_time, uint64_t creation_time);

// The attribute byte of an entry: read-only when no write bit is set or the
// value holds 01h; hidden, system and archive from the value.
uint8_t dos_attribute_byte(mode_t mode, bool is_directory, const DosAttribValue& value);

// What one change does to an entry: the bits of `wanted` that differ from
// `reported` (the byte a search showed) are changed in every place that
// holds them, starting from the found mode and value.
struct AttributePlan {
  mode_t mode = 0;
  enum class ValueStep : uint8_t { keep, write, remove } value_step = ValueStep::keep;
  std::string value;  // for write
  // The value is the only place that holds a changed bit (archive, system or
  // hidden), so the change fails where the value cannot be written.
  bool needs_value = false;
  // A needed value that cannot be written (no extended attributes here, or
  // a value in a form this layer does not know): the change must fail.
  bool refused = false;
};

AttributePlan plan_attribute_change(mode_t found_mode, const DosAttribValue& found,
                                    uint8_t reported, uint8_t wanted);

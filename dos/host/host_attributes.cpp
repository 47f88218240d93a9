/*
 * Turns the raw bytes of a user.DOSATTRIB value into a DosAttribValue and back, and works out what
 * an attribute change must do to a file's mode and value. Parsing tells a plain hex text from
 * Samba's binary form, and the two builders write those same forms. Planning starts from the
 * parsed value and the found mode, and returns a plan without touching any file. Nothing is shared
 * between calls, so the results depend on the arguments alone.
 */
#include "dos/host/host_attributes.h"

#include <sys/stat.h>

#include <cstdio>

namespace {

constexpr mode_t all_write_bits = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr uint16_t samba_latest_version = 5;
constexpr uint32_t samba_valid_attribute = 0x01;
constexpr uint32_t samba_valid_creation_time = 0x10;

// No bounds check here: the caller makes sure that at + width lies within the bytes.
uint32_t little_endian(std::string_view bytes, size_t at, size_t width) {
  uint64_t value = 0;
  for (size_t i = width; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return static_cast<uint32_t>(value);
}

uint64_t little_endian_64(std::string_view bytes, size_t at) {
  return static_cast<uint64_t>(little_endian(bytes, at + 4, 4)) << 32 | little_endian(bytes, at, 4);
}

void put_little_endian(std::string& bytes, uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) bytes += static_cast<char>(value >> (8 * i) & 0xFF);
}

bool parse_hex(std::string_view text, uint32_t* value) {
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
  text.remove_prefix(2);
  // Eight digits fill 32 bits, so a longer text is refused rather than losing its top bits.
  if (text.size() > 8) return false;
  uint32_t result = 0;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    result = result << 4 | digit;
  }
  *value = result;
  return true;
}

// The binary form: a NUL-terminated hex text, padding to 2 bytes, the version
// and the level (equal), padding to 4, then the version's fields.
bool parse_samba(std::string_view raw, DosAttribValue* value) {
  // The caller has found a NUL with bytes after it. For "0x20" the NUL is at 4, so the version is
  // read at 6, the level at 8 and the fields from 12.
  size_t at = raw.find('\0') + 1;
  at += at % 2;
  if (at + 4 > raw.size()) return false;
  uint32_t version = little_endian(raw, at, 2);
  if (version != little_endian(raw, at + 2, 2) || version < 1 || version > samba_latest_version) {
    return false;
  }
  at += 4;
  at += (4 - at % 4) % 4;
  // Where the attribute and the creation time lie, from the start of the fields.
  size_t attribute_at = version == 1 ? 0 : 4;
  size_t creation_at = version == 1 ? 24 : version <= 3 ? 28 : version == 4 ? 16 : 8;
  if (at + attribute_at + 4 > raw.size()) return false;
  value->attribute = little_endian(raw, at + attribute_at, 4);
  // Versions 1 and 2 are taken to hold a creation time; later ones say so in their first field. A
  // value too short for the time still yields its attribute.
  bool creation_valid = version <= 2 || (little_endian(raw, at, 4) & samba_valid_creation_time) != 0;
  if (creation_valid && at + creation_at + 8 <= raw.size()) {
    value->has_creation_time = true;
    value->creation_time = little_endian_64(raw, at + creation_at);
  }
  return true;
}

}  // namespace

DosAttribValue parse_dos_attrib(std::string_view raw) {
  DosAttribValue value;
  value.raw = std::string(raw);
  size_t nul = raw.find('\0');
  // A NUL at the very end is just the text's terminator, so "0x20" with or without it is plain
  // hex.
  bool binary = nul != std::string_view::npos && nul + 1 < raw.size();
  bool ok = binary ? parse_samba(raw, &value) : parse_hex(raw.substr(0, nul), &value.attribute);
  if (!ok) {
    value.form = DosAttribForm::unreadable;
    value.attribute = 0;
    value.has_creation_time = false;
    return value;
  }
  value.form = binary ? DosAttribForm::samba : DosAttribForm::plain_hex;
  return value;
}

std::string plain_dos_attrib(uint32_t attribute) {
  char text[16];
  int length = std::snprintf(text, sizeof text, "0x%x", attribute);
  // Samba misreads the text unless a NUL follows it.
  return std::string(text, static_cast<size_t>(length) + 1);
}

std::string samba_dos_attrib(uint32_t attribute, bool has_creation_time, uint64_t creation_time) {
  // Samba itself reads the binary fields; Wine reads only the hex text in
  // front of them, so the text holds the same bits.
  std::string bytes = plain_dos_attrib(attribute);
  // The padding must match what parse_samba skips: for 0x20 the text takes 5 bytes, padded to 6,
  // and the fields start at 12.
  bytes.append(bytes.size() % 2, '\0');
  put_little_endian(bytes, samba_latest_version, 2);
  put_little_endian(bytes, samba_latest_version, 2);
  bytes.append((4 - bytes.size() % 4) % 4, '\0');
  uint32_t valid = samba_valid_attribute | (has_creation_time ? samba_valid_creation_time : 0);
  put_little_endian(bytes, valid, 4);
  put_little_endian(bytes, attribute, 4);
  put_little_endian(bytes, has_creation_time ? creation_time : 0, 8);
  return bytes;
}

// Read-only is reported if either the value or a mode without write bits says so, which is why
// clearing it may have to change both.
uint8_t dos_attribute_byte(mode_t mode, bool is_directory, const DosAttribValue& value) {
  auto byte = static_cast<uint8_t>(value.attribute & attr_changeable);
  if ((mode & all_write_bits) == 0) byte |= attr_read_only;
  if (is_directory) byte |= attr_directory;
  return byte;
}

AttributePlan plan_attribute_change(mode_t found_mode, const DosAttribValue& found,
                                    uint8_t reported, uint8_t wanted) {
  AttributePlan plan;
  plan.mode = found_mode;
  // Only bits that differ from the reported byte are touched, so a later change by others
  // survives: reported 0, wanted 0x02 and a value now 0x21 give 0x23.
  auto changed = static_cast<uint8_t>((reported ^ wanted) & attr_changeable);
  uint32_t attribute = (found.attribute & ~static_cast<uint32_t>(changed)) | (wanted & changed);
  if (changed & attr_read_only) {
    if (wanted & attr_read_only) {
      plan.mode = found_mode & ~all_write_bits;
    } else if ((found_mode & all_write_bits) == 0) {
      // The owner's bit is added only where no write bit exists: 0444 becomes 0644, while a file
      // read-only by its value alone keeps its mode.
      plan.mode = found_mode | S_IWUSR;
    }
  }
  plan.needs_value = (changed & (attr_archive | attr_system | attr_hidden)) != 0;
  // An unchanged attribute leaves the stored bytes as they are, even a text without its NUL.
  if (attribute == found.attribute) return plan;
  if (found.form == DosAttribForm::unreadable || found.form == DosAttribForm::denied ||
      found.form == DosAttribForm::unsupported) {
    // Read-only alone lives in the mode as well; the value is left as it is.
    plan.refused = plan.needs_value;
    return plan;
  }
  // The binary form is rewritten even when no attribute bit is left, as removing it would lose the
  // creation time. Older versions come out as version 5.
  if (found.form == DosAttribForm::samba) {
    plan.value_step = AttributePlan::ValueStep::write;
    plan.value = samba_dos_attrib(attribute, found.has_creation_time, found.creation_time);
  } else if ((attribute & attr_changeable) == 0) {
    plan.value_step = found.form == DosAttribForm::absent ? AttributePlan::ValueStep::keep
                                                          : AttributePlan::ValueStep::remove;
  } else {
    plan.value_step = AttributePlan::ValueStep::write;
    plan.value = plain_dos_attrib(attribute);
  }
  return plan;
}

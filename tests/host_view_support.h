// Helpers shared by the end-to-end tests of the DOS view of the host: reading
// the report back line by line, the expected layout of a file line, and the
// two stored forms of user.DOSATTRIB.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e_support.h"

namespace host_view {

// The stamp the tests' files are found with, and how a US listing shows it.
constexpr const char* kFoundTime = "1998-03-15 09:05:00";
constexpr const char* kFoundStamp = "Sun  3-15-1998   9:05:00 am";

// A run of redat in `cwd`, in the C locale and UTC unless `env` says else.
inline e2e::RunResult run_in(const std::string& cwd, std::vector<std::string> args,
                             std::vector<std::string> env = {"LC_ALL=C", "TZ=UTC"}) {
  e2e::RunOptions options;
  options.cwd = cwd;
  options.args = std::move(args);
  options.env = std::move(env);
  options.timeout_ms = 15000;
  return e2e::run_redat(options);
}

// The report split into lines, CR LF and LF both ending a line.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string plain = e2e::without_cr(text);
  size_t start = 0;
  while (start < plain.size()) {
    size_t end = plain.find('\n', start);
    if (end == std::string::npos) end = plain.size();
    lines.push_back(plain.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The lines that show one file: two blanks, then the name column.
inline std::vector<std::string> file_lines(const std::string& text) {
  std::vector<std::string> found;
  for (const std::string& line : lines_of(text)) {
    if (line.size() > 16 && line.compare(0, 2, "  ") == 0 && line[2] != ' ') found.push_back(line);
  }
  return found;
}

// The names shown in the file lines, in their order, without the blanks that
// fill the name column.
inline std::vector<std::string> listed_names(const std::string& text) {
  std::vector<std::string> names;
  for (const std::string& line : file_lines(text)) {
    std::string name = line.substr(2, 14);
    name.erase(name.find_last_not_of(' ') + 1);
    names.push_back(name);
  }
  return names;
}

// Directory header lines ("C:\...\").
inline std::vector<std::string> headers(const std::string& text) {
  std::vector<std::string> found;
  for (const std::string& line : lines_of(text)) {
    if (line.rfind("C:\\", 0) == 0) found.push_back(line);
  }
  return found;
}

// The positions a UTF-8 name takes on the screen: one a character, as the
// program, which counts code page characters, fills its columns.
inline size_t columns_of(const std::string& name) {
  size_t columns = 0;
  for (unsigned char c : name) columns += (c & 0xC0) != 0x80 ? 1 : 0;
  return columns;
}

// A file line of a listing: lead, name filled to 14 positions, the stamp,
// the attribute column and the size right-aligned in 12 positions.
inline std::string listing_line(const std::string& name, const std::string& stamp,
                                const std::string& attributes, const std::string& size) {
  std::string line = "  " + name;
  line.append(columns_of(name) < 14 ? 14 - columns_of(name) : 0, ' ');
  line += stamp + "    [" + attributes + "]  ";
  line.append(size.size() < 12 ? 12 - size.size() : 0, ' ');
  return line + size + " bytes";
}

// A file line of a change: lead, name, found stamp, the arrow, new stamp.
inline std::string change_line(const std::string& name, const std::string& found_stamp,
                               const std::string& new_stamp) {
  std::string line = "  " + name;
  line.append(columns_of(name) < 14 ? 14 - columns_of(name) : 0, ' ');
  return line + found_stamp + "  -->  " + new_stamp;
}

// The value of a plain user.DOSATTRIB as REDAT writes it: "0x", hex digits,
// exactly one NUL.  Nothing when the text has another form.
inline std::optional<unsigned> written_plain_value(const std::optional<std::string>& stored) {
  if (!stored || stored->size() < 4 || stored->compare(0, 2, "0x") != 0 || stored->back() != '\0') {
    return std::nullopt;
  }
  std::string digits = stored->substr(2, stored->size() - 3);
  if (digits.empty() || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return std::nullopt;
  }
  return static_cast<unsigned>(std::stoul(digits, nullptr, 16));
}

// Samba's binary user.DOSATTRIB: the NUL-terminated hex text (Samba leaves
// it empty), padding to 2, version and level (16 bits each, little-endian,
// equal), padding to 4, then the version's fields.
inline std::string samba_blob(uint16_t version, const std::string& fields, const std::string& text = "") {
  std::string blob = text;
  blob += '\0';
  while (blob.size() % 2 != 0) blob += '\0';
  for (int i = 0; i < 2; ++i) {
    blob += static_cast<char>(version & 0xFF);
    blob += static_cast<char>(version >> 8);
  }
  while (blob.size() % 4 != 0) blob += '\0';
  return blob + fields;
}

// Little-endian bytes of a field.
inline std::string le_bytes(uint64_t value, int bytes) {
  std::string field;
  for (int i = 0; i < bytes; ++i) field += static_cast<char>((value >> (8 * i)) & 0xFF);
  return field;
}

// Version 5: valid flags 11h (attribute and creation time), the 32-bit
// attribute, the 64-bit NT creation time; 24 bytes with the empty text.
inline std::string samba_v5_blob(uint32_t attribute, uint64_t creation_time, const std::string& text = "") {
  return samba_blob(5, le_bytes(0x11, 4) + le_bytes(attribute, 4) + le_bytes(creation_time, 8), text);
}

// Printable form of stored bytes for failure messages.
inline std::string shown(const std::optional<std::string>& bytes) {
  if (!bytes) return "(none)";
  std::string text;
  static const char digits[] = "0123456789abcdef";
  for (char c : *bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      text += c;
    } else {
      text += "\\x";
      text += digits[byte >> 4];
      text += digits[byte & 15];
    }
  }
  return text;
}

}  // namespace host_view

#include "dos/wildcard.h"

#include <array>

namespace {

// A name or pattern laid out in the 8 + 3 fields of a DOS directory entry.
using Fields = std::array<char, 11>;

Fields lay_out(std::string_view text, bool is_pattern) {
  Fields fields;
  fields.fill(' ');
  size_t dot = text.find('.');
  std::string_view base = text.substr(0, dot);
  std::string_view extension;
  if (dot != std::string_view::npos) extension = text.substr(dot + 1);
  if (text == "." || text == "..") {
    base = text;
    extension = {};
  }
  auto fill = [&](std::string_view part, size_t start, size_t width) {
    for (size_t i = 0; i < width && i < part.size(); ++i) {
      if (is_pattern && part[i] == '*') {
        for (size_t j = i; j < width; ++j) fields[start + j] = '?';
        return;
      }
      fields[start + i] = part[i];
    }
  };
  fill(base, 0, 8);
  fill(extension, 8, 3);
  return fields;
}

}  // namespace

bool dos_name_matches(std::string_view pattern, std::string_view name) {
  Fields wanted = lay_out(pattern, true);
  Fields have = lay_out(name, false);
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (wanted[i] != '?' && wanted[i] != have[i]) return false;
  }
  return true;
}

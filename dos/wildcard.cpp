/*
 * Compares a pattern and a name position by position after laying each out as eleven characters.
 * dos_name_matches() lays out both on every call. DosPattern keeps the pattern's layout, so
 * matches() lays out just the name, or nothing when the pattern accepts everything.
 */
#include "dos/wildcard.h"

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
  // Splitting ".." at its first dot would leave an empty base and "." as extension.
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

bool fields_match(const Fields& wanted, const Fields& have) {
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (wanted[i] != '?' && wanted[i] != have[i]) return false;
  }
  return true;
}

}  // namespace

bool dos_name_matches(std::string_view pattern, std::string_view name) {
  return fields_match(lay_out(pattern, true), lay_out(name, false));
}

DosPattern::DosPattern(std::string_view pattern) : fields_(lay_out(pattern, true)) {
  // "*.*" sets this; "*" alone does not, since its extension stays blank.
  matches_all_ = true;
  for (char c : fields_) matches_all_ = matches_all_ && c == '?';
}

bool DosPattern::matches(std::string_view name) const {
  return matches_all_ || fields_match(fields_, lay_out(name, false));
}

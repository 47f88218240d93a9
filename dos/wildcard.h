// DOS wildcard matching, shared by every DOS machine.
#pragma once

#include <array>
#include <string_view>

// True when the DOS name (at most 8 + 3 characters, upper case) matches the
// pattern as DOS matches it: both are laid out as 8 + 3 fields padded with
// blanks, the pattern split at its first dot; '*' fills the rest of its field
// with '?'; characters past a field's width are ignored; '?' matches any
// character, a blank included.  The names "." and ".." are laid out as a base
// of one or two dots and an empty extension, as DOS lays them out.
bool dos_name_matches(std::string_view pattern, std::string_view name);

// A name holding '?' or '*' is a pattern, not a name.
inline bool has_wildcard(std::string_view name) {
  for (char c : name) {
    if (c == '?' || c == '*') return true;
  }
  return false;
}

// The same pattern laid out once, for a search that tries it on every name
// of a directory.
class DosPattern {
 public:
  DosPattern() = default;
  explicit DosPattern(std::string_view pattern);
  bool matches(std::string_view name) const;

 private:
  std::array<char, 11> fields_{};
  bool matches_all_ = false;  // every field '?': "*.*", "????????.???"
};

// DOS wildcard matching, shared by both DOS machines.
#pragma once

#include <string_view>

// True when the DOS name (at most 8 + 3 characters, upper case) matches the
// pattern as DOS matches it: both are laid out as 8 + 3 fields padded with
// blanks, the pattern split at its first dot; '*' fills the rest of its field
// with '?'; characters past a field's width are ignored; '?' matches any
// character, a blank included.  The names "." and ".." are laid out as a base
// of one or two dots and an empty extension, as DOS lays them out.
bool dos_name_matches(std::string_view pattern, std::string_view name);

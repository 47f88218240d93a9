// The 8.3 names by which a DOS program sees the entries of a host directory,
// and the DOS aliases of the names that are no 8.3 names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Upper case as DOS changes it: only a to z.
char dos_upper(char c);
std::string dos_upper(std::string_view text);

// A character that may stand in a DOS name.  Blanks and bytes of 80h and
// above may; control characters, 7Fh and " * + , / : ; < = > ? [ \ ] | may not.
bool is_dos_name_char(char c);

// A base of 1 to 8 name characters, then optionally a dot and an extension
// of 1 to 3; no other dot.
bool is_valid_dos_name(std::string_view name);

// The DOS names of the entries of one directory.  `host_names` must be in
// ascending byte order; result[i] is the name of host_names[i].  Names that
// are valid 8.3 names once upper-cased keep that form unless an earlier one
// took it; all others get an alias STEM~N.EXT that no other entry holds.  An
// entry for which no alias is left (ten million alike) gets an empty name.
std::vector<std::string> assign_dos_names(const std::vector<std::string_view>& host_names);

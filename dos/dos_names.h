// The 8.3 names by which a DOS program sees the entries of a host directory,
// and the DOS aliases of the names that are no 8.3 names.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "dos/codepage.h"

// Upper case as DOS changes it: only a to z.
inline char dos_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
std::string dos_upper(std::string_view text);

// A character that may stand in a DOS name.  Blanks and bytes of 80h and
// above may; control characters, 7Fh and " * + , / : ; < = > ? [ \ ] | may not
// (nor the dot, which only parts a name from its extension).  Every
// directory read asks this of every byte of every name: one look.
inline constexpr std::array<bool, 256> dos_name_chars = [] {
  std::array<bool, 256> table{};
  for (int code = 0x20; code < 0x100; ++code) table[code] = code != 0x7F;
  for (char c : std::string_view("\"*+,/:;<=>?[\\]|.")) table[static_cast<unsigned char>(c)] = false;
  return table;
}();
inline bool is_dos_name_char(char c) { return dos_name_chars[static_cast<unsigned char>(c)]; }

// A base of 1 to 8 name characters, then optionally a dot and an extension
// of 1 to 3; no other dot.
bool is_valid_dos_name(std::string_view name);

// In a name converted to the code page, the byte that stands for a character
// the code page lacks, or for a byte that is no text in the host's character
// set.  No host name holds a NUL, and no DOS name may: a name holding it is no
// 8.3 name, and its alias takes '_' in its place.
constexpr char lacking_character = '\0';

// The DOS names of the entries of one directory.  `names` are the entries'
// names converted to the code page (see lacking_character), in ascending
// byte order of their host names; result[i] is the DOS name of names[i].
// Names that are valid 8.3 names once upper-cased by the code page keep that
// form unless an earlier one took it; all others get an alias STEM~N.EXT that
// no other entry holds.  An entry for which no alias is left (ten million
// alike) gets an empty name.
std::vector<std::string> assign_dos_names(const std::vector<std::string_view>& names, const CodePage& code_page);

// True when `wanted`, a name as the program gives it (code page text), is the
// long name of an entry: equal to the entry's name converted to the code page
// (`converted_name`) or to its host name as its bytes stand (`host_name`),
// both sides upper-cased by the code page.  The second way lets a UTF-8 line
// of a file list, read as its bytes stand, find its file.
bool is_long_name_of(std::string_view wanted, std::string_view converted_name, std::string_view host_name,
                     const CodePage& code_page);

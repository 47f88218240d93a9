#include "dos/dos_names.h"

#include <array>
#include <string>
#include <unordered_map>
#include <unordered_set>

std::string dos_upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = dos_upper(c);
  return upper;
}

bool is_valid_dos_name(std::string_view name) {
  // One pass: every directory read asks this of every name.
  size_t dot = std::string_view::npos;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c == '.') {
      if (dot != std::string_view::npos) return false;
      dot = i;
    } else if (!is_dos_name_char(c)) {
      return false;
    }
  }
  size_t base = dot == std::string_view::npos ? name.size() : dot;
  if (base == 0 || base > 8) return false;
  return dot == std::string_view::npos || (name.size() - dot - 1 >= 1 && name.size() - dot - 1 <= 3);
}

namespace {

// The parts of an alias that come from the host name.
struct AliasParts {
  std::string stem;       // up to 6 characters
  std::string extension;  // up to 3 characters
};

// A character of the name in an alias: '_' for one the code page lacks,
// nothing for one that no DOS name may hold.
void append_alias_character(std::string& part, char c, const CodePage& code_page) {
  if (c == lacking_character) {
    part += '_';
  } else if (is_dos_name_char(c)) {
    part += code_page.upper(c);
  }
}

AliasParts alias_parts(std::string_view name, const CodePage& code_page) {
  size_t first = name.find_first_not_of('.');
  std::string_view rest = first == std::string_view::npos ? std::string_view() : name.substr(first);
  size_t dot = rest.rfind('.');
  std::string_view before = rest.substr(0, dot);
  std::string_view after = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  AliasParts parts;
  for (char c : before) {
    if (parts.stem.size() == 6) break;
    append_alias_character(parts.stem, c, code_page);
  }
  for (char c : after) {
    if (parts.extension.size() == 3) break;
    append_alias_character(parts.extension, c, code_page);
  }
  return parts;
}

// STEM~N.EXT, the stem cut so that the base keeps to 8 characters; empty when
// N has more than 7 digits.
std::string alias_for(const AliasParts& parts, unsigned number) {
  // Built by appending: g++ 12 at -O3 takes the operator+ chains for
  // overlapping copies (-Wrestrict).
  std::string tail = std::to_string(number);
  tail.insert(tail.begin(), '~');
  if (tail.size() > 8) return {};
  std::string alias = parts.stem.substr(0, 8 - tail.size());
  alias += tail;
  if (!parts.extension.empty()) {
    alias += '.';
    alias += parts.extension;
  }
  return alias;
}

}  // namespace

std::vector<std::string> assign_dos_names(const std::vector<std::string_view>& converted,
                                          const CodePage& code_page) {
  std::vector<std::string> names(converted.size());
  std::unordered_set<std::string> taken;
  taken.reserve(converted.size() * 2);
  std::vector<bool> needs_alias(converted.size(), false);
  for (size_t i = 0; i < converted.size(); ++i) {
    std::string upper = code_page.upper(converted[i]);
    if (is_valid_dos_name(upper) && taken.insert(upper).second) {
      names[i] = std::move(upper);
    } else {
      needs_alias[i] = true;
    }
  }
  // Every number below next_number[stem.ext] was found taken, and taken names
  // stay taken, so each search goes on where the last one of its kind ended:
  // the whole round costs time in proportion to the names, not their square.
  std::unordered_map<std::string, unsigned> next_number;
  for (size_t i = 0; i < converted.size(); ++i) {
    if (!needs_alias[i]) continue;
    AliasParts parts = alias_parts(converted[i], code_page);
    unsigned& number = next_number.try_emplace(parts.stem + "." + parts.extension, 1).first->second;
    for (;; ++number) {
      std::string alias = alias_for(parts, number);
      if (alias.empty()) break;
      if (taken.insert(alias).second) {
        names[i] = std::move(alias);
        ++number;
        break;
      }
    }
  }
  return names;
}

namespace {

bool equal_upper(std::string_view a, std::string_view b, const CodePage& code_page) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (code_page.upper(a[i]) != code_page.upper(b[i])) return false;
  }
  return true;
}

}  // namespace

bool is_long_name_of(std::string_view wanted, std::string_view converted_name, std::string_view host_name,
                     const CodePage& code_page) {
  return equal_upper(wanted, converted_name, code_page) || equal_upper(wanted, host_name, code_page);
}

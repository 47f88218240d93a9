/*
 * Builds the DOS command text in one pass over the arguments, turning host paths into drive C:
 * paths before any quotes go around them.
 */
#include "dos/command_text.h"

#include <algorithm>

namespace {

bool needs_quotes(std::string_view argument) {
  if (argument.find('"') != std::string_view::npos) return false;
  return argument.empty() || argument.find_first_of(" \t") != std::string_view::npos;
}

bool is_host_path(std::string_view argument, const RootEntryTest& is_root_entry) {
  if (!is_root_entry || argument.empty() || argument[0] != '/') return false;
  // With no second slash the count is huge and substr clamps it, so "/tmp" gives "tmp"; "//tmp"
  // gives an empty name, refused below.
  std::string_view first = argument.substr(1, argument.find('/', 1) - 1);
  return first.size() >= 2 && is_root_entry(first);
}

}  // namespace

std::string build_command_tail(const std::vector<std::string_view>& arguments,
                               const RootEntryTest& is_root_entry) {
  std::string tail;
  for (std::string_view argument : arguments) {
    // An empty first argument has already added two quotes, so its successor still gets a blank.
    if (!tail.empty()) tail += ' ';
    std::string text(argument);
    if (is_host_path(argument, is_root_entry)) {
      std::replace(text.begin(), text.end(), '/', '\\');
      text.insert(0, "C:");
    }
    if (needs_quotes(argument)) {
      tail += '"';
      tail += text;
      tail += '"';
    } else {
      tail += text;
    }
  }
  tail += '\r';
  return tail;
}

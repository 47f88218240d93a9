#include "dos/command_text.h"

namespace {

bool needs_quotes(std::string_view argument) {
  return argument.empty() || argument.find_first_of(" \t") != std::string_view::npos;
}

}  // namespace

std::string build_command_tail(const std::vector<std::string_view>& arguments) {
  std::string tail;
  for (std::string_view argument : arguments) {
    if (!tail.empty()) tail += ' ';
    if (needs_quotes(argument)) {
      tail += '"';
      tail += argument;
      tail += '"';
    } else {
      tail += argument;
    }
  }
  tail += '\r';
  return tail;
}

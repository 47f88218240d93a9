#include "dos/win/win_command_line.h"

#include "dos/command_text.h"
#include "dos/win/win_codepage.h"

namespace {

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The end of the program's name: its closing quote when it begins with one,
// else the first blank or tab; nothing in it is escaped.
size_t end_of_program_name(std::wstring_view line) {
  size_t end = !line.empty() && line[0] == L'"' ? line.find(L'"', 1) : line.find_first_of(L" \t");
  if (end == std::wstring_view::npos) return line.size();
  return line[0] == L'"' ? end + 1 : end;
}

// One argument from `at`, which is no blank; `at` ends after it.
std::wstring next_argument(std::wstring_view line, size_t& at) {
  std::wstring argument;
  bool quoted = false;
  while (at < line.size() && (quoted || !is_blank(line[at]))) {
    if (line[at] == L'\\') {
      size_t backslashes = line.find_first_not_of(L'\\', at);
      if (backslashes == std::wstring_view::npos) backslashes = line.size();
      size_t count = backslashes - at;
      at = backslashes;
      if (at == line.size() || line[at] != L'"') {
        argument.append(count, L'\\');
        continue;
      }
      argument.append(count / 2, L'\\');
      if (count % 2 == 1) {
        argument += L'"';
        ++at;
        continue;
      }
    }
    if (line[at] == L'"') {
      if (quoted && at + 1 < line.size() && line[at + 1] == L'"') {
        argument += L'"';
        at += 2;
      } else {
        quoted = !quoted;
        ++at;
      }
      continue;
    }
    argument += line[at++];
  }
  return argument;
}

}  // namespace

std::vector<std::wstring> command_line_arguments(std::wstring_view command_line) {
  std::vector<std::wstring> arguments;
  size_t at = end_of_program_name(command_line);
  for (;;) {
    while (at < command_line.size() && is_blank(command_line[at])) ++at;
    if (at == command_line.size()) break;
    arguments.push_back(next_argument(command_line, at));
  }
  return arguments;
}

std::string command_text_from_arguments(const std::vector<std::wstring>& arguments) {
  std::vector<std::string> in_code_page;
  in_code_page.reserve(arguments.size());
  for (const std::wstring& argument : arguments) in_code_page.push_back(to_code_page(argument, '\x7F'));
  std::string text = build_command_tail(std::vector<std::string_view>(in_code_page.begin(), in_code_page.end()));
  // DOS's text ends at its first carriage return.
  text.resize(text.find('\r'));
  text += '\r';
  return text;
}

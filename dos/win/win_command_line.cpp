#include "dos/win/win_command_line.h"

#include "dos/win/win_text.h"

std::wstring_view command_line_tail(std::wstring_view command_line) {
  size_t end;
  if (!command_line.empty() && command_line[0] == L'"') {
    end = command_line.find(L'"', 1);
    end = end == std::wstring_view::npos ? command_line.size() : end + 1;
  } else {
    end = command_line.find_first_of(L" \t");
    if (end == std::wstring_view::npos) end = command_line.size();
  }
  std::wstring_view tail = command_line.substr(end);
  size_t first = tail.find_first_not_of(L" \t");
  return first == std::wstring_view::npos ? std::wstring_view() : tail.substr(first);
}

std::string command_text_from_tail(std::wstring_view tail) {
  std::string text = to_code_page(tail, '\x7F');
  // DOS's text ends at its carriage return.
  size_t carriage_return = text.find('\r');
  if (carriage_return != std::string::npos) text.resize(carriage_return);
  text += '\r';
  return text;
}

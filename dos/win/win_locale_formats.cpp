/*
 * Walks a picture from left to right, taking either a quoted text or a run of one repeated letter
 * at a time, and appends the strftime form of each.
 */
#include "dos/win/win_locale_formats.h"

#include "dos/win/win_codepage.h"

namespace {

const char* conversion_for(wchar_t letter, size_t run) {
  switch (letter) {
    case L'd': return run <= 2 ? "%d" : run == 3 ? "%a" : "%A";
    case L'M': return run <= 2 ? "%m" : run == 3 ? "%b" : "%B";
    case L'y': return run <= 2 ? "%y" : "%Y";
    case L'h': return "%I";
    case L'H': return "%H";
    case L'm': return "%M";
    case L's': return "%S";
    case L't': return "%p";
    // Empty but not null: the era is dropped, while null makes the caller copy the run as text.
    case L'g': return "";
    default: return nullptr;
  }
}

void append_text(std::string& format, std::wstring_view text) {
  for (char c : to_utf8(text)) {
    // strftime prints a percent sign only when it is doubled.
    if (c == '%') format += '%';
    format += c;
  }
}

}  // namespace

std::string strftime_from_windows_picture(std::wstring_view picture) {
  std::string format;
  size_t i = 0;
  while (i < picture.size()) {
    wchar_t c = picture[i];
    if (c == L'\'') {
      size_t end = picture.find(L'\'', i + 1);
      if (end == i + 1) {
        format += '\'';
        i += 2;
        continue;
      }
      // A quote left open takes the rest of the picture; `i` then lies past the end and the loop
      // stops.
      if (end == std::wstring_view::npos) end = picture.size();
      append_text(format, picture.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    size_t run = 1;
    while (i + run < picture.size() && picture[i + run] == c) ++run;
    if (const char* conversion = conversion_for(c, run)) {
      format += conversion;
    } else {
      append_text(format, picture.substr(i, run));
    }
    i += run;
  }
  return format;
}

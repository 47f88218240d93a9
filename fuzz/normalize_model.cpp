/*
 * Takes one string through the steps in a fixed order, with last_sep following its last backslash
 * until the pattern is cut off behind it. A refusal returns at once with exit code 16, 20 or 21,
 * and text, last_sep and pattern then keep their defaults. The order matters: the dot step counts
 * back through directories, so the drive and current directory must be in place before it runs.
 */
#include "fuzz/normalize_model.h"

#include "dos/dos.h"

namespace {

constexpr size_t longest_text = 79;

int last_backslash(const std::string& text) {
  size_t position = text.rfind('\\');
  return position == std::string::npos ? no_backslash : static_cast<int>(position);
}

}  // namespace

Normalized model_normalize(std::string s, bool list_mode, bool exact_names) {
  Normalized result;
  auto fail = [&result](int code) {
    result.exit_code = code;
    return result;
  };
  if (s.size() > longest_text) return fail(20);
  int last_sep = last_backslash(s);
  bool network = s.size() >= 2 && s[0] == '\\' && s[1] == '\\';

  if (!network) {  // add_drive
    if (s.size() >= 2 && s[0] >= 'A' && s[0] <= 'Z' && s[1] == ':') {
      if (s.size() == 2) s += "*.*";
    } else {
      if (s.size() + 2 > longest_text) return fail(20);
      s.insert(0, {static_cast<char>('A' + dos_get_current_drive()), ':'});
      // The two inserted characters move the backslash, so A\B goes from position 1 to 3. The
      // value -1 must stay, as it marks a text without one.
      if (last_sep != no_backslash) last_sep += 2;
    }
  }
  if (!network && s[2] != '\\') {  // add_current_dir
    std::string rest = s.substr(2);
    char directory[256] = "";
    if (dos_get_current_directory(static_cast<uint8_t>(s[0] - 'A' + 1), directory, sizeof directory) !=
        dos_error::none) {
      directory[0] = '\0';
    }
    std::string joined = s.substr(0, 2) + "\\" + directory;
    if (joined.back() != '\\') joined += '\\';
    joined += rest;
    if (joined.size() > longest_text) return fail(20);
    s = joined;
    last_sep = last_backslash(s);
  }
  if (last_sep == static_cast<int>(s.size()) - 1) {  // add_wildcard_dir
    if (s.size() + 3 > longest_text) return fail(20);
    s += "*.*";
  }
  {  // detect_directory
    bool directory = s[static_cast<size_t>(last_sep + 1)] == '.';
    if (!directory) {
      DosError error = dos_find_first((s + "\\*.*").c_str(), attr_hidden | attr_system);
      // An empty directory answers no_more_files, so that error also proves that the path is a
      // directory.
      directory = error == dos_error::none || error == dos_error::no_more_files;
    }
    if (directory) {
      if (s.size() + 4 > longest_text) return fail(20);
      last_sep = static_cast<int>(s.size());
      s += "\\*.*";
    }
  }
  for (bool removed = true; removed;) {  // resolve_dots
    removed = false;
    for (int i = 0; i < static_cast<int>(s.size()); ++i) {
      if (s[static_cast<size_t>(i)] != '\\') continue;
      int end = i + 1;
      while (end < static_cast<int>(s.size()) && s[static_cast<size_t>(end)] == '.') ++end;
      int dots = end - (i + 1);
      if (dots == 0 || end >= static_cast<int>(s.size()) || s[static_cast<size_t>(end)] != '\\') continue;
      int position = i;
      // n dots go back n - 1 backslashes. In C:\A\B\..\C the search starts at 6 and stops at 4,
      // which leaves C:\A\C.
      for (int found = 1; found < dots;) {
        if (--position <= 0) return fail(21);
        if (s[static_cast<size_t>(position)] == '\\') ++found;
      }
      s = s.substr(0, static_cast<size_t>(position)) + s.substr(static_cast<size_t>(end));
      removed = true;
      break;
    }
  }
  last_sep = last_backslash(s);
  std::string tail = s.substr(static_cast<size_t>(last_sep + 1));
  if (!exact_names && !list_mode && tail.find('.') == std::string::npos) {
    if (s.size() + 2 > longest_text) return fail(20);
    s += ".*";
    tail += ".*";
  }
  // Measured after .* is added, so a dotless name of 11 characters can fail here as 13.
  if (tail.size() > 12) return fail(16);
  result.text = s;
  result.last_sep = last_sep;
  result.pattern = tail;
  return result;
}

std::string normalize_failure_message(int exit_code) {
  switch (exit_code) {
    case 16: return "\r\nError:  Filename longer than 12 characters!\r\n";
    case 20: return "\r\nError:  Spammed working buffer!\r\n";
    case 21: return "\r\nError:  Resolving dots in directory name!\r\n";
    default: return "";
  }
}


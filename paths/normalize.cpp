// Turns a filespec into one full search path in the working buffer: drive,
// root, every directory, and a last component that is the search pattern.
#include <cstring>

#include "dos/dos.h"
#include "run/fatal.h"
#include "run/run_state.h"
#include "paths/paths.h"

namespace {

constexpr const char* all_files = "*.*";

char* buffer() { return run_state.working_buffer; }
int text_length() { return static_cast<int>(std::strlen(run_state.working_buffer)); }

// Appends text, refusing a result of 80 characters or more.
void append(const char* text) {
  int length = text_length();
  int added = static_cast<int>(std::strlen(text));
  if (length + added > max_path_length) spammed_buffer();
  std::memcpy(buffer() + length, text, static_cast<size_t>(added) + 1);
}

// Writes text right after last_sep, in place of whatever followed.
void put_after_sep(const char* text) {
  int start = run_state.last_sep + 1;
  if (start + static_cast<int>(std::strlen(text)) > max_path_length) spammed_buffer();
  copy_string(buffer() + start, text);
}

bool is_drive_letter(char c) { return c >= 'A' && c <= 'Z'; }
bool is_network_path(const char* text) { return text[0] == '\\' && text[1] == '\\'; }

}  // namespace

int copy_string(char* destination, const char* source) {
  int length = 0;
  while ((destination[length] = source[length]) != '\0') ++length;
  return length;
}

void spammed_buffer() { fail_with("\r\nError:  Spammed working buffer!\r\n", exit_code::spammed); }

void find_last_sep() {
  const char* text = buffer();
  int length = static_cast<int>(strnlen(text, working_buffer_size));
  if (length > max_path_length) spammed_buffer();
  run_state.last_sep = no_separator;
  for (int i = 0; i < length; ++i) {
    if (text[i] == '\\') run_state.last_sep = i;
  }
}

void add_drive() {
  char* text = buffer();
  if (is_network_path(text)) return;
  if (is_drive_letter(text[0]) && text[1] == ':') {
    if (text[2] == '\0') append(all_files);
    return;
  }
  int length = text_length();
  if (length + 2 > max_path_length) spammed_buffer();
  std::memmove(text + 2, text, static_cast<size_t>(length) + 1);
  text[0] = static_cast<char>('A' + dos_get_current_drive());
  text[1] = ':';
  if (run_state.last_sep != no_separator) run_state.last_sep += 2;
}

void add_current_dir() {
  char* text = buffer();
  if (is_network_path(text) || text[2] == '\\') return;
  RunState& rs = run_state;
  char* rest = rs.find_area.path_scratch;
  copy_string(rest, text + 2);
  text[2] = '\\';
  text[3] = '\0';
  // The current directory may be longer than the buffer can take; the
  // length check below refuses it then, so it is read into room of its own.
  char directory[2 * working_buffer_size];
  directory[0] = '\0';
  if (dos_get_current_directory(static_cast<uint8_t>(text[0] - 'A' + 1), directory, sizeof directory) !=
      dos_error::none) {
    directory[0] = '\0';
  }
  int length = 3;
  int directory_length = static_cast<int>(std::strlen(directory));
  int rest_length = static_cast<int>(std::strlen(rest));
  int needed = length + directory_length + (directory_length > 0 ? 1 : 0) + rest_length;
  if (needed > max_path_length) spammed_buffer();
  std::memcpy(text + length, directory, static_cast<size_t>(directory_length));
  length += directory_length;
  if (directory_length > 0) text[length++] = '\\';
  std::memcpy(text + length, rest, static_cast<size_t>(rest_length) + 1);
  find_last_sep();
}

void add_wildcard_dir() {
  if (buffer()[run_state.last_sep + 1] == '\0') append(all_files);
}

void detect_directory() {
  RunState& rs = run_state;
  const char* last = buffer() + rs.last_sep + 1;
  bool directory = false;
  if (last[0] == '.') {
    directory = true;
  } else {
    // The test path may pass the 79-character limit: it is only searched.
    char test_path[working_buffer_size + 8];
    int length = copy_string(test_path, buffer());
    copy_string(test_path + length, "\\*.*");
    DosError error = dos_find_first(test_path, attr_hidden | attr_system);
    directory = error == dos_error::none || error == dos_error::no_more_files;
  }
  if (!directory) return;
  int length = text_length();
  if (length + 4 > max_path_length) spammed_buffer();
  buffer()[length] = '\\';
  copy_string(buffer() + length + 1, all_files);
  rs.last_sep = length;
}

void resolve_dots() {
  char* text = buffer();
  for (;;) {
    bool removed = false;
    for (int i = 0; text[i] != '\0'; ++i) {
      if (text[i] != '\\' || text[i + 1] != '.') continue;
      int end = i + 1;
      while (text[end] == '.') ++end;
      if (text[end] != '\\') continue;
      int dots = end - (i + 1);
      // Going back from the backslash after the dots, the one right before
      // them is the first; the n-th is where the text resumes.
      int position = i;
      int found = 1;
      while (found < dots) {
        --position;
        if (position <= 0) fail_with("\r\nError:  Resolving dots in directory name!\r\n", exit_code::dots);
        if (text[position] == '\\') ++found;
      }
      copy_string(text + position, text + end);
      removed = true;
      break;
    }
    if (!removed) break;
  }
  find_last_sep();
}

void add_default_ext() {
  RunState& rs = run_state;
  if (rs.exact_names || rs.list_mode) return;
  if (std::strchr(buffer() + rs.last_sep + 1, '.') == nullptr) append(".*");
}

void extract_pattern() {
  RunState& rs = run_state;
  const char* last = buffer() + rs.last_sep + 1;
  if (std::strlen(last) > name_pattern_size - 1) {
    fail_with("\r\nError:  Filename longer than 12 characters!\r\n", exit_code::usage);
  }
  copy_string(rs.name_pattern, last);
}

void put_pattern() { put_after_sep(run_state.name_pattern); }

void put_found_name() { put_after_sep(find_record().name); }

void normalize_spec() {
  find_last_sep();
  add_drive();
  add_current_dir();
  add_wildcard_dir();
  detect_directory();
  resolve_dots();
  add_default_ext();
  extract_pattern();
}

// The reader of @filelist files: filespecs separated by blanks and control
// characters, with quoted specs, ';' comments and ':' notices.
#include "console/console.h"
#include "dos/dos.h"
#include "run/char_class.h"
#include "run/fatal.h"
#include "run/run_state.h"
#include "paths/paths.h"

namespace {

constexpr char end_of_list = 0x1A;

bool is_separator_byte(char c) { return static_cast<uint8_t>(c) < 0x20; }

// Closes the list; returns whether a spec was pending and is now normalized.
bool end_list(int stored) {
  RunState& rs = run_state;
  // Runs while list_mode is still set, so that add_default_ext leaves a last name without a dot as
  // it is.
  if (stored > 0) normalize_spec();
  dos_close_file(rs.list_handle);
  rs.list_handle = 0;
  rs.list_mode = false;
  return stored > 0;
}

}  // namespace

char read_list_char() {
  RunState& rs = run_state;
  if (rs.list_pos >= list_buffer_size) {
    uint16_t bytes_read = 0;
    if (dos_read_file(rs.list_handle, rs.list_buffer, list_buffer_size, &bytes_read) != dos_error::none) {
      fail_with("\r\nError:  Problem reading from file list!", exit_code::list_read);
    }
    rs.list_pos = 0;
    if (bytes_read == 0) return end_of_list;
    // A short block gets the end marker behind its bytes. A full block has no room for it, so the
    // end then shows as a next read of zero bytes.
    if (bytes_read < list_buffer_size) block_set_byte(rs.list_buffer, bytes_read, end_of_list);
  }
  return static_cast<char>(block_byte(rs.list_buffer, rs.list_pos++));
}

// On the first call working_buffer holds the list's name, and later it receives the specs. True
// means that a spec is ready or no list is active; false means that the list could not be opened
// or ended without a pending spec.
bool next_list_spec() {
  RunState& rs = run_state;
  if (!rs.list_mode) return true;
  if (rs.list_handle == 0) {
    DosHandle handle = 0;
    if (dos_open_file(rs.working_buffer, open_read_deny_write, &handle) != dos_error::none) {
      print_text("Unable to open file list:  ");
      print_line(rs.working_buffer);
      return false;
    }
    rs.list_handle = handle;
    // Makes the first read_list_char fetch a block from this file instead of going on in bytes
    // left from an earlier list.
    rs.list_pos = list_pos_refill;
  }
  char* spec = rs.working_buffer;
  int stored = 0;
  spec[0] = '\0';
  rs.in_quotes = false;
  for (;;) {
    char c = read_list_char();
    if (c == end_of_list) return end_list(stored);
    bool separator = false;
    if (is_separator_byte(c)) {
      separator = true;
    } else if (c == ' ') {
      separator = !rs.in_quotes;
    } else if (c == '"') {
      if (rs.in_quotes) {
        // After empty quotes nothing is stored, so the separator is skipped below and in_quotes
        // stays set.
        separator = true;
      } else if (stored == 0) {
        rs.in_quotes = true;
        continue;
      }
    } else if ((c == ';' || c == ':') && !rs.in_quotes && stored == 0) {
      if (c == ';') {
        do {
          c = read_list_char();
          if (c == end_of_list) return end_list(stored);
        } while (!is_separator_byte(c));
        continue;
      }
      print_text("Notice:  ");
      for (;;) {
        c = read_list_char();
        if (c == end_of_list) {
          new_line();
          return end_list(stored);
        }
        if (is_separator_byte(c)) break;
        print_char(c);
      }
      new_line();
      continue;
    } else if (c == '/') {
      c = '\\';
    } else {
      c = to_upper(c);
    }
    if (separator) {
      if (stored == 0) continue;
      normalize_spec();
      return true;
    }
    if (stored == max_path_length) {
      spec[0] = '\0';
      print_text("Filespec too long in file list!  Closing file list.\r\n");
      // Passing 0 drops the partial spec without normalizing it, and the rest of the list is not
      // read.
      return end_list(0);
    }
    spec[stored++] = c;
    spec[stored] = '\0';
  }
}

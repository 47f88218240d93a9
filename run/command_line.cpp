// The command-line scan, the filespec token parser, and the main loop over
// filespecs and directories.
#include <cstring>

#include "console/console.h"
#include "dos/dos.h"
#include "files/files.h"
#include "paths/paths.h"
#include "run/char_class.h"
#include "run/command_line.h"
#include "run/fatal.h"
#include "run/run_state.h"
#include "stamps/stamps.h"
#include "switches/switches.h"

namespace {

// The filespec used when the command line names none; it ends like a token of
// the command text.
constexpr const char* default_filespec = "*.*\r";
// A template named exactly may be a directory (its stamps are copied like a
// file's); once the name holds a wildcard the directory bit goes (in
// parse_token), so that the first match is never "." or some directory the
// pattern happens to fit before the file the user meant.
constexpr uint16_t template_search_attributes = attr_hidden | attr_system | attr_directory;

[[noreturn]] void filespec_error() { fail_with("\r\nError in filespec!\r\n", exit_code::usage); }

// The token parser shared by filespecs and /C templates.
const char* parse_token(const char* position, char* destination) {
  RunState& rs = run_state;
  int stored = 0;
  destination[0] = '\0';
  for (;;) {
    char c = to_upper(*position++);
    if (c == '?' || c == '*') rs.template_attr &= static_cast<uint16_t>(~attr_directory);
    if (c == carriage_return) {
      if (stored == 0) filespec_error();
      return position - 1;
    }
    if (is_blank(c) && !rs.in_quotes) {
      if (stored == 0) filespec_error();
      return position - 1;
    }
    if (c == '"') {
      if (rs.in_quotes) {
        if (stored == 0) filespec_error();
        return position;
      }
      if (stored == 0) {
        rs.in_quotes = true;
        continue;
      }
    }
    if (c == '/') c = '\\';
    if (c == '@' && stored == 0 && !rs.in_quotes && !rs.list_mode) {
      rs.list_mode = true;
      continue;
    }
    if (stored == max_path_length) fail_with("\r\nError:  Filespec too long!\r\n", exit_code::usage);
    destination[stored++] = c;
    destination[stored] = '\0';
  }
}

}  // namespace

const char* parse_filespec(const char* position) {
  RunState& rs = run_state;
  rs.in_quotes = false;
  rs.list_mode = false;
  return parse_token(position, rs.working_buffer);
}

const char* parse_template_spec(const char* position) {
  RunState& rs = run_state;
  rs.template_attr = template_search_attributes;
  rs.in_quotes = false;
  rs.list_mode = true;  // a leading '@' is part of a template's name
  return parse_token(position, rs.template_spec);
}

void scan_command_line() {
  RunState& rs = run_state;
  const char* position = rs.command_tail;
  for (;;) {
    char c = to_upper(*position);
    if (c == carriage_return) return;
    if (is_blank(c)) {
      ++position;
      continue;
    }
    if (is_switch_char(c)) {
      position = dispatch_switch(position);
      continue;
    }
    if (rs.spec_index == max_filespecs) {
      fail_with("\r\nError:  More than 31 filespecs on command line!\r\n", exit_code::usage);
    }
    rs.spec_table[rs.spec_index++] = position;
    position = parse_filespec(position);
  }
}

void prepare_run() {
  RunState& rs = run_state;
  if (rs.spec_index == 0) rs.spec_table[rs.spec_index++] = default_filespec;
  rs.spec_table[rs.spec_index] = nullptr;
  rs.spec_index = 0;
  rs.changes_wanted = rs.set_date || rs.set_time || rs.copy_date || rs.copy_time || rs.attr_mask != 0;
  allocate_buffers();
  apply_implications();
  resolve_user_stamp();
  decide_prompt_mode();
  check_output_device();
}

void scan_directory() {
  RunState& rs = run_state;
  put_pattern();
  if (dos_find_first(rs.working_buffer, attr_hidden | attr_system) != dos_error::none) return;
  do {
    show_dir_header();
    show_name();
    show_stamp();
    ++rs.dir_found;
    stamp_file();
    check_escape();
  } while (dos_find_next() == dos_error::none);
}

void run_specs() {
  RunState& rs = run_state;
  for (;;) {
    const char* token = rs.spec_table[rs.spec_index];
    if (token == nullptr) return;
    ++rs.spec_index;
    parse_filespec(token);
    normalize_spec();
    do {
      if (!next_list_spec()) break;
      do {
        scan_directory();
        queue_subdirs();
      } while (next_queued_dir());
    } while (rs.list_mode);
  }
}

void end_run() {
  show_dir_summary();
  show_totals();
  end_program(exit_code::normal);
}

// Changing one file: attributes cleared, file opened, date and time set,
// file closed, new attributes set, each step named in the error report.
#include "console/console.h"
#include "dos/dos.h"
#include "files/files.h"
#include "paths/paths.h"
#include "run/char_class.h"
#include "run/command_line.h"
#include "run/run_state.h"
#include "stamps/stamps.h"

namespace {

// The prompt is 19 characters long, and erase_text has to match it: 19 backspaces, 19 blanks over
// the text, 19 backspaces again. Change both together.
constexpr std::string_view prompt_text = " [Yes No All Quit] ";
constexpr std::string_view erase_text =
    "\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b"
    "                   "
    "\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b";

// The stream is switched before the first word, and nothing here switches it back, so the rest of
// the report follows on the error stream.
void report_dos_error(DosError error, std::string_view step) {
  to_error_stream();
  print_text("  DOS error ");
  print_decimal(error);
  print_text(" dec on ");
  print_char('"');
  print_text(step);
  print_char('"');
  new_line();
}

// After "clear", a failed step leaves the file without its attributes; the
// found byte is put back so that no file loses a bit it had.
void restore_found_attributes(uint8_t found_attribute) {
  // The result is ignored: the error to report is that of the step that failed first.
  dos_set_attributes(run_state.working_buffer, found_attribute);
}

}  // namespace

bool ask_user() {
  RunState& rs = run_state;
  if (!rs.prompt) return true;
  print_text(prompt_text);
  for (;;) {
    // Keys pressed before the prompt are dropped, and again before each further try, so an old key
    // cannot answer for this file.
    flush_keyboard();
    char answer = to_upper(static_cast<char>(read_key_char()));
    switch (answer) {
      case 'A':
        // Clearing the flag in run state makes later calls return true at once, for the rest of
        // the run.
        rs.prompt = false;
        print_text(erase_text);
        return true;
      case 'Y':
        print_text(erase_text);
        return true;
      case 'N':
        print_text(erase_text);
        return false;
      case 'Q':
        print_text(erase_text);
        new_line();
        // The summary adds this directory's counts to the totals, so it comes before the run is
        // ended.
        show_dir_summary();
        end_run();
      default:
        break;
    }
  }
}

void stamp_file() {
  RunState& rs = run_state;
  FindRecord& record = find_record();
  if (!rs.changes_wanted) {
    show_attributes(record.attribute);
    show_size(record.size);
    new_line();
    return;
  }
  if (!ask_user()) {
    new_line();
    return;
  }
  put_found_name();
  // The found byte is needed for undoing a failed step and for working out the new attributes.
  uint8_t found_attribute = record.attribute;
  if (DosError error = dos_set_attributes(rs.working_buffer, 0); error != dos_error::none) {
    report_dos_error(error, "clear");
    return;
  }
  if (rs.set_date || rs.set_time) {
    DosHandle handle = 0;
    if (DosError error = dos_open_file(rs.working_buffer, open_read_write_deny_write, &handle);
        error != dos_error::none) {
      restore_found_attributes(found_attribute);
      report_dos_error(error, "open");
      return;
    }
    rs.file_handle = handle;
    // DOS sets date and time in one call, so the half that was not asked for keeps its found
    // value.
    if (rs.set_date) record.date = rs.new_date;
    if (rs.set_time) record.time = rs.new_time;
    if (DosError error = dos_set_file_date_time(rs.file_handle, record.time, record.date);
        error != dos_error::none) {
      dos_close_file(rs.file_handle);
      restore_found_attributes(found_attribute);
      report_dos_error(error, "redat");
      return;
    }
    if (DosError error = dos_close_file(rs.file_handle); error != dos_error::none) {
      restore_found_attributes(found_attribute);
      report_dos_error(error, "close");
      return;
    }
  }
  // Bits outside the mask keep their found value, the others come from attr_values. Found 21h with
  // mask 03h and values 02h gives 20h | 02h = 22h.
  uint8_t new_attribute =
      static_cast<uint8_t>((found_attribute & ~rs.attr_mask) | (rs.attr_mask & rs.attr_values));
  record.attribute = new_attribute;
  if (DosError error = dos_set_attributes(rs.working_buffer, new_attribute); error != dos_error::none) {
    restore_found_attributes(found_attribute);
    report_dos_error(error, "fix_attr");
    return;
  }
  // A file counts as redated after its last step has worked, even if only attributes changed.
  ++rs.dir_redated;
  print_text("  -->  ");
  show_stamp();
  new_line();
}

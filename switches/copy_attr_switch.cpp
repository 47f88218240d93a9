// /C, /CD, /CT and /CA copy stamps or attributes from a template file, which
// is looked up while its switch is scanned; /A sets and clears attribute bits.
#include "console/console.h"
#include "dos/dos.h"
#include "run/char_class.h"
#include "run/command_line.h"
#include "run/fatal.h"
#include "run/run_state.h"
#include "switches/switches.h"

// Turns the text after /C or /A into run_state: copied stamps go to new_date and new_time,
// attribute changes to attr_mask (which bits to change) and attr_values (what to set them to). The
// scanner hands in the position after the switch letter and gets back where to go on. A nonzero
// attr_mask also marks /A or /CA as used, so the two exclude each other. Bad syntax, a duplicate
// or a missing template ends the program from here.
const std::string_view copy_help =
    "\r\n"
    "REDAT  /C=filename  -- copy date and time from file\r\n"
    "REDAT /CD=filename  -- copy date stamp from file\r\n"
    "REDAT /CT=filename  -- copy time stamp from file\r\n"
    "REDAT /CA=filename  -- copy attributes from file\r\n"
    "\n"
    "The template filename may be any legal DOS filename, possibly including\r\n"
    "a drive and path.  You may use slashes as path separators, and you can\r\n"
    "enclose the filespec in quotes to \"trap\" troublesome characters.  If you\r\n"
    "use wildcards, the first matching file will be used.\r\n"
    "\n";

const std::string_view attr_help =
    "\r\n"
    "REDAT /A:change  -- change file attributes\r\n"
    "\n"
    "Use a plus sign followed by attribute letters to set the attributes, or\r\n"
    "a minus sign followed by letters to clear attributes.  Valid letters are\r\n"
    "A for \"Archive needed\", S for \"System file\", H for \"Hidden\", and R for\r\n"
    "\"Read-only\".  You may not use spaces in the change string.  Any attributes\r\n"
    "you do not specify in the change string will not be altered.\r\n"
    "\n"
    "Attributes will NOT be changed unless you use /A or /CA.\r\n";

namespace {

[[noreturn]] void copy_help_screen() { show_help(copy_help, false); }
[[noreturn]] void attr_help_screen() { show_help(attr_help, false); }

// Parses the template spec after the ':' or '=' and finds the template; the
// match is left in the find record.  Returns where the filespec ended.
const char* find_template(const char* position) {
  // The parse has to come first: the search takes its name and attributes from run_state.
  const char* end = parse_template_spec(position);
  RunState& rs = run_state;
  if (dos_find_first(rs.template_spec, rs.template_attr) != dos_error::none) {
    to_error_stream();
    print_text("\r\nError:  Unable to open template file ");
    print_line(rs.template_spec);
    end_program(exit_code::no_template);
  }
  return end;
}

// The bit of an attribute letter, or 0.
uint8_t attribute_bit(char letter) {
  switch (to_upper(letter)) {
    case 'A': return attr_archive;
    case 'S': return attr_system;
    case 'H': return attr_hidden;
    case 'R': return attr_read_only;
    default: return 0;
  }
}

const char* copy_attributes(const char* position) {
  RunState& rs = run_state;
  if (!is_assign_char(*position)) copy_help_screen();
  // Checked before the search, so a second /CA is reported as a duplicate even when its template
  // does not exist.
  if (rs.attr_mask != 0) duplicate_switch('A');
  const char* end = find_template(position + 1);
  // Masking drops bits such as the directory bit, so a directory can serve as template.
  rs.attr_values = find_record().attribute & attr_changeable;
  rs.attr_mask = attr_changeable;
  return end;
}

}  // namespace

const char* copy_switch(const char* position) {
  RunState& rs = run_state;
  bool copies_date = true;
  bool copies_time = true;
  switch (to_upper(*position)) {
    case 'A': return copy_attributes(position + 1);
    case 'D': copies_time = false; ++position; break;
    case 'T': copies_date = false; ++position; break;
    default: break;
  }
  if (!is_assign_char(*position)) copy_help_screen();
  // Date and time are claimed separately, so /CD and /CT can name different files. After
  // /CT=A.TXT, /C=B.TXT finds the date free and fails on the time.
  if (copies_date && rs.copy_date) fail_with("\r\nError:  More than one /C date file specified!\r\n", exit_code::usage);
  if (copies_time && rs.copy_time) fail_with("\r\nError:  More than one /C time file specified!\r\n", exit_code::usage);
  if (copies_date) rs.copy_date = true;
  if (copies_time) rs.copy_time = true;
  const char* end = find_template(position + 1);
  // Read straight after the search, as a later one would overwrite the find record.
  if (copies_date) rs.new_date = find_record().date;
  if (copies_time) rs.new_time = find_record().time;
  return end;
}

// A later group wins: +A-A leaves the bit in the mask but clears its value. Empty bits change
// nothing.
void apply_attr_group(uint8_t bits, bool plus) {
  RunState& rs = run_state;
  rs.attr_mask |= bits;
  if (plus) {
    rs.attr_values |= bits;
  } else {
    rs.attr_values = static_cast<uint8_t>(rs.attr_values & ~bits);
  }
}

const char* attr_switch(const char* position) {
  if (run_state.attr_mask != 0) duplicate_switch('A');
  if (is_assign_char(*position)) ++position;
  if (*position != '+' && *position != '-') attr_help_screen();
  uint8_t group = 0;
  bool plus = true;
  for (;;) {
    char c = *position;
    if (c == '+' || c == '-') {
      // Closes the group before this sign; at the first sign that group is still empty.
      apply_attr_group(group, plus);
      group = 0;
      plus = c == '+';
      ++position;
      // A sign needs a letter after it, so +R- gets the help screen. This also ensures that
      // attr_mask is nonzero on return, which the duplicate check relies on.
      if (attribute_bit(*position) == 0) attr_help_screen();
    } else if (uint8_t bit = attribute_bit(c); bit != 0) {
      group |= bit;
      ++position;
    } else {
      apply_attr_group(group, plus);
      return position;
    }
  }
}

// The switch table, its usage text, and the switches that take no value or a
// short one.
#include "console/console.h"
#include "dos/dos.h"
#include "run/char_class.h"
#include "run/fatal.h"
#include "run/run_state.h"
#include "switches/switches.h"

const std::string_view usage_text =
    "\r\n"
    "REDAT 1.0, 22 December 2026\r\n"
    "Sets the date, time and attributes of files.  Free to use and share.\r\n"
    "\n"
    "Syntax:\r\n"
    "REDAT  filespec [switches]\r\n"
    "REDAT @filelist [switches]\r\n"
    "\n"
    "   /D:date  set to specific date     /D  set to today's date\r\n"
    "   /T:time  set to specific time     /T  set to current time\r\n"
    "   /C=file  copy stamps from file\r\n"
    "   /A:attr  change file attributes\r\n"
    "   /P  offer yes/no prompt           /F:x  set date format\r\n"
    "   /S  recurse into subdirectories   /M    page output\r\n"
    "\n"
    "If you specify both a filespec and switches, you must have a space before\r\n"
    "the first switch.  If you do not specify a filespec, *.* is the default.\r\n"
    "It is possible to specify more than one filespec, separated by spaces.\r\n"
    "Unless you use /D /T /C or /A, no changes will be made!\r\n"
    "Try /D? /T? /C? /A? /F? or /M? for more info.\r\n";

namespace {

const char* set_recurse(const char* position) {
  run_state.recurse = true;
  return position;
}
const char* set_prompt(const char* position) {
  run_state.prompt = true;
  return position;
}
const char* set_wild_stamps(const char* position) {
  run_state.wild_stamps = true;
  return position;
}
const char* set_exact_names(const char* position) {
  run_state.exact_names = true;
  return position;
}

}  // namespace

// dispatch_switch searches this in order and takes the first entry with the letter, so letters
// must be upper case and unique. A null handler marks a switch that is accepted and does nothing.
// A further entry needs a larger array bound.
const SwitchEntry switch_table[12] = {
    {'D', date_switch},     {'T', time_switch},     {'C', copy_switch},
    {'S', set_recurse},     {'P', set_prompt},      {'Q', set_prompt},
    {'A', attr_switch},     {'W', set_wild_stamps}, {'F', format_switch},
    {'R', nullptr},         {'M', more_switch},     {'E', set_exact_names},
};

const std::string_view format_help =
    "\r\n"
    "REDAT /F:x  -- select format for date\r\n"
    "\n"
    "/F:U  United States format:  MM-DD-YYYY or MM-DD\r\n"
    "/F:E  European date format:  DD-MM-YYYY or DD-MM\r\n"
    "/F:J  Japanese date format:  YYYY-MM-DD or MM-DD\r\n"
    "\n"
    "If you do not specify /F=x, REDAT will use the date format\r\n"
    "set by the COUNTRY= directive in your CONFIG.SYS file.\r\n";

const std::string_view more_help =
    "\r\n"
    "REDAT /M:x  -- select lines per page (More)\r\n"
    "\n"
    "Sets the number of lines to print to the screen before pausing.\r\n"
    "Use 0 to disable screen pausing.  The value (x) is optional.  Screen\r\n"
    "pausing will always be disabled if /P is specified, or if output\r\n"
    "is redirected.\r\n";

// position is at the switch character, so the letter is at offset 1 and its value at offset 2.
// When the line ends right after the switch character, the carriage return matches no entry and
// offset 2 is never read.
const char* dispatch_switch(const char* position) {
  char letter = to_upper(position[1]);
  const char* after_letter = position + 2;
  for (const SwitchEntry& entry : switch_table) {
    if (entry.letter != letter) continue;
    // The text after the letter is still scanned, so "/R/S" turns recursion on.
    if (entry.handler == nullptr) return after_letter;
    return entry.handler(after_letter);
  }
  show_usage();
}

// The stream is switched before anything is printed, so the date line lands on the error stream
// together with the screen. Does not return.
void show_help(std::string_view screen, bool with_date_line) {
  to_error_stream();
  print_text(screen);
  if (with_date_line) show_local_date_format();
  end_program(exit_code::usage);
}

void show_usage() { show_help(usage_text, true); }

void duplicate_switch(char letter) {
  to_error_stream();
  print_text("\r\nError:  More than one switch /");
  print_char(letter);
  print_text(" -- you must be trying to confuse me!\r\n");
  end_program(exit_code::usage);
}

void show_local_date_format() {
  // Works on a copy, so the order forced by /F stays in the run state while DOS is asked again for
  // the country's own order.
  CountryInfo country = run_state.country;
  dos_get_country_info(&country);
  print_text("\r\nThe local date format is ");
  // Any value other than 0 or 1 reads as year first.
  std::string_view order = country.date_format == 0   ? "MM-DD-YYYY"
                           : country.date_format == 1 ? "DD-MM-YYYY"
                                                      : "YYYY-MM-DD";
  for (char c : order) print_char(c == '-' ? country.date_separator[0] : c);
  print_text("; you may omit the year.\r\n");
}

// Needs a non-digit after the number to stop at. On failure only ok is meaningful to the callers
// here.
ParsedNumber parse_number(const char* position) {
  if (!is_digit(*position)) return {false, 0, position};
  uint32_t value = 0;
  while (is_digit(*position)) {
    value = value * 10 + static_cast<uint32_t>(*position - '0');
    // Checked after each digit, so value is at most 65535 before the next step and at most 655359
    // after it, which cannot overflow 32 bits. Leading zeros cost nothing: "0000065535" passes.
    if (value > 65535) return {false, 0, position};
    ++position;
  }
  return {true, static_cast<uint16_t>(value), position};
}

const char* format_switch(const char* position) {
  RunState& rs = run_state;
  if (rs.format_forced) duplicate_switch('F');
  rs.format_forced = true;
  // There is no bare form: "/F", "/F?" and "/FE" all end in help.
  if (!is_assign_char(*position)) show_help(format_help, false);
  ++position;
  switch (to_upper(*position)) {
    case 'U': rs.country.date_format = 0; break;
    case 'E': rs.country.date_format = 1; break;
    case 'J': rs.country.date_format = 2; break;
    default: show_help(format_help, false);
  }
  // Exactly one letter is taken, so "/F:US" selects U and leaves "S" to the scan.
  return position + 1;
}

// Has no repeat check; the last one wins, so "/M:5 /M:9" gives 9.
const char* more_switch(const char* position) {
  RunState& rs = run_state;
  if (*position == '?') show_help(more_help, false);
  if (is_assign_char(*position)) {
    ++position;
    if (!is_digit(*position)) show_help(more_help, false);
  }
  if (!is_digit(*position)) {
    rs.page_lines = rs.default_page;
    return position;
  }
  ParsedNumber number = parse_number(position);
  // page_lines is 8 bits wide. Without the limit 256 would be stored as 0, which the help text
  // gives as the value that disables pausing.
  if (!number.ok || number.value > 255) show_help(more_help, false);
  rs.page_lines = static_cast<uint8_t>(number.value);
  return number.end;
}

// /D and /T: today's date and the current time, or the user's own values,
// which are checked and packed only after the whole line has been scanned.
#include "run/char_class.h"
#include "run/run_state.h"
#include "stamps/stamps.h"
#include "switches/switches.h"

const std::string_view date_help =
    "\r\n"
    "REDAT /D  -- change date stamps\r\n"
    "\n"
    "/D        set files to today's date\r\n"
    "/D:date   set files to specific date\r\n"
    "\n"
    "Date stamps will NOT be changed unless you use /D or /C.  You can force\r\n"
    "a specific date format by using /F.\r\n";

const std::string_view time_help =
    "\r\n"
    "REDAT /T  -- change time stamps\r\n"
    "\n"
    "/T        set files to the current time\r\n"
    "/T:time   set files to a specific time\r\n"
    "\n"
    "You may use 12- or 24-hour format; minutes and seconds are optional, and\r\n"
    "you may use a colon, period, or comma as the time separator.  You may\r\n"
    "append an AM or PM suffix ONLY if the hour is between 1 and 12.  You may\r\n"
    "express midnight as 00:00 or 12:00 AM, but not as 24:00.\r\n"
    "\n"
    "Time stamps will NOT be changed unless you use /T or /C.\r\n";

namespace {

[[noreturn]] void date_help_screen() { show_help(date_help, true); }
[[noreturn]] void time_help_screen() { show_help(time_help, false); }

// Moves position past the digits only on success. A missing number or one above 65535 ends the
// program with the date help, so the caller never has to test for failure.
uint16_t date_number(const char*& position) {
  ParsedNumber number = parse_number(position);
  if (!number.ok) date_help_screen();
  position = number.end;
  return number.value;
}

uint16_t time_number(const char*& position) {
  ParsedNumber number = parse_number(position);
  if (!number.ok) time_help_screen();
  position = number.end;
  return number.value;
}

}  // namespace

const char* date_switch(const char* position) {
  RunState& rs = run_state;
  // Comes before the help test, so "/D /D?" reports the repeat and not the help screen.
  if (rs.set_date) duplicate_switch('D');
  rs.set_date = true;
  rs.explicit_date = false;
  rs.year_given = false;
  if (*position == '?') date_help_screen();
  // After a colon or equals sign a digit is required, so "/D:" and "/D: 12-25" end in help.
  // Without the sign, anything but a digit or '?' means today.
  if (is_assign_char(*position)) {
    ++position;
    if (!is_digit(*position)) date_help_screen();
  }
  if (!is_digit(*position)) {
    rs.new_date = rs.today;
    return position;
  }
  rs.explicit_date = true;
  // The first number goes to user_month and the second to user_day, whichever order /F selects.
  // Nothing is range-checked here.
  rs.user_month = date_number(position);
  if (!is_date_sep(*position)) date_help_screen();
  ++position;
  rs.user_day = date_number(position);
  // The current year stands in when none is typed, such as 46 + 1980 = 2026; year_given stays
  // false to tell the two cases apart.
  rs.user_year = static_cast<uint16_t>(date_year_offset(rs.today) + 1980);
  if (is_date_sep(*position)) {
    ++position;
    rs.year_given = true;
    rs.user_year = date_number(position);
  }
  return position;
}

const char* time_switch(const char* position) {
  RunState& rs = run_state;
  if (rs.set_time) duplicate_switch('T');
  rs.set_time = true;
  rs.explicit_time = false;
  if (*position == '?') time_help_screen();
  if (is_assign_char(*position)) {
    ++position;
    if (!is_digit(*position)) time_help_screen();
  }
  if (!is_digit(*position)) {
    rs.new_time = rs.now;
    return position;
  }
  rs.explicit_time = true;
  rs.user_hour = time_number(position);
  rs.user_minute = 0;
  rs.user_second = 0;
  if (is_time_sep(*position)) {
    ++position;
    rs.user_minute = time_number(position);
    if (is_time_sep(*position)) {
      ++position;
      rs.user_second = time_number(position);
    }
  }
  // Outside 1 to 12 a suffix is not looked for, so "13:00PM" leaves "PM" to the scan.
  if (rs.user_hour >= 1 && rs.user_hour <= 12) {
    // Skips one blank at most, and it stays skipped even when no suffix follows.
    if (is_blank(*position)) ++position;
    char suffix = to_upper(*position);
    if (suffix == 'A') {
      // 12 AM becomes hour 0 and 12 PM stays 12, while 1 PM becomes 13.
      if (rs.user_hour == 12) rs.user_hour = 0;
    } else if (suffix == 'P') {
      if (rs.user_hour != 12) rs.user_hour = static_cast<uint16_t>(rs.user_hour + 12);
    } else {
      return position;
    }
    ++position;
    // The M is optional: "1P" and "1PM" both give 13.
    if (to_upper(*position) == 'M') ++position;
  }
  return position;
}

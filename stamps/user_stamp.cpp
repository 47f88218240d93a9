#include "console/console.h"
#include "run/fatal.h"
#include "run/run_state.h"
#include "stamps/stamps.h"

uint8_t days_in_month[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

namespace {

constexpr uint16_t first_version_keeping_midnight = 0x031F;  // DOS 3.31
constexpr uint16_t date_format_europe = 1;
constexpr uint16_t date_format_japan = 2;

constexpr std::string_view date_error = "\r\nError:  Illegal value in user date!  ";
constexpr std::string_view time_error = "\r\nError:  Illegal value in user time!  ";

[[noreturn]] void field_error(std::string_view message, std::string_view label, uint16_t value) {
  to_error_stream();
  print_text(message);
  print_text(label);
  print_decimal(value);
  new_line();
  end_program(exit_code::usage);
}

void check_field(std::string_view message, std::string_view label, uint16_t value, uint8_t low,
                 uint8_t high, uint8_t wide_low, uint8_t wide_high) {
  if (!check_range(value, low, high, wide_low, wide_high)) field_error(message, label, value);
}

// The year as typed, made a full year by the window; 0 when refused.
// Two digits stand for 1980 to 2079.  The packed field reaches 2107, but DOS's
// own date calls stop at 2099, so the last eight years are stamps that DOS
// itself never makes: they are taken only with /W, which lets through any
// value the fields can hold.
uint16_t windowed_year(uint16_t typed) {
  if (typed <= 79) return static_cast<uint16_t>(2000 + typed);
  if (typed <= 99) return static_cast<uint16_t>(1900 + typed);
  if (typed < 1980) return 0;
  if (typed <= 2099) return typed;
  if (typed <= 2107 && run_state.wild_stamps) return typed;
  return 0;
}

void resolve_user_date() {
  RunState& rs = run_state;
  uint16_t format = rs.country.date_format;
  if (format == date_format_japan && rs.year_given) {
    uint16_t first = rs.user_month;
    rs.user_month = rs.user_day;
    rs.user_day = rs.user_year;
    rs.user_year = first;
  } else if (format == date_format_europe) {
    uint16_t first = rs.user_month;
    rs.user_month = rs.user_day;
    rs.user_day = first;
  }
  check_field(date_error, "Month = ", rs.user_month, 1, 12, 0, 15);
  check_field(date_error, "Day = ", rs.user_day, 1, 31, 0, 31);
  uint16_t year = windowed_year(rs.user_year);
  if (year == 0) field_error(date_error, "Year = ", rs.user_year);
  rs.user_year = static_cast<uint16_t>(year - 1980);
  rs.new_date = pack_date(rs.user_year, rs.user_month, rs.user_day);
  if (rs.wild_stamps) return;
  set_february(rs.user_year);
  if (rs.user_day > days_in_month[rs.user_month - 1]) {
    to_error_stream();
    print_text(date_error);
    show_date(rs.new_date);
    new_line();
    end_program(exit_code::usage);
  }
}

void resolve_user_time() {
  RunState& rs = run_state;
  check_field(time_error, "Hour = ", rs.user_hour, 0, 23, 0, 31);
  check_field(time_error, "Minute = ", rs.user_minute, 0, 59, 0, 63);
  check_field(time_error, "Second = ", rs.user_second, 0, 59, 0, 63);
  DosTime time = pack_time(rs.user_hour, rs.user_minute, rs.user_second);
  // DOS before 3.31 takes a time stamp of zero for "no time", so midnight is
  // moved on by the smallest step a stamp can hold.
  if (time == 0 && !rs.wild_stamps && rs.dos_version < first_version_keeping_midnight) time = 1;
  rs.new_time = time;
}

}  // namespace

void read_clock() {
  uint16_t year = 0;
  uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0, hundredths = 0;
  dos_get_date(&year, &month, &day);
  dos_get_time(&hour, &minute, &second, &hundredths);
  run_state.today = pack_date(static_cast<uint16_t>(year - 1980), month, day);
  run_state.now = pack_time(hour, minute, second);
}

void apply_implications() {
  RunState& rs = run_state;
  if (rs.set_date && rs.copy_date) fail_with("\r\nError:  /D conflicts with /C date!\r\n", exit_code::usage);
  if (rs.set_time && rs.copy_time) fail_with("\r\nError:  /T conflicts with /C time!\r\n", exit_code::usage);
  if (rs.copy_date) rs.set_date = true;
  if (rs.copy_time) rs.set_time = true;
}

bool check_range(uint16_t value, uint8_t low, uint8_t high, uint8_t wide_low, uint8_t wide_high) {
  if (value >= 256) return false;
  if (run_state.wild_stamps) return value >= wide_low && value <= wide_high;
  return value >= low && value <= high;
}

// Every fourth year from 1980 is a leap year but 2100 (offset 120), the one
// century in the range that the Gregorian rule leaves out.
void set_february(uint16_t year_offset) {
  if (year_offset == 120) {
    days_in_month[1] = 28;
  } else {
    days_in_month[1] = (year_offset % 4 == 0) ? 29 : 28;
  }
}

void resolve_user_stamp() {
  RunState& rs = run_state;
  if (rs.set_date && rs.explicit_date) resolve_user_date();
  if (rs.set_time && rs.explicit_time) resolve_user_time();
}

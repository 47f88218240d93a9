/*
 * Turns the variable's text into one standing DOS clock reading. start_clock() parses it through
 * clock_setting() and keeps the outcome in two file-level variables. fixed_date() and fixed_time()
 * copy from those, and until a start has fixed the clock they return false and leave their outputs
 * untouched.
 */
#include "dos/source_date_epoch.h"

namespace {

// Beyond this no time zone brings a moment back before 2108, and the count
// stays far from overflowing wherever a host turns it into its own units.
constexpr int64_t largest_count = int64_t{1} << 33;

bool clock_fixed = false;
ClockReading fixed_reading;

bool read_count(const char* value, int64_t* seconds) {
  int64_t count = 0;
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    count = count * 10 + (*p - '0');
    // Tested after each digit, so count is at most 2^33 before the next multiplication and cannot
    // overflow, however long the text; leading zeros are harmless.
    if (count > largest_count) return false;
  }
  *seconds = count;
  return true;
}

}  // namespace

ClockSetting clock_setting(const char* value, LocalTimeOf local_time_of, ClockReading* reading) {
  if (value == nullptr || *value == '\0') return ClockSetting::real;
  int64_t seconds = 0;
  ClockReading local;
  if (!read_count(value, &seconds) || !local_time_of(seconds, &local)) return ClockSetting::refused;
  // The local year decides, not the count: 315532799 is refused in UTC but passes one hour east,
  // as 1980-01-01 00:59:59.
  if (local.year < 1980 || local.year > 2107) return ClockSetting::refused;
  // The host may fill in a fraction; the count has none.
  local.hundredths = 0;
  *reading = local;
  return ClockSetting::fixed;
}

ClockSetting start_clock(const char* value, LocalTimeOf local_time_of) {
  ClockSetting setting = clock_setting(value, local_time_of, &fixed_reading);
  clock_fixed = setting == ClockSetting::fixed;
  return setting;
}

bool fixed_date(uint16_t* year, uint8_t* month, uint8_t* day) {
  if (!clock_fixed) return false;
  *year = fixed_reading.year;
  *month = fixed_reading.month;
  *day = fixed_reading.day;
  return true;
}

bool fixed_time(uint8_t* hour, uint8_t* minute, uint8_t* second, uint8_t* hundredths) {
  if (!clock_fixed) return false;
  *hour = fixed_reading.hour;
  *minute = fixed_reading.minute;
  *second = fixed_reading.second;
  *hundredths = fixed_reading.hundredths;
  return true;
}

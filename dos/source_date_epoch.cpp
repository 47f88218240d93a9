#include "dos/source_date_epoch.h"

#include "dos/startup_line.h"

namespace {

// Beyond this no time zone brings a moment back before 2108, and the count
// stays far from overflowing wherever a host turns it into its own units.
constexpr int64_t largest_count = int64_t{1} << 33;

bool read_count(const char* value, int64_t* seconds) {
  int64_t count = 0;
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    count = count * 10 + (*p - '0');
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
  if (local.year < 1980 || local.year > 2107) return ClockSetting::refused;
  local.hundredths = 0;
  *reading = local;
  return ClockSetting::fixed;
}

std::string refused_clock_line(std::string_view value, char lacking, bool high_bytes_pass) {
  return startup_line("SOURCE_DATE_EPOCH: ", value, ": not a valid time", lacking, high_bytes_pass);
}

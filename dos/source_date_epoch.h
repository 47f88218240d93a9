// SOURCE_DATE_EPOCH, the reproducible-builds convention for "now": a
// decimal count of seconds since 1970-01-01 00:00:00 UTC.  When it is set,
// the DOS clock reads that moment, in local time, instead of the host's
// clock, so that a pipeline that stamps files with today's date and the
// current time gives the same bytes on every run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A reading of the DOS clock: Get Date's and Get Time's fields.
struct ClockReading {
  uint16_t year = 0;
  uint8_t month = 0;
  uint8_t day = 0;
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint8_t hundredths = 0;
};

// The host's local time of a moment (seconds since the epoch); false when
// the host cannot tell it.
using LocalTimeOf = bool (*)(int64_t seconds, ClockReading* local);

enum class ClockSetting {
  real,     // not set (or empty): the host's clock
  fixed,    // the clock stands at the moment given
  refused,  // no count of seconds, or a moment DOS's clock cannot hold
};

// What the value of SOURCE_DATE_EPOCH (null when unset) makes of the clock.
// A count is only digits; its moment must lie from 1-01-1980 to 12-31-2107 in
// local time, as `local_time_of` tells it.  With fixed, *reading is that
// moment.
ClockSetting clock_setting(const char* value, LocalTimeOf local_time_of, ClockReading* reading);

// The start-up line for a refused value, as startup_line() makes it.
std::string refused_clock_line(std::string_view value, char lacking, bool high_bytes_pass = true);

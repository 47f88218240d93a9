// SOURCE_DATE_EPOCH, the reproducible-builds convention for "now": a
// decimal count of seconds since 1970-01-01 00:00:00 UTC.  When it is set,
// the DOS clock reads that moment, in local time, instead of the host's
// clock, so that a pipeline that stamps files with today's date and the
// current time gives the same bytes on every run.
#pragma once

#include <cstdint>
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

// Sets the clock of the run from the value, as clock_setting() reads it:
// once, at start-up.
ClockSetting start_clock(const char* value, LocalTimeOf local_time_of);

// While the clock stands fixed, Get Date's and Get Time's fields, and true;
// false while the host's own clock is to be read.
bool fixed_date(uint16_t* year, uint8_t* month, uint8_t* day);
bool fixed_time(uint8_t* hour, uint8_t* minute, uint8_t* second, uint8_t* hundredths);

// The subject and the reason of the start-up line for a refused value (see
// startup_line()).
inline constexpr std::string_view refused_clock_subject = "SOURCE_DATE_EPOCH: ";
inline constexpr std::string_view refused_clock_reason = ": not a valid time";

#include "dos/source_date_epoch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "dos/startup_line.h"

namespace {

// A host whose local time is UTC shifted by `offset_seconds`.
int64_t offset_seconds = 0;
bool host_can_tell = true;

bool shifted_utc(int64_t seconds, ClockReading* local) {
  using namespace std::chrono;
  if (!host_can_tell) return false;
  sys_seconds moment{std::chrono::seconds(seconds + offset_seconds)};
  sys_days day = floor<days>(moment);
  year_month_day date{day};
  hh_mm_ss<std::chrono::seconds> time{moment - day};
  local->year = static_cast<uint16_t>(static_cast<int>(date.year()));
  local->month = static_cast<uint8_t>(static_cast<unsigned>(date.month()));
  local->day = static_cast<uint8_t>(static_cast<unsigned>(date.day()));
  local->hour = static_cast<uint8_t>(time.hours().count());
  local->minute = static_cast<uint8_t>(time.minutes().count());
  local->second = static_cast<uint8_t>(time.seconds().count());
  local->hundredths = 99;  // a host may give more than the second
  return true;
}

struct Case {
  const char* value;
  int64_t offset;  // of local time from UTC, in seconds
  ClockSetting setting;
  const char* reading;  // "YYYY-MM-DD HH:MM:SS" when fixed
};

std::string text_of(const ClockReading& r) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%02u", r.year, r.month, r.day, r.hour, r.minute,
                r.second, r.hundredths);
  return text;
}

TEST(SourceDateEpoch, DigitsGiveTheirMomentInLocalTimeWithinWhatDosHolds) {
  const Case cases[] = {
      {nullptr, 0, ClockSetting::real, nullptr},
      {"", 0, ClockSetting::real, nullptr},
      {"946684800", 0, ClockSetting::fixed, "2000-01-01 00:00:00.00"},
      {"946684800", -5 * 3600, ClockSetting::fixed, "1999-12-31 19:00:00.00"},
      {"0946684800", 0, ClockSetting::fixed, "2000-01-01 00:00:00.00"},
      {"1234567891", 0, ClockSetting::fixed, "2009-02-13 23:31:31.00"},
      // The first and the last second that DOS's clock holds, in local time.
      {"315532800", 0, ClockSetting::fixed, "1980-01-01 00:00:00.00"},
      {"315532799", 0, ClockSetting::refused, nullptr},
      {"315532799", 3600, ClockSetting::fixed, "1980-01-01 00:59:59.00"},
      {"315532800", -3600, ClockSetting::refused, nullptr},
      {"4354819199", 0, ClockSetting::fixed, "2107-12-31 23:59:59.00"},
      {"4354819200", 0, ClockSetting::refused, nullptr},
      {"4354815600", 3600, ClockSetting::refused, nullptr},
      {"0", 0, ClockSetting::refused, nullptr},
      // Only digits are a count.
      {"+946684800", 0, ClockSetting::refused, nullptr},
      {"-1", 0, ClockSetting::refused, nullptr},
      {" 946684800", 0, ClockSetting::refused, nullptr},
      {"946684800 ", 0, ClockSetting::refused, nullptr},
      {"946684800\n", 0, ClockSetting::refused, nullptr},
      {"9.5e8", 0, ClockSetting::refused, nullptr},
      {"0x38640900", 0, ClockSetting::refused, nullptr},
      {"yesterday", 0, ClockSetting::refused, nullptr},
      // A count too large for any host's time units is no moment DOS holds.
      {"99999999999999999999999999999999", 0, ClockSetting::refused, nullptr},
      {"18446744073709551617", 0, ClockSetting::refused, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
    offset_seconds = c.offset;
    ClockReading reading;
    ClockSetting setting = clock_setting(c.value, shifted_utc, &reading);
    EXPECT_EQ(setting, c.setting);
    if (c.setting == ClockSetting::fixed && setting == ClockSetting::fixed) {
      EXPECT_EQ(text_of(reading), c.reading);
    }
  }
  offset_seconds = 0;
}

TEST(SourceDateEpoch, AMomentTheHostCannotTellIsRefused) {
  host_can_tell = false;
  ClockReading reading;
  EXPECT_EQ(clock_setting("946684800", shifted_utc, &reading), ClockSetting::refused);
  host_can_tell = true;
}

TEST(StartupLine, ShowsTheValueAsADosNameIsShown) {
  EXPECT_EQ(startup_line(refused_clock_subject, "yesterday", refused_clock_reason, '\0'),
            "\r\nError:  SOURCE_DATE_EPOCH: yesterday: not a valid time\r\n");
  // An escape sequence that would retitle the terminal, a bell, a line end,
  // DEL and a character that the code page lacks.
  EXPECT_EQ(startup_line("Drive A: ", "\x1B]0;owned\a", ": No such file or directory", '\0'),
            "\r\nError:  Drive A: _]0;owned_: No such file or directory\r\n");
  EXPECT_EQ(startup_line("Drive B: ", std::string("a\r\nb\x7F" "c\0d\t", 9), ": x", '\0'),
            "\r\nError:  Drive B: a__b_c_d_: x\r\n");
  // Code page characters pass, unless the host cannot convert them.
  EXPECT_EQ(startup_line("Drive D: ", "\x81" "ber.img", ": x", '\0'), "\r\nError:  Drive D: \x81" "ber.img: x\r\n");
  EXPECT_EQ(startup_line("Drive D: ", "\x81\x9B" "ber.img", ": x", '\0', false), "\r\nError:  Drive D: __ber.img: x\r\n");
  EXPECT_EQ(startup_line("Code page ", "1252?", ": not supported", '?'), "\r\nError:  Code page 1252_: not supported\r\n");
}

}  // namespace

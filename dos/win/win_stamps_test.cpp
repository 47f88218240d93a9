/*
 * Checks the conversions between FILETIME and DOS stamps in the time zone of the machine that runs
 * the tests. Expected moments are built from local times by Windows itself, so they are not tied
 * to one zone. Results are compared as stamps where the packing matters and as ticks where a lost
 * fraction or a wrong hour must show. The two daylight-saving tests search 2021 for the hour they
 * need and are skipped where the zone has no such change.
 */
#include "dos/win/win_stamps.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

int64_t ticks_of(FILETIME time) {
  return static_cast<int64_t>(static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime);
}

// The moment of a local time, with `extra_ticks` below the second.
FILETIME local_moment(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second, int64_t extra_ticks = 0) {
  // The milliseconds stay 0, so extra_ticks alone makes up the part below the second.
  SYSTEMTIME local{};
  local.wYear = year;
  local.wMonth = month;
  local.wDay = day;
  local.wHour = hour;
  local.wMinute = minute;
  local.wSecond = second;
  SYSTEMTIME universal;
  FILETIME time;
  // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
  EXPECT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &local, &universal));
  EXPECT_TRUE(SystemTimeToFileTime(&universal, &time));
  int64_t ticks = ticks_of(time) + extra_ticks;
  time.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xFFFFFFFF);
  time.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  return time;
}

// A packed date holds the years since 1980 from bit 9, the month from bit 5 and the day below: 18,
// 6 and 1 give 24C1h.
constexpr DosDate date_1998_06_01 = (1998 - 1980) << 9 | 6 << 5 | 1;
// A packed time holds the hour from bit 11, the minute from bit 5 and half the seconds below:
// 12:00:00 gives 6000h.
constexpr DosTime time_12_00_00 = 12 << 11;

// Second 7 is stored as 7 / 2 = 3, which reads as 6. The fraction just below a full second shows
// that nothing is rounded up to 8.
TEST(WindowsStamps, ReadInLocalTimeSecondsRoundedDownToEven) {
  DosStamp stamp = dos_stamp_from_filetime(local_moment(1998, 3, 15, 9, 5, 7, 9'999'999));
  EXPECT_EQ(stamp.date, (1998 - 1980) << 9 | 3 << 5 | 15);
  EXPECT_EQ(stamp.time, 9 << 11 | 5 << 5 | 3);
}

// The time of day must be clamped along with the date: neither 10:00 nor 7:00 may survive beside a
// clamped date.
TEST(WindowsStamps, ClampToTheDosRange) {
  DosStamp early = dos_stamp_from_filetime(local_moment(1975, 5, 1, 10, 0, 0));
  EXPECT_EQ(early.date, earliest_dos_stamp.date);
  EXPECT_EQ(early.time, earliest_dos_stamp.time);
  DosStamp late = dos_stamp_from_filetime(local_moment(2110, 1, 1, 7, 0, 0));
  EXPECT_EQ(late.date, latest_dos_stamp.date);
  EXPECT_EQ(late.time, latest_dos_stamp.time);
}

// The found time differs in both date and time, so nothing of it is kept. The low bits 29 stand
// for 58 seconds, and the moment written must be 12:31:58 to the tick.
TEST(WindowsStamps, AWrittenStampReadsBackAsWritten) {
  FILETIME found = local_moment(2001, 1, 1, 0, 0, 0);
  FILETIME written;
  ASSERT_EQ(filetime_for_stamp({date_1998_06_01, time_12_00_00 | 31 << 5 | 29}, found, &written), 0);
  DosStamp back = dos_stamp_from_filetime(written);
  EXPECT_EQ(back.date, date_1998_06_01);
  EXPECT_EQ(back.time, time_12_00_00 | 31 << 5 | 29);
  EXPECT_EQ(ticks_of(written), ticks_of(local_moment(1998, 6, 1, 12, 31, 58)));
}

TEST(WindowsStamps, PartsNotAskedForKeepTheFilesOwnValue) {
  // A flag that is set replaces that half of the stamp by 6-01-1998 or 12:00:00; the other half is
  // written back just as the file reads.
  struct Case {
    const char* what;
    FILETIME found;
    bool new_date;
    bool new_time;
    FILETIME expected;
  };
  const Case cases[] = {
      {"a new date keeps an odd second and its fraction", local_moment(2001, 2, 3, 4, 5, 7, 1234567), true, false,
       local_moment(1998, 6, 1, 4, 5, 7, 1234567)},
      {"a new time keeps a date before 1980", local_moment(1975, 5, 1, 10, 0, 0), false, true,
       local_moment(1975, 5, 1, 12, 0, 0)},
      {"a new date on a clamped stamp of 2110 keeps its time of day", local_moment(2110, 1, 1, 7, 0, 0), true, false,
       local_moment(1998, 6, 1, 7, 0, 0)},
      {"both written back as found leave the time to the tick", local_moment(2001, 2, 3, 4, 5, 7, 1234567), false,
       false, local_moment(2001, 2, 3, 4, 5, 7, 1234567)},
  };
  for (const Case& c : cases) {
    DosStamp found_stamp = dos_stamp_from_filetime(c.found);
    // In the 1975 row the wanted date is the clamped 1-01-1980 that the file reads as, yet the
    // file must stay in 1975.
    DosStamp wanted{c.new_date ? date_1998_06_01 : found_stamp.date, c.new_time ? time_12_00_00 : found_stamp.time};
    FILETIME written;
    // A failure ends the test here, since `written` would hold no value to compare.
    ASSERT_EQ(filetime_for_stamp(wanted, c.found, &written), 0) << c.what;
    // Compared in ticks, because a stamp would hide a lost odd second or fraction.
    EXPECT_EQ(ticks_of(written), ticks_of(c.expected)) << c.what;
  }
}

// Each row spoils one field and leaves the others valid, so a refusal points to that field.
TEST(WindowsStamps, PackedValuesThatNameNoTimeAreInvalidData) {
  FILETIME found = local_moment(2001, 1, 1, 0, 0, 0);
  const DosStamp invalid[] = {
      {(1998 - 1980) << 9 | 13 << 5 | 1, time_12_00_00},  // month 13
      {(1998 - 1980) << 9 | 0 << 5 | 1, time_12_00_00},   // month 0
      {(1998 - 1980) << 9 | 2 << 5 | 30, time_12_00_00},  // 2-30
      {(1998 - 1980) << 9 | 6 << 5 | 0, time_12_00_00},   // day 0
      {date_1998_06_01, 24 << 11},                        // hour 24
      {date_1998_06_01, 12 << 11 | 60 << 5},              // minute 60
      {date_1998_06_01, 12 << 11 | 30},                   // second 60
  };
  for (const DosStamp& stamp : invalid) {
    FILETIME written{};
    EXPECT_EQ(filetime_for_stamp(stamp, found, &written), dos_error::invalid_data)
        << std::hex << stamp.date << " " << stamp.time;
  }
}

// The hour lost when daylight saving time begins, where the zone has one.
TEST(WindowsStamps, ALocalTimeTheClockSkipsIsInvalidData) {
  TIME_ZONE_INFORMATION zone;
  // A transition month of 0 means that the zone has no change dates, and a bias of 0 that its
  // clock would not move.
  if (GetTimeZoneInformation(&zone) == TIME_ZONE_ID_UNKNOWN || zone.DaylightDate.wMonth == 0 ||
      zone.DaylightBias == 0) {
    GTEST_SKIP() << "the time zone of this machine has no daylight saving time";
  }
  // Find the skipped hour in 2021 by walking the local clock.
  FILETIME found = local_moment(2021, 1, 1, 0, 0, 0);
  bool skipped_seen = false;
  // Day 0 is 1-01-2021. Adding whole days in ticks and converting back gives the calendar date
  // without a table of month lengths.
  for (int day = 0; day < 366 && !skipped_seen; ++day) {
    SYSTEMTIME start{};
    start.wYear = 2021;
    start.wMonth = 1;
    start.wDay = 1;
    FILETIME base;
    SystemTimeToFileTime(&start, &base);
    int64_t ticks = ticks_of(base) + int64_t{day} * 86400 * 10'000'000;
    FILETIME day_time{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME date;
    FileTimeToSystemTime(&day_time, &date);
    // The stamp names half past the hour, so a gap from 2:00 to 3:00 is met at 2:30.
    for (WORD hour = 0; hour < 24; ++hour) {
      DosStamp stamp{static_cast<DosDate>((date.wYear - 1980) << 9 | date.wMonth << 5 | date.wDay),
                     static_cast<DosTime>(hour << 11 | 30 << 5)};
      FILETIME written;
      // The date and time are real ones, so this error can only mean a local time that the clock
      // skips.
      if (filetime_for_stamp(stamp, found, &written) == dos_error::invalid_data) {
        skipped_seen = true;
        break;
      }
      // A time that was accepted must read back unchanged, which covers the ordinary hours on the
      // way to the gap.
      DosStamp back = dos_stamp_from_filetime(written);
      EXPECT_EQ(back.time, stamp.time) << date.wMonth << "-" << date.wDay << " " << hour;
    }
  }
  // Without this check the test would pass even if no time had been refused.
  EXPECT_TRUE(skipped_seen) << "no skipped hour found in 2021";
}

}  // namespace

namespace {

// The hour repeated when daylight saving time ends, where the zone has one.
TEST(WindowsStamps, ALocalTimeThatOccursTwiceIsItsFirstOccurrence) {
  TIME_ZONE_INFORMATION zone;
  // StandardDate is the change back to standard time, the one that repeats an hour.
  if (GetTimeZoneInformation(&zone) == TIME_ZONE_ID_UNKNOWN || zone.StandardDate.wMonth == 0 ||
      zone.DaylightBias == 0) {
    GTEST_SKIP() << "the time zone of this machine has no daylight saving time";
  }
  // Walk 2021 hour by hour in UTC until two instants an hour apart read as
  // the same local time.
  SYSTEMTIME start{2021, 1, 0, 1, 0, 30, 0, 0};
  FILETIME base;
  SystemTimeToFileTime(&start, &base);
  const int64_t hour = int64_t{3600} * 10'000'000;
  for (int64_t step = 0; step < 366 * 24; ++step) {
    // `first` is the earlier moment of the pair and `first + hour` the later one. The walk starts
    // at 0:30 UTC, so the moments have no seconds or fraction that a stamp would lose.
    int64_t first = ticks_of(base) + step * hour;
    FILETIME a{static_cast<DWORD>(first & 0xFFFFFFFF), static_cast<DWORD>(first >> 32)};
    FILETIME b{static_cast<DWORD>((first + hour) & 0xFFFFFFFF), static_cast<DWORD>((first + hour) >> 32)};
    DosStamp stamp_a = dos_stamp_from_filetime(a);
    DosStamp stamp_b = dos_stamp_from_filetime(b);
    // Equal stamps for moments an hour apart mean that the local clock went back an hour between
    // them.
    if (stamp_a.date != stamp_b.date || stamp_a.time != stamp_b.time) continue;
    FILETIME found = local_moment(2001, 1, 1, 0, 0, 0);
    FILETIME written;
    ASSERT_EQ(filetime_for_stamp(stamp_a, found, &written), 0);
    // The later moment reads as the same stamp, so only the ticks show which of the two was
    // chosen.
    EXPECT_EQ(ticks_of(written), first);
    return;
  }
  // Reached only when no pair matched, since the first match returns from the test.
  ADD_FAILURE() << "no repeated hour found in 2021";
}

}  // namespace

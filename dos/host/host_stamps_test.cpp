#include "dos/host/host_stamps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <string>

namespace {

// Sets TZ for one test and puts the old zone back afterwards.
class ZoneTest : public ::testing::Test {
 protected:
  void use_zone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
  void SetUp() override {
    const char* old = std::getenv("TZ");
    had_zone_ = old != nullptr;
    if (had_zone_) old_zone_ = old;
    use_zone("UTC0");
  }
  void TearDown() override {
    if (had_zone_) {
      setenv("TZ", old_zone_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_zone_ = false;
  std::string old_zone_;
};

constexpr DosDate date_of(int year, int month, int day) {
  return static_cast<DosDate>((year - 1980) << 9 | month << 5 | day);
}
constexpr DosTime time_of(int hour, int minute, int second) {
  return static_cast<DosTime>(hour << 11 | minute << 5 | second / 2);
}

TEST_F(ZoneTest, ModificationTimeReadsAsLocalStamp) {
  struct Case {
    time_t seconds;
    DosDate date;
    DosTime time;
  };
  const Case cases[] = {
      {315532800, date_of(1980, 1, 1), time_of(0, 0, 0)},           // the first DOS moment
      {315532799, date_of(1980, 1, 1), time_of(0, 0, 0)},           // before it: clamped
      {0, date_of(1980, 1, 1), time_of(0, 0, 0)},
      {-86400LL * 365 * 500, date_of(1980, 1, 1), time_of(0, 0, 0)},
      {889952701, date_of(1998, 3, 15), time_of(9, 5, 0)},          // 9:05:01 rounds down
      {951782400, date_of(2000, 2, 29), time_of(0, 0, 0)},
      {4354819198, date_of(2107, 12, 31), time_of(23, 59, 58)},     // the last DOS moment
      {4354819199, date_of(2107, 12, 31), time_of(23, 59, 58)},
      {4354819200, date_of(2107, 12, 31), time_of(23, 59, 58)},     // after it: clamped
      {86400LL * 365 * 100000, date_of(2107, 12, 31), time_of(23, 59, 58)},
  };
  for (const Case& c : cases) {
    DosStamp stamp = dos_stamp_from_time(c.seconds);
    EXPECT_EQ(stamp.date, c.date) << c.seconds;
    EXPECT_EQ(stamp.time, c.time) << c.seconds;
  }
}

TEST_F(ZoneTest, LocalZoneDecides) {
  use_zone("XYZ-2");  // two hours east of UTC
  DosStamp stamp = dos_stamp_from_time(889952701);
  EXPECT_EQ(stamp.date, date_of(1998, 3, 15));
  EXPECT_EQ(stamp.time, time_of(11, 5, 0));
  time_t seconds = 0;
  ASSERT_TRUE(time_from_dos_stamp(stamp, &seconds));
  EXPECT_EQ(seconds, 889952700);
}

TEST_F(ZoneTest, SummerTimeOfTheZoneApplies) {
  use_zone("CET-1CEST,M3.5.0,M10.5.0/3");
  struct Case {
    DosStamp stamp;
    time_t seconds;
  };
  const Case cases[] = {
      {{date_of(1998, 1, 15), time_of(12, 0, 0)}, 884862000},   // winter: UTC+1
      {{date_of(1998, 7, 15), time_of(12, 0, 0)}, 900496800},   // summer: UTC+2
      {{date_of(2024, 3, 31), time_of(1, 59, 58)}, 1711846798},  // just before the clock jumps
      {{date_of(2024, 3, 31), time_of(3, 0, 0)}, 1711846800},    // just after
  };
  for (const Case& c : cases) {
    time_t seconds = 0;
    ASSERT_TRUE(time_from_dos_stamp(c.stamp, &seconds));
    EXPECT_EQ(seconds, c.seconds);
    DosStamp back = dos_stamp_from_time(seconds);
    EXPECT_EQ(back.date, c.stamp.date);
    EXPECT_EQ(back.time, c.stamp.time);
  }
  // 2:30 on that day never happened there: no moment has that local time.
  time_t skipped = 12345;
  EXPECT_FALSE(time_from_dos_stamp({date_of(2024, 3, 31), time_of(2, 30, 0)}, &skipped));
  EXPECT_EQ(skipped, 12345);
  // 2:30 when summer time ends happens twice: the first is taken.
  time_t repeated = 0;
  ASSERT_TRUE(time_from_dos_stamp({date_of(2024, 10, 27), time_of(2, 30, 0)}, &repeated));
  EXPECT_EQ(repeated, 1729989000);  // 00:30 UTC, still summer time
}

TEST_F(ZoneTest, RealStampsGiveTheirMoment) {
  struct Case {
    DosDate date;
    DosTime time;
    time_t seconds;
  };
  const Case cases[] = {
      {date_of(1980, 1, 1), time_of(0, 0, 0), 315532800},
      {date_of(1998, 3, 15), time_of(9, 5, 0), 889952700},
      {date_of(2000, 2, 29), time_of(23, 59, 58), 951868798},
      {date_of(2107, 12, 31), time_of(23, 59, 58), 4354819198},
  };
  for (const Case& c : cases) {
    time_t seconds = 0;
    ASSERT_TRUE(time_from_dos_stamp({c.date, c.time}, &seconds)) << c.seconds;
    EXPECT_EQ(seconds, c.seconds);
  }
}

TEST_F(ZoneTest, PackedValuesThatAreNoRealStamp) {
  const DosStamp cases[] = {
      {date_of(1998, 0, 1), 0},                                      // month 0
      {date_of(1998, 13, 1), 0},  {date_of(1998, 15, 1), 0},
      {date_of(1998, 1, 0), 0},                                      // day 0
      {date_of(1998, 4, 31), 0},  {date_of(1999, 2, 29), 0},         // past the month's end
      {date_of(2100, 2, 29), 0},                                     // 2100 is no leap year
      {date_of(1998, 1, 1), time_of(24, 0, 0)}, {date_of(1998, 1, 1), time_of(31, 0, 0)},
      {date_of(1998, 1, 1), time_of(0, 60, 0)}, {date_of(1998, 1, 1), time_of(0, 63, 0)},
      {date_of(1998, 1, 1), 30}, {date_of(1998, 1, 1), 31},          // seconds 60 and 62
  };
  for (const DosStamp& stamp : cases) {
    time_t seconds = 12345;
    EXPECT_FALSE(time_from_dos_stamp(stamp, &seconds)) << stamp.date << " " << stamp.time;
    EXPECT_EQ(seconds, 12345);
  }
}

// Every file of a run asks for the same conversions again and again, which
// are remembered: a remembered one must read as a fresh one would, in
// whatever order they come, on both sides of a change of offset.
TEST_F(ZoneTest, RepeatedConversionsAcrossSummerTimeChanges) {
  use_zone("America/New_York");
  struct Case {
    time_t seconds;
    DosStamp stamp;
  };
  const Case cases[] = {
      {1710053999, {date_of(2024, 3, 10), time_of(1, 59, 58)}},   // 1:59:59 EST
      {1710054000, {date_of(2024, 3, 10), time_of(3, 0, 0)}},     // an hour later by the clock
      {1730611800, {date_of(2024, 11, 3), time_of(1, 30, 0)}},    // 1:30 EDT
      {1730615400, {date_of(2024, 11, 3), time_of(1, 30, 0)}},    // 1:30 EST, an hour later
      {1730613599, {date_of(2024, 11, 3), time_of(1, 59, 58)}},   // 1:59:59 EDT
      {1730613600, {date_of(2024, 11, 3), time_of(1, 0, 0)}},     // back to 1:00 EST
  };
  auto check = [](const Case& c) {
    DosStamp stamp = dos_stamp_from_time(c.seconds);
    EXPECT_EQ(stamp.date, c.stamp.date) << c.seconds;
    EXPECT_EQ(stamp.time, c.stamp.time) << c.seconds;
  };
  for (const Case& c : cases) {
    check(c);
    check(c);
  }
  for (size_t i = 0; i + 1 < std::size(cases); ++i) {
    check(cases[i + 1]);
    check(cases[i]);
    check(cases[i + 1]);
  }
  for (size_t i = std::size(cases); i-- > 0;) check(cases[i]);

  struct Moment {
    DosStamp stamp;
    bool exists;
    time_t seconds;
  };
  const Moment moments[] = {
      {{date_of(2024, 11, 3), time_of(1, 30, 0)}, true, 1730611800},  // the first of the two
      {{date_of(2024, 3, 10), time_of(2, 30, 0)}, false, 0},          // skipped
      {{date_of(2024, 3, 10), time_of(3, 0, 0)}, true, 1710054000},
      {{date_of(2024, 3, 10), time_of(1, 59, 58)}, true, 1710053998},
  };
  for (int round = 0; round < 2; ++round) {
    for (const Moment& m : moments) {
      for (int again = 0; again < 2; ++again) {
        time_t seconds = 12345;
        EXPECT_EQ(time_from_dos_stamp(m.stamp, &seconds), m.exists) << m.stamp.date << " " << m.stamp.time;
        EXPECT_EQ(seconds, m.exists ? m.seconds : 12345);
      }
    }
  }
}

// The zone may be changed between conversions (tests do): what was
// remembered under one zone is not read under another.
TEST_F(ZoneTest, ConversionsFollowAChangeOfZone) {
  struct Case {
    const char* zone;
    DosTime time_read;     // of 889952701, 9:05:01 UTC on 3-15-1998
    time_t moment_of_905;  // of 9:05:00 local on that day
  };
  const Case cases[] = {
      {"UTC0", time_of(9, 5, 0), 889952700},
      {"XYZ-2", time_of(11, 5, 0), 889945500},
      {"America/New_York", time_of(4, 5, 0), 889970700},  // EST: summer time began on 4-05
      {"XYZ-2", time_of(11, 5, 0), 889945500},
      {"UTC0", time_of(9, 5, 0), 889952700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    use_zone(c.zone);
    for (int again = 0; again < 2; ++again) {
      DosStamp stamp = dos_stamp_from_time(889952701);
      EXPECT_EQ(stamp.date, date_of(1998, 3, 15));
      EXPECT_EQ(stamp.time, c.time_read);
      time_t seconds = 0;
      ASSERT_TRUE(time_from_dos_stamp({date_of(1998, 3, 15), time_of(9, 5, 0)}, &seconds));
      EXPECT_EQ(seconds, c.moment_of_905);
    }
  }
}

// The steps of one stamped file in order: its time read by the search, the
// new modification time, and that time read back for the listing.  The file
// keeps its own date or time of day where the stamp names the one it has,
// its time of day to the second and nanosecond.
TEST_F(ZoneTest, ModificationTimeKeepsWhatTheStampRepeats) {
  struct Case {
    timespec found;
    DosStamp stamp;
    timespec written;
    DosStamp read_back;
  };
  constexpr timespec morning = {889952701, 500000000};  // 3-15-1998 9:05:01.5
  constexpr timespec before_1980 = {157802400, 0};      // 1-01-1975 10:00:00
  const Case cases[] = {
      {morning, {date_of(1998, 6, 1), time_of(12, 0, 0)}, {896702400, 0}, {date_of(1998, 6, 1), time_of(12, 0, 0)}},
      {morning, {date_of(1998, 6, 1), time_of(9, 5, 0)}, {896691901, 500000000},
       {date_of(1998, 6, 1), time_of(9, 5, 0)}},
      {morning, {date_of(1998, 3, 15), time_of(12, 0, 0)}, {889963200, 0}, {date_of(1998, 3, 15), time_of(12, 0, 0)}},
      {morning, {date_of(1998, 3, 15), time_of(9, 5, 0)}, morning, {date_of(1998, 3, 15), time_of(9, 5, 0)}},
      // A time before 1980 reads as the first DOS moment: the date it shows
      // keeps the file's own date, which reads as that again.
      {before_1980, {date_of(1980, 1, 1), time_of(12, 0, 0)}, {157809600, 0}, earliest_dos_stamp},
      {before_1980, earliest_dos_stamp, before_1980, earliest_dos_stamp},
  };
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.found.tv_sec << " " << c.stamp.date << " " << c.stamp.time);
      dos_stamp_from_time(c.found.tv_sec);
      timespec written{};
      ASSERT_TRUE(modification_time_for(c.stamp, c.found, &written));
      EXPECT_EQ(written.tv_sec, c.written.tv_sec);
      EXPECT_EQ(written.tv_nsec, c.written.tv_nsec);
      DosStamp back = dos_stamp_from_time(written.tv_sec);
      EXPECT_EQ(back.date, c.read_back.date);
      EXPECT_EQ(back.time, c.read_back.time);
    }
  }
}

}  // namespace

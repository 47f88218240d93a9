#include "dos/host/host_stamps.h"

#include <gtest/gtest.h>

#include <cstdlib>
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

}  // namespace

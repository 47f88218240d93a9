// The user's /D and /T values after the scan: their order, checks and
// packing, seen in the stamps put on a scripted file; the conflicts with /C;
// the midnight rule of old DOS versions.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

#include "dos/scripted/scripted_machine.h"
#include "run/run_state.h"
#include "stamps/stamps.h"

namespace {

// Runs the whole program on a scripted machine for each case and judges it by the exit code, the
// two output texts, the recorded DOS calls and the stamps left on A.TXT. OneFileRun does the run
// in its constructor, so a finished object already holds the result. The tables pair switches with
// an Outcome; expect_cases makes a run for each row and expect_outcome compares it. The last two
// tests build their runs themselves, because they vary the DOS version or the clock.
constexpr const char* file_path = "C:\\A.TXT";
constexpr DosDate found_date = pack_date(10, 7, 4);  // 4 July 1990
constexpr DosTime found_time = pack_time(8, 9, 10);
constexpr const char* template_path = "C:\\T.TXT";
constexpr DosDate template_date = pack_date(33, 3, 3);
constexpr DosTime template_time = pack_time(3, 33, 32);
// The scripted clock: 22 December 2026, 10:30:44.
constexpr DosDate scripted_today = pack_date(2026 - 1980, 12, 22);
constexpr uint16_t this_year_offset = 2026 - 1980;

const std::string date_error = "\r\nError:  Illegal value in user date!  ";
const std::string time_error = "\r\nError:  Illegal value in user time!  ";

// date_format decides in which order the typed values are read; the separator shows when a refused
// date is printed.
CountryInfo country_of(uint16_t date_format, char date_separator) {
  CountryInfo country = ScriptedMachine::us_country();
  country.date_format = date_format;
  country.date_separator[0] = date_separator;
  return country;
}

// A run on a drive that holds A.TXT, and T.TXT for /C; the command names A.TXT
// so that only that file is changed.
struct OneFileRun {
  ScriptedMachine machine;
  int exit_code = -1;

  // prepare runs after the version is set and before the country is, so it may replace the
  // version, but a country it sets is overwritten. The default version 0x0710 is DOS 7.10, major
  // number in the high byte, which is past the midnight rule.
  OneFileRun(const std::string& switches, uint16_t dos_version = 0x0710,
             CountryInfo country = ScriptedMachine::us_country(),
             const std::function<void(ScriptedMachine&)>& prepare = {}) {
    machine.version = dos_version;
    if (prepare) prepare(machine);
    machine.country = country;
    machine.add(file_path, attr_archive, found_date, found_time);
    machine.add(template_path, attr_archive, template_date, template_time);
    machine.command_tail = "A.TXT " + switches + "\r";
    exit_code = run_scripted_program(machine);
  }
  DosDate date() { return machine.entry(file_path)->date; }
  DosTime time() { return machine.entry(file_path)->time; }
};

// What a case expects: the stamps on the file, or the message of a refusal.
struct Outcome {
  std::optional<DosDate> date;  // nullopt: the date as found
  std::optional<DosTime> time;
  std::string error;            // not empty: the run is refused with this on the error stream
};

// A stamp left as nullopt must stay as found, so stamps(june_15(2000)) also checks that /D leaves
// the time alone.
Outcome stamps(std::optional<DosDate> date, std::optional<DosTime> time = std::nullopt) {
  return Outcome{date, time, ""};
}
Outcome refused(std::string message) { return Outcome{std::nullopt, std::nullopt, std::move(message)}; }
Outcome date_field(const std::string& label_and_value) { return refused(date_error + label_and_value + "\r\n"); }
Outcome time_field(const std::string& label_and_value) { return refused(time_error + label_and_value + "\r\n"); }

struct Case {
  std::string switches;
  Outcome expected;
};

void expect_outcome(OneFileRun& run, const Outcome& expected) {
  if (!expected.error.empty()) {
    EXPECT_EQ(run.exit_code, 16);
    EXPECT_EQ(run.machine.err, expected.error);
    EXPECT_EQ(run.machine.out, "");
    EXPECT_EQ(run.machine.count_calls(DosCall::set_file_date_time), 0);
    EXPECT_EQ(run.date(), found_date);
    EXPECT_EQ(run.time(), found_time);
    return;
  }
  ASSERT_EQ(run.exit_code, 0) << run.machine.err;
  EXPECT_EQ(run.machine.err, "");
  // One call sets date and time together, so the count is 1 even when only one of them changes. A
  // stamped template would make it 2.
  EXPECT_EQ(run.machine.count_calls(DosCall::set_file_date_time), 1);
  EXPECT_EQ(run.date(), expected.date.value_or(found_date)) << std::hex << run.date();
  EXPECT_EQ(run.time(), expected.time.value_or(found_time)) << std::hex << run.time();
}

void expect_cases(std::initializer_list<Case> cases, uint16_t dos_version = 0x0710,
                  CountryInfo country = ScriptedMachine::us_country()) {
  for (const Case& c : cases) {
    SCOPED_TRACE("switches: " + c.switches);
    OneFileRun run(c.switches, dos_version, country);
    expect_outcome(run, c.expected);
  }
}

// Stores the distance from 1980: 2026 gives 46, and 2107 gives 127, the most that the seven year
// bits hold. The year must not be below 1980.
DosDate june_15(uint16_t year) { return pack_date(static_cast<uint16_t>(year - 1980), 6, 15); }

// Years 0 to 79 count from 2000 and 80 to 99 from 1900, so 79 is 2079 and 80 is 1980. From 100 up
// the number is the year itself, which is why 100 is refused. A missing year comes from the clock.
// /W raises only the upper limit, from 2099 to 2107, and may stand before or after /D.
TEST(UserDateTest, YearWindow) {
  expect_cases({
      {"/D:6-15", stamps(june_15(2026))},
      {"/D:6-15-0", stamps(june_15(2000))},
      {"/D:6-15-00", stamps(june_15(2000))},
      {"/D:6-15-79", stamps(june_15(2079))},
      {"/D:6-15-80", stamps(june_15(1980))},
      {"/D:6-15-99", stamps(june_15(1999))},
      {"/D:6-15-100", date_field("Year = 100")},
      {"/D:6-15-1979", date_field("Year = 1979")},
      {"/D:6-15-1980", stamps(june_15(1980))},
      {"/D:6-15-2099", stamps(june_15(2099))},
      {"/D:6-15-2100", date_field("Year = 2100")},
      {"/D:6-15-2107", date_field("Year = 2107")},
      {"/D:6-15-2108", date_field("Year = 2108")},
      {"/D:6-15-65535", date_field("Year = 65535")},
      // With /W the window reaches the last year a stamp can hold.
      {"/D:6-15-0 /W", stamps(june_15(2000))},
      {"/D:6-15-79 /W", stamps(june_15(2079))},
      {"/D:6-15-80 /W", stamps(june_15(1980))},
      {"/D:6-15-99 /W", stamps(june_15(1999))},
      {"/W /D:6-15-100", date_field("Year = 100")},
      {"/D:6-15-1979 /W", date_field("Year = 1979")},
      {"/D:6-15-1980 /W", stamps(june_15(1980))},
      {"/D:6-15-2099 /W", stamps(june_15(2099))},
      {"/D:6-15-2100 /W", stamps(june_15(2100))},
      {"/D:6-15-2107 /W", stamps(june_15(2107))},
      {"/D:6-15-2108 /W", date_field("Year = 2108")},
  });
}

// The normal limits are 1 to 12 and 1 to 31. /W widens them to what the packed bits hold: four
// bits of month give 0 to 15, five bits of day 0 to 31, and a month of 16 would spill into the
// year. The values from 256 up must be checked before they are cut to a byte: 256 would become 0,
// a day that /W accepts.
TEST(UserDateTest, FieldLimits) {
  expect_cases({
      {"/D:1-1-2000", stamps(pack_date(20, 1, 1))},
      {"/D:12-31-2000", stamps(pack_date(20, 12, 31))},
      {"/D:0-1-2000", date_field("Month = 0")},
      {"/D:13-1-2000", date_field("Month = 13")},
      {"/D:13-1-97", date_field("Month = 13")},
      {"/D:1-0-2000", date_field("Day = 0")},
      {"/D:1-32-2000", date_field("Day = 32")},
      // With /W: anything the packed fields hold, and no calendar check.
      {"/D:0-1-2000 /W", stamps(pack_date(20, 0, 1))},
      {"/D:13-1-2000 /W", stamps(pack_date(20, 13, 1))},
      {"/D:15-1-2000 /W", stamps(pack_date(20, 15, 1))},
      {"/D:16-1-2000 /W", date_field("Month = 16")},
      {"/D:1-0-2000 /W", stamps(pack_date(20, 1, 0))},
      {"/D:1-32-2000 /W", date_field("Day = 32")},
      {"/D:2-30-2001 /W", stamps(pack_date(21, 2, 30))},
      {"/D:4-31-2000 /W", stamps(pack_date(20, 4, 31))},
      // 256 and more: refused even with /W, shown whole.
      {"/D:255-1-2000 /W", date_field("Month = 255")},
      {"/D:300-1-2000 /W", date_field("Month = 300")},
      {"/D:1-256-2000 /W", date_field("Day = 256")},
      {"/D:1-65535-2000 /W", date_field("Day = 65535")},
  });
}

// /W raises the limits from 23, 59 and 59 to 31, 63 and 63, the most that five bits of hour, six
// of minute and five of halved seconds hold. So 63 seconds are stored as 31 and read back as 62.
TEST(UserTimeTest, FieldLimits) {
  expect_cases({
      {"/T:23:59:59", stamps(std::nullopt, pack_time(23, 59, 58))},
      {"/T:10:30:45", stamps(std::nullopt, pack_time(10, 30, 44))},
      {"/T:10:30:44", stamps(std::nullopt, pack_time(10, 30, 44))},
      {"/T:1pm", stamps(std::nullopt, pack_time(13, 0, 0))},
      {"/T:24", time_field("Hour = 24")},
      {"/T:99", time_field("Hour = 99")},
      {"/T:23:60", time_field("Minute = 60")},
      {"/T:23:59:60", time_field("Second = 60")},
      {"/T:24 /W", stamps(std::nullopt, pack_time(24, 0, 0))},
      {"/T:31:63:63 /W", stamps(std::nullopt, pack_time(31, 63, 62))},
      {"/T:31:60:60 /W", stamps(std::nullopt, pack_time(31, 60, 60))},
      {"/T:32 /W", time_field("Hour = 32")},
      {"/T:0:64 /W", time_field("Minute = 64")},
      {"/T:0:0:64 /W", time_field("Second = 64")},
      {"/T:256 /W", time_field("Hour = 256")},
      {"/T:1:300 /W", time_field("Minute = 300")},
      {"/T:1:1:65535 /W", time_field("Second = 65535")},
  });
  // The halved second keeps nothing of an odd second.
  OneFileRun run("/T:10:30:45");
  // 45 is stored as 22, which reads back as 44.
  EXPECT_EQ(time_second(run.time()), 44);
}

// The length of the month is checked after a short or missing year is filled in, so the message
// shows 01 as 2001 and no year as 2026. A one-digit month is padded with a blank here, hence three
// blanks before 2-29-2001 but two before 11-31-1999. Offsets 0, 20 and 116 are the leap years
// 1980, 2000 and 2096.
TEST(UserDateTest, MonthLengths) {
  expect_cases({
      {"/D:2-29-2000", stamps(pack_date(20, 2, 29))},
      {"/D:2-29-2096", stamps(pack_date(116, 2, 29))},
      {"/D:2-29-1980", stamps(pack_date(0, 2, 29))},
      {"/D:2-28-2001", stamps(pack_date(21, 2, 28))},
      {"/D:2-29-2001", refused("\r\nError:  Illegal value in user date!   2-29-2001\r\n")},
      {"/D:2-29-01", refused("\r\nError:  Illegal value in user date!   2-29-2001\r\n")},
      {"/D:2-30-2000", refused("\r\nError:  Illegal value in user date!   2-30-2000\r\n")},
      {"/D:4-31", refused("\r\nError:  Illegal value in user date!   4-31-2026\r\n")},
      {"/D:11-31-99", refused("\r\nError:  Illegal value in user date!  11-31-1999\r\n")},
      {"/D:12-31-2026", stamps(pack_date(46, 12, 31))},
      // 2100 is no leap year, and only /W reaches it at all.
      {"/D:2-29-2100", date_field("Year = 2100")},
      {"/D:2-29-2100 /W", stamps(pack_date(120, 2, 29))},
      {"/D:2-28-2100 /W", stamps(pack_date(120, 2, 28))},
  });
  // The refused date is shown in the order and with the separator in use.
  expect_cases({{"/D:31.4.2024", refused("\r\nError:  Illegal value in user date!  31.04.2024\r\n")},
                {"/D:29.2.2001", refused("\r\nError:  Illegal value in user date!  29.02.2001\r\n")}},
               0x0710, country_of(1, '.'));
  // /F:J also orders the printed date, with the month zero-filled. Under /F:E the same numbers
  // read as day 2001, month 2, year 29, so the day fails its range check before the month's length
  // matters.
  expect_cases({{"/F:J /D:2001-2-29", refused("\r\nError:  Illegal value in user date!  2001-02-29\r\n")},
                {"/D:2001/2/29 /F:E", date_field("Day = 2001")}});
}

// Format 1 puts the day first, so the 13 in 1.13.97 lands on the month and is refused. A typed /F
// outranks the country's order, as the /F:U rows show.
TEST(UserDateTest, DateOrders) {
  const DosDate jan_13_1997 = pack_date(17, 1, 13);
  const DosDate dec_25 = pack_date(this_year_offset, 12, 25);
  expect_cases({
                   {"/D:13.1.97", stamps(jan_13_1997)},
                   {"/D:1.13.97", date_field("Month = 13")},
                   {"/D:25-12", stamps(dec_25)},
                   {"/F:U /D:12-25", stamps(dec_25)},
                   {"/D:12-25 /F:U", stamps(dec_25)},
               },
               0x0710, country_of(1, '.'));
  // Format 2 puts the year first, yet two values are still month and day. 1-13-97 reads as year
  // 2001, month 13, day 97, and the month is reported because it is checked first.
  expect_cases({
                   {"/D:97-1-13", stamps(jan_13_1997)},
                   {"/D:1-13", stamps(pack_date(this_year_offset, 1, 13))},
                   {"/D:2024-3-5", stamps(pack_date(44, 3, 5))},
                   {"/D:97-13-1", date_field("Month = 13")},
                   {"/D:1-13-97", date_field("Month = 13")},
               },
               0x0710, country_of(2, '-'));
  // Any other order value reads as month-day-year.
  expect_cases({{"/D:12-25-97", stamps(pack_date(17, 12, 25))}, {"/D:25-12-97", date_field("Month = 25")}},
               0x0710, country_of(9, '-'));
  // /F orders the values whether it stands before or after /D.
  expect_cases({
      {"/F:E /D:25-12", stamps(dec_25)},
      {"/D:25-12 /F:E", stamps(dec_25)},
      {"/F:E /D:13.1.97", stamps(jan_13_1997)},
      {"/D:13.1.97 /F:E", stamps(jan_13_1997)},
      {"/F:J /D:97-1-13", stamps(jan_13_1997)},
      {"/D:97-1-13 /F:J", stamps(jan_13_1997)},
      {"/F:J /D:1-13", stamps(pack_date(this_year_offset, 1, 13))},
      {"/D:25-12", date_field("Month = 25")},
  });
}

// A conflict depends on which stamps the switch copies: plain /C takes both, /CD the date, /CT the
// time. The order of the switches plays no part. When only one stamp is copied, the other may come
// from the user, as with /D alone, which gives the clock's date beside the template's time.
TEST(UserStampTest, CopyConflicts) {
  const std::string date_conflict = "\r\nError:  /D conflicts with /C date!\r\n";
  const std::string time_conflict = "\r\nError:  /T conflicts with /C time!\r\n";
  expect_cases({
      {"/D /C=T.TXT", refused(date_conflict)},
      {"/D:1-1-2000 /CD=T.TXT", refused(date_conflict)},
      {"/CD:T.TXT /D", refused(date_conflict)},
      {"/T /C=T.TXT", refused(time_conflict)},
      {"/T:10 /CT=T.TXT", refused(time_conflict)},
      // The date conflict first, and both before any value check.
      {"/T /D /C=T.TXT", refused(date_conflict)},
      {"/D:13-1-2000 /C=T.TXT", refused(date_conflict)},
      {"/T:99 /C=T.TXT", refused(time_conflict)},
      {"/D:13-1-2000 /T:99 /CT=T.TXT", refused(time_conflict)},
      // No conflict when the copy is of the other stamp.
      {"/D /CT=T.TXT", stamps(scripted_today, template_time)},
      {"/D:6-15-2001 /CT=T.TXT", stamps(june_15(2001), template_time)},
      {"/T:10 /CD=T.TXT", stamps(template_date, pack_time(10, 0, 0))},
      {"/C=T.TXT", stamps(template_date, template_time)},
      {"/CD=T.TXT", stamps(template_date)},
      {"/CT=T.TXT", stamps(std::nullopt, template_time)},
  });
}

// The error text is compared whole, so a second message would fail the row. 2-30-3000 reports the
// year, because the month's length is looked at only after the three fields have passed.
TEST(UserStampTest, FirstFailureOnly) {
  expect_cases({
      // Date fields before time fields, whatever the order on the line.
      {"/D:99-1-2000 /T:99", date_field("Month = 99")},
      {"/T:99 /D:99-1-2000", date_field("Month = 99")},
      {"/T:99 /D:2-30-2001", refused("\r\nError:  Illegal value in user date!   2-30-2001\r\n")},
      {"/T:99 /D:1-1-3000", date_field("Year = 3000")},
      // Month, day, year, then the month's length.
      {"/D:13-40-3000", date_field("Month = 13")},
      {"/D:1-40-3000", date_field("Day = 40")},
      {"/D:2-30-3000", date_field("Year = 3000")},
      // Hour, minute, second.
      {"/T:25:99:99", time_field("Hour = 25")},
      {"/T:1:99:99", time_field("Minute = 99")},
      {"/T:1:1:99", time_field("Second = 99")},
  });
}

// Below version 0x031F, which is DOS 3.31, a typed time that packs to 0 is stored as 1, two
// seconds past midnight. The packed value decides, so 0:00:01 is moved too, its odd second being
// lost in the halving. 0:00:02 and 0:00:03 pack to 1 by themselves and 0:00:04 to 2, so they stay.
// /W turns the rule off.
TEST(UserTimeTest, MidnightUnderOldDos) {
  struct MidnightCase {
    uint16_t dos_version;
    std::string switches;
    DosTime expected;
  };
  const MidnightCase cases[] = {
      {0x031E, "/T:0:00:00", 1},
      {0x031E, "/T:0:00:01", 1},
      {0x031E, "/T:12:00 AM", 1},
      {0x031E, "/T:0:00:02", 1},
      {0x031E, "/T:0:00:03", 1},
      {0x031E, "/T:0:00:04", 2},
      {0x0300, "/T:0", 1},
      {0x031E, "/T:0:00:00 /W", 0},
      {0x031E, "/W /T:0:00:01", 0},
      {0x031F, "/T:0:00:00", 0},
      {0x031F, "/T:0:00:01", 0},
      {0x0400, "/T:0", 0},
      {0x0710, "/T:12AM", 0},
  };
  for (const MidnightCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "DOS " << std::hex << c.dos_version << ": " << c.switches);
    OneFileRun run(c.switches, c.dos_version);
    ASSERT_EQ(run.exit_code, 0) << run.machine.err;
    EXPECT_EQ(run.time(), c.expected);
    EXPECT_EQ(run.date(), found_date);
  }
}

TEST(UserTimeTest, CurrentTimeAsTheClockGivesIt) {
  // The clock's time is packed as it is: not moved off midnight, and the odd
  // second and the hundredths dropped.
  struct ClockCase {
    uint8_t hour, minute, second, hundredths;
    DosTime expected;
  };
  // 0:00:01.99 gives 0 and not 1, and 23:59:59.99 stays at 58 seconds: nothing is rounded up into
  // the next step or the next day.
  const ClockCase cases[] = {
      {0, 0, 0, 0, 0},
      {0, 0, 1, 99, 0},
      {23, 59, 59, 99, pack_time(23, 59, 58)},
  };
  for (const ClockCase& c : cases) {
    // Under 3.30 a typed midnight would become 1, while the clock's must stay 0. The lambda runs
    // inside the constructor, so holding c by reference is enough.
    OneFileRun run("/T", 0x031E, ScriptedMachine::us_country(), [&c](ScriptedMachine& m) {
      m.hour = c.hour;
      m.minute = c.minute;
      m.second = c.second;
      m.hundredths = c.hundredths;
    });
    ASSERT_EQ(run.exit_code, 0) << run.machine.err;
    EXPECT_EQ(run.time(), c.expected);
  }
}

}  // namespace

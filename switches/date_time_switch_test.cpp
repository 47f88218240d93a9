// /D and /T: the forms they accept, the fields they record, where the scan
// goes on after them, their help screens and their repeat checks, run on the
// scripted DOS machine.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "dos/scripted/scripted_machine.h"
#include "run/command_line.h"
#include "run/run_state.h"
#include "run/test_support.h"
#include "stamps/stamps.h"

namespace {

using test_support::help_screen;
using test_support::recorded_tokens;
using test_support::scan_only;


// Typed out again here, not taken from date_help, so that a changed character in the screen makes
// the tests fail.
const std::string expected_date_help = help_screen({
    "REDAT /D  -- change date stamps",
    "",
    "/D        set files to today's date",
    "/D:date   set files to specific date",
    "",
    "Date stamps will NOT be changed unless you use /D or /C.  You can force",
    "a specific date format by using /F.",
});

const std::string expected_time_help = help_screen({
    "REDAT /T  -- change time stamps",
    "",
    "/T        set files to the current time",
    "/T:time   set files to a specific time",
    "",
    "You may use 12- or 24-hour format; minutes and seconds are optional, and",
    "you may use a colon, period, or comma as the time separator.  You may",
    "append an AM or PM suffix ONLY if the hour is between 1 and 12.  You may",
    "express midnight as 00:00 or 12:00 AM, but not as 24:00.",
    "",
    "Time stamps will NOT be changed unless you use /T or /C.",
});

// Follows the date help only; the time help ends without it.
const std::string us_date_line = "\r\nThe local date format is MM-DD-YYYY; you may omit the year.\r\n";

std::string repeated(char letter) {
  return std::string("\r\nError:  More than one switch /") + letter +
         " -- you must be trying to confuse me!\r\n";
}

// The scripted clock: 22 December 2026, 10:30:44.
constexpr DosDate scripted_today = pack_date(2026 - 1980, 12, 22);
// DOS time stamps count seconds in steps of two, so an even second survives packing unchanged.
constexpr DosTime scripted_now = pack_time(10, 30, 44);



// Holds what /D leaves in the run state, gathered in one value so that a single comparison covers
// the flags, the typed numbers and the packed date.
struct DateFields {
  bool set_date = false;
  bool explicit_date = false;
  bool year_given = false;
  uint16_t month = 0, day = 0, year = 0;
  // In the DOS layout this is year offset 0, month 1, day 1. It is the value expected for as long
  // as nothing has been packed into new_date.
  DosDate new_date = 0x0021;
  bool operator==(const DateFields&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print a mismatch. The stream
// keeps its number base, so it is set back to decimal after the hexadecimal date.
void PrintTo(const DateFields& f, std::ostream* os) {
  *os << "{set " << f.set_date << " explicit " << f.explicit_date << " year_given " << f.year_given << " "
      << f.month << "/" << f.day << "/" << f.year << " new_date " << std::hex << f.new_date << std::dec << "}";
}

struct TimeFields {
  bool set_time = false;
  bool explicit_time = false;
  uint16_t hour = 0, minute = 0, second = 0;
  DosTime new_time = 0;
  bool operator==(const TimeFields&) const = default;
};

void PrintTo(const TimeFields& f, std::ostream* os) {
  *os << "{set " << f.set_time << " explicit " << f.explicit_time << " " << f.hour << ":" << f.minute << ":"
      << f.second << " new_time " << std::hex << f.new_time << std::dec << "}";
}

// A typed date fills only the three numbers during the scan; new_date must still hold its initial
// value.
DateFields typed_date(uint16_t month, uint16_t day, uint16_t year, bool year_given) {
  return DateFields{true, true, year_given, month, day, year, 0x0021};
}
// The bare form returns before it touches the typed numbers, so they stay 0 and only new_date is
// filled.
constexpr DateFields date_of_today{true, false, false, 0, 0, 0, scripted_today};

// As with dates, new_time must remain 0 after the scan of a typed time.
TimeFields typed_time(uint16_t hour, uint16_t minute, uint16_t second) {
  return TimeFields{true, true, hour, minute, second, 0};
}
constexpr TimeFields time_of_now{true, false, 0, 0, 0, scripted_now};

struct DateCase {
  std::string tail;
  DateFields expected;
  std::vector<std::string> tokens;
};

// Each row gives a command line, the fields it must leave and the words the scan must record as
// tokens. In "/D:12-25X" the number stops at the X, which then becomes a token of its own. The
// separators may differ within one date, and leading zeros are accepted: "007" is 7.
TEST(DateSwitchTest, AcceptedForms) {
  const DateCase cases[] = {
      {"/D", date_of_today, {}},
      {"/d", date_of_today, {}},
      {"-D", date_of_today, {}},
      {"/D A.TXT", date_of_today, {"A.TXT"}},
      {"/D/S", date_of_today, {}},
      {"/D -S", date_of_today, {}},
      {"/DX", date_of_today, {"X"}},
      {"/D:12-25", typed_date(12, 25, 2026, false), {}},
      {"/D=12/25", typed_date(12, 25, 2026, false), {}},
      {"/d12.25", typed_date(12, 25, 2026, false), {}},
      {"/D:12-25-97", typed_date(12, 25, 97, true), {}},
      {"/D:12/25.1997", typed_date(12, 25, 1997, true), {}},
      {"/D:007-01-0", typed_date(7, 1, 0, true), {}},
      {"/D:12-25X", typed_date(12, 25, 2026, false), {"X"}},
      {"/D:12-25-97X", typed_date(12, 25, 97, true), {"X"}},
      {"/D:12-25 A.TXT", typed_date(12, 25, 2026, false), {"A.TXT"}},
      // Unchecked while scanning: the values are tested after the scan.
      {"/D:99-0-65535", typed_date(99, 0, 65535, true), {}},
      {"/D:65535.65535", typed_date(65535, 65535, 2026, false), {}},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE("command: " + c.tail);
    ScriptedMachine machine;
    // A result of -1 means that the scan did not end the program. Any other result leaves the test
    // at once, with the error text shown, since the fields would mean nothing.
    ASSERT_EQ(scan_only(machine, c.tail), -1) << machine.err;
    const RunState& rs = run_state;
    EXPECT_EQ((DateFields{rs.set_date, rs.explicit_date, rs.year_given, rs.user_month, rs.user_day,
                          rs.user_year, rs.new_date}),
              c.expected);
    EXPECT_EQ(recorded_tokens(), c.tokens);
    EXPECT_EQ(machine.err, "");
  }
}

// DateFields has no recurse flag, so the table above cannot show that /S took effect after a bare
// /D. The second scan repeats /D without a repeat error, so it has to start from a fresh run
// state.
TEST(DateSwitchTest, SwitchAfterBareDateIsScanned) {
  ScriptedMachine machine;
  ASSERT_EQ(scan_only(machine, "/D/S"), -1);
  EXPECT_TRUE(run_state.recurse);
  ASSERT_EQ(scan_only(machine, "/D -S"), -1);
  EXPECT_TRUE(run_state.recurse);
}

struct TimeCase {
  std::string tail;
  TimeFields expected;
  std::vector<std::string> tokens;
};

// The suffix rows pin both edges of the 12-hour clock: 12 AM gives 0, 12 PM gives 12, and 11:59:58
// PM gives 11 + 12 = 23. Hour 0 or 13 leaves the suffix as a token. With two blanks only the first
// is skipped, so "PM" is again a token and the hour stays 1.
TEST(TimeSwitchTest, AcceptedForms) {
  const TimeCase cases[] = {
      {"/T", time_of_now, {}},
      {"/t", time_of_now, {}},
      {"/T A.TXT", time_of_now, {"A.TXT"}},
      {"/T/S", time_of_now, {}},
      {"/T:10", typed_time(10, 0, 0), {}},
      {"/T:10:30", typed_time(10, 30, 0), {}},
      {"/T10.30", typed_time(10, 30, 0), {}},
      {"/T=10:30", typed_time(10, 30, 0), {}},
      {"/T:10,30,15", typed_time(10, 30, 15), {}},
      {"/T:10.30:15", typed_time(10, 30, 15), {}},
      // The suffix, only after an hour of 1 to 12.
      {"/T:12AM", typed_time(0, 0, 0), {}},
      {"/T:12:00 AM", typed_time(0, 0, 0), {}},
      {"/t:12am", typed_time(0, 0, 0), {}},
      {"/T:12PM", typed_time(12, 0, 0), {}},
      {"/T:1pm", typed_time(13, 0, 0), {}},
      {"/T:1 P", typed_time(13, 0, 0), {}},
      {"/T:1\tPM", typed_time(13, 0, 0), {}},
      {"/T:11A", typed_time(11, 0, 0), {}},
      {"/T:11:59:58PM", typed_time(23, 59, 58), {}},
      {"/T:10 AM A.TXT", typed_time(10, 0, 0), {"A.TXT"}},
      {"/T:1PMX", typed_time(13, 0, 0), {"X"}},
      {"/T:0:30AM", typed_time(0, 30, 0), {"AM"}},
      {"/T:13:00PM", typed_time(13, 0, 0), {"PM"}},
      {"/T:1  PM", typed_time(1, 0, 0), {"PM"}},
      {"/T:3 PROG.EXE", typed_time(15, 0, 0), {"ROG.EXE"}},
      {"/T:3 AMAZE.TXT", typed_time(3, 0, 0), {"AZE.TXT"}},
      {"/T:3 MAIN.C", typed_time(3, 0, 0), {"MAIN.C"}},
      {"/T:10:30:15:20", typed_time(10, 30, 15), {":20"}},
      // Unchecked while scanning.
      {"/T:99", typed_time(99, 0, 0), {}},
      {"/T:25:99:65535", typed_time(25, 99, 65535), {}},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE("command: " + c.tail);
    ScriptedMachine machine;
    ASSERT_EQ(scan_only(machine, c.tail), -1) << machine.err;
    const RunState& rs = run_state;
    EXPECT_EQ((TimeFields{rs.set_time, rs.explicit_time, rs.user_hour, rs.user_minute, rs.user_second,
                          rs.new_time}),
              c.expected);
    EXPECT_EQ(recorded_tokens(), c.tokens);
    EXPECT_EQ(machine.err, "");
  }
}

// --- Runs that end with a screen or a message --------------------------------

struct EndingCase {
  std::string tail;
  std::string expected_err;
};

// Runs the whole program for each row and expects exit code 16, the text on the error stream alone
// and no stamp written. The file on the disk gives a run that slips past the scan something to
// work on.
void expect_endings(std::initializer_list<EndingCase> cases, const CountryInfo& country) {
  for (const EndingCase& c : cases) {
    SCOPED_TRACE("command: " + c.tail);
    ScriptedMachine machine;
    machine.country = country;
    machine.add("C:\\A.TXT");
    // A DOS command tail ends with a carriage return, which is where the scan finds the end of the
    // line.
    machine.command_tail = c.tail + "\r";
    EXPECT_EQ(run_scripted_program(machine), 16);
    EXPECT_EQ(machine.err, c.expected_err);
    EXPECT_EQ(machine.out, "");
    EXPECT_EQ(machine.count_calls(DosCall::set_file_date_time), 0);
  }
}

void expect_endings(std::initializer_list<EndingCase> cases) {
  expect_endings(cases, ScriptedMachine::us_country());
}

// A month without a day is not a date, so "/D:12" ends in help. So does a separator with no digit
// right after it, a blank inside the date, or a number of 65536 in any of the three places.
TEST(DateSwitchTest, HelpWithTheDateLine) {
  const std::string help = expected_date_help + us_date_line;
  expect_endings({
      {"/D?", help},
      {"/d?", help},
      {"/D:", help},
      {"/D=", help},
      {"/D:x", help},
      {"/D: 12-25", help},
      {"/D:12", help},
      {"/D12", help},
      {"/D:12 -25", help},
      {"/D:12-", help},
      {"/D:12-x", help},
      {"/D:12-25-", help},
      {"/D:12-25- 97", help},
      {"/D:65536-1", help},
      {"/D:1-65536", help},
      {"/D:1-1-65536", help},
      // /F orders user dates; the date line shows the country's own order.
      {"/F:J /D?", help},
      {"/F:E /D:", help},
  });
}

TEST(DateSwitchTest, HelpShowsTheCountrysOrderAndSeparator) {
  CountryInfo europe = ScriptedMachine::us_country();
  europe.date_format = 1;
  europe.date_separator[0] = '.';
  const std::string help =
      expected_date_help + "\r\nThe local date format is DD.MM.YYYY; you may omit the year.\r\n";
  expect_endings({{"/D?", help}, {"/F:U /D?", help}, {"/F:J /D:1", help}}, europe);
}

// A separator promises another number, so "/T:10:" and "/T:10.30," fail although "/T:10" and
// "/T:10.30" are accepted.
TEST(TimeSwitchTest, HelpWithoutTheDateLine) {
  expect_endings({
      {"/T?", expected_time_help},
      {"/t?", expected_time_help},
      {"/T:", expected_time_help},
      {"/T=", expected_time_help},
      {"/T:x", expected_time_help},
      {"/T: 10", expected_time_help},
      {"/T:10:", expected_time_help},
      {"/T:10:x", expected_time_help},
      {"/T:10:30:", expected_time_help},
      {"/T:10.30,", expected_time_help},
      {"/T:65536", expected_time_help},
      {"/T:1:65536", expected_time_help},
      {"/T:1:1:65536", expected_time_help},
  });
}

// The second switch is often malformed or asks for help here, and the repeat message must still
// win. "/D /T /D" shows that the check does not depend on the two being adjacent.
TEST(DateTimeSwitchTest, RepeatCheckComesFirst) {
  expect_endings({
      {"/D /D", repeated('D')},
      {"/D /D?", repeated('D')},
      {"/d /d:x", repeated('D')},
      {"/D:1-1 /D:2-2", repeated('D')},
      {"/D:12-25 -D", repeated('D')},
      {"/D /T /D", repeated('D')},
      {"/T /T", repeated('T')},
      {"/T /T?", repeated('T')},
      {"/t:10 /t:", repeated('T')},
      {"/T:10:30 /T:11", repeated('T')},
  });
}

}  // namespace

// The switch dispatcher, the flag switches, /F, /M, the usage text, the help
// screens of /F and /M, the repeated-switch message and the local date format
// line, run on the scripted DOS machine.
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
#include "switches/switches.h"

namespace {

using test_support::help_screen;
using test_support::screen_lines;
using test_support::recorded_tokens;
using test_support::scan_only;



// Starts at the syntax section because the two lines before it name the program and its version.
// Those are checked only for their shape, so a new version or date does not break the tests.
const std::string usage_from_syntax = screen_lines({
    "Syntax:",
    "REDAT  filespec [switches]",
    "REDAT @filelist [switches]",
    "",
    "   /D:date  set to specific date     /D  set to today's date",
    "   /T:time  set to specific time     /T  set to current time",
    "   /C=file  copy stamps from file",
    "   /A:attr  change file attributes",
    "   /P  offer yes/no prompt           /F:x  set date format",
    "   /S  recurse into subdirectories   /M    page output",
    "",
    "If you specify both a filespec and switches, you must have a space before",
    "the first switch.  If you do not specify a filespec, *.* is the default.",
    "It is possible to specify more than one filespec, separated by spaces.",
    "Unless you use /D /T /C or /A, no changes will be made!",
    "Try /D? /T? /C? /A? /F? or /M? for more info.",
});

// No date line follows this screen or the next one, since both handlers call show_help with false.
const std::string expected_format_help = help_screen({
    "REDAT /F:x  -- select format for date",
    "",
    "/F:U  United States format:  MM-DD-YYYY or MM-DD",
    "/F:E  European date format:  DD-MM-YYYY or DD-MM",
    "/F:J  Japanese date format:  YYYY-MM-DD or MM-DD",
    "",
    "If you do not specify /F=x, REDAT will use the date format",
    "set by the COUNTRY= directive in your CONFIG.SYS file.",
});

const std::string expected_more_help = help_screen({
    "REDAT /M:x  -- select lines per page (More)",
    "",
    "Sets the number of lines to print to the screen before pausing.",
    "Use 0 to disable screen pausing.  The value (x) is optional.  Screen",
    "pausing will always be disabled if /P is specified, or if output",
    "is redirected.",
});

const std::string us_date_line = "\r\nThe local date format is MM-DD-YYYY; you may omit the year.\r\n";

// Changes only the order and the first character of the separator; the rest stays as in the US
// country.
CountryInfo country_of(uint16_t date_format, char date_separator) {
  CountryInfo country = ScriptedMachine::us_country();
  country.date_format = date_format;
  country.date_separator[0] = date_separator;
  return country;
}

// One file in the root of C:, so that a run that gets past the scan has
// something to list.
void add_one_file(ScriptedMachine& machine) { machine.add("C:\\A.TXT"); }



// What the switches of this file record.
struct Settings {
  bool recurse = false;
  bool prompt = false;
  bool wild_stamps = false;
  bool exact_names = false;
  bool format_forced = false;
  // 0 is also the value for /F:U, so format_forced is what tells a forced U from no /F at all.
  uint16_t date_format = 0;
  uint8_t page_lines = 0;
  // From here on the fields belong to switches outside this test. They keep their defaults in each
  // expected value, so a table entry wired to the wrong handler shows up as a difference.
  bool set_date = false;
  bool set_time = false;
  uint8_t attr_mask = 0;
  bool copy_date = false;
  bool copy_time = false;
  bool operator==(const Settings&) const = default;
};

// The values are matched to the fields by position. Most are bool, so two in the wrong order would
// still compile; keep this list in step with Settings.
Settings current_settings() {
  const RunState& rs = run_state;
  return Settings{rs.recurse,         rs.prompt,           rs.wild_stamps, rs.exact_names,
                  rs.format_forced,   rs.country.date_format, rs.page_lines, rs.set_date,
                  rs.set_time,        rs.attr_mask,        rs.copy_date,   rs.copy_time};
}

// The 8-bit fields are widened to int because a stream would print them as characters.
void PrintTo(const Settings& s, std::ostream* os) {
  *os << "{recurse " << s.recurse << " prompt " << s.prompt << " wild " << s.wild_stamps << " exact "
      << s.exact_names << " forced " << s.format_forced << " format " << s.date_format << " page "
      << int{s.page_lines} << " set_date " << s.set_date << " set_time " << s.set_time << " attr_mask "
      << int{s.attr_mask} << " copy " << s.copy_date << s.copy_time << "}";
}

// --- Runs that end with a screen or a message --------------------------------

struct EndingCase {
  std::string tail;
  std::string expected_err;
};

// Runs the whole program, not just the scan, so the exit code and the choice of stream are checked
// too. Nothing may reach standard output and no file may be stamped.
void expect_ending(const EndingCase& c) {
  SCOPED_TRACE("command: " + c.tail);
  ScriptedMachine machine;
  add_one_file(machine);
  machine.command_tail = c.tail + "\r";
  EXPECT_EQ(run_scripted_program(machine), 16);
  EXPECT_EQ(machine.err, c.expected_err);
  EXPECT_EQ(machine.out, "");
  EXPECT_EQ(machine.count_calls(DosCall::set_file_date_time), 0);
}

TEST(SwitchDispatchTest, UsageTextForLettersNotInTheTable) {
  // A switch character followed by '?', a blank, a tab, the end of the line
  // or a letter without a switch.
  for (std::string tail : {"/?", "-?", "/", "A.TXT /", "/ A.TXT", "/\tA.TXT", "/Z", "/x", "/1", "/S /B"}) {
    // The rows include a valid switch before a bad one: "/S /B" must still end in the usage text,
    // because /S alone does not settle the run.
    SCOPED_TRACE("command: " + tail);
    ScriptedMachine machine;
    add_one_file(machine);
    machine.command_tail = tail + "\r";
    ASSERT_EQ(run_scripted_program(machine), 16);
    EXPECT_EQ(machine.out, "");
    const std::string& err = machine.err;
    // CR LF, then the program's own two lines, then an empty line.
    ASSERT_EQ(err.substr(0, 2), "\r\n");
    // Starts at 2 to pass over the CR LF that opens the screen, which would otherwise be found
    // again.
    size_t first_end = err.find("\r\n", 2);
    ASSERT_NE(first_end, std::string::npos);
    size_t second_end = err.find("\r\n", first_end + 2);
    ASSERT_NE(second_end, std::string::npos);
    // The second argument of substr is a length, so the start has to be subtracted from the end
    // position.
    std::string first_line = err.substr(2, first_end - 2);
    std::string second_line = err.substr(first_end + 2, second_end - first_end - 2);
    // A search with rfind limited to position 0 tests only whether the line starts with the word.
    EXPECT_EQ(first_line.rfind("REDAT", 0), 0u) << first_line;
    EXPECT_FALSE(second_line.empty());
    EXPECT_EQ(first_line.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(second_line.find_first_of("\r\n"), std::string::npos);
    // The empty line after the program's own two lines is a bare line feed in the usage text,
    // without a carriage return.
    EXPECT_EQ(err.substr(second_end + 2), "\n" + usage_from_syntax + us_date_line);
  }
}

// Covers each way to miss a valid letter: no sign at all, a sign at the end of the line, a blank
// after the sign, and a character other than U, E or J.
TEST(SwitchDispatchTest, FormatHelp) {
  for (std::string tail : {"/F", "/F?", "/FE", "/F:X", "/f:x", "/F=", "/F: E", "/F:?", "/F:1", "-F"}) {
    expect_ending({tail, expected_format_help});
  }
}

// The numbers straddle two limits. 256 and 65535 parse but exceed 255, while 65536 and 99999
// already fail in parse_number; all must look the same to the user. "/M:5 /M:256" gets as far as
// the second value because /M may be repeated.
TEST(SwitchDispatchTest, MoreHelp) {
  for (std::string tail : {"/M?", "/m?", "/M:", "/M=", "/M: 5", "/M:x", "/M=?", "/M:256", "/M=300",
                           "/M:65535", "/M:65536", "/M:99999", "/M:5 /M:256", "-M?"}) {
    expect_ending({tail, expected_more_help});
  }
}

// The second /F is sometimes incomplete or a request for help, and the repeat message must still
// come first. "/F:U/F:U" shows that no blank is needed between the two.
TEST(SwitchDispatchTest, RepeatedFormatSwitch) {
  const std::string repeated_f = "\r\nError:  More than one switch /F -- you must be trying to confuse me!\r\n";
  for (std::string tail : {"/F:E /F:U", "/F:E /F?", "/F:E /F", "/f:e /f:j", "/F:U/F:U", "/F:J -F:J"}) {
    expect_ending({tail, repeated_f});
  }
}

TEST(SwitchDispatchTest, UsageDateLineReadsTheCountryAgain) {
  // /F changes the order of user dates, not the country's line.
  ScriptedMachine machine;
  add_one_file(machine);
  machine.country = country_of(0, '/');
  // /F:J puts order 2 into the run state before the usage text is shown, yet the line must still
  // read MM/DD/YYYY.
  machine.command_tail = "/F:J /?\r";
  ASSERT_EQ(run_scripted_program(machine), 16);
  std::string expected_end =
      "\n" + usage_from_syntax + "\r\nThe local date format is MM/DD/YYYY; you may omit the year.\r\n";
  // Guards the subtraction below: with a shorter text the unsigned result would wrap, and substr
  // would throw instead of reporting a mismatch.
  ASSERT_GE(machine.err.size(), expected_end.size());
  EXPECT_EQ(machine.err.substr(machine.err.size() - expected_end.size()), expected_end);
}

// --- The local date format line on its own ---------------------------------

TEST(LocalDateFormatTest, OrderAndSeparatorOfTheCountry) {
  struct Case {
    uint16_t date_format;
    char separator;
    const char* expected;
  };
  const Case cases[] = {
      {0, '-', "\r\nThe local date format is MM-DD-YYYY; you may omit the year.\r\n"},
      {0, '/', "\r\nThe local date format is MM/DD/YYYY; you may omit the year.\r\n"},
      {1, '.', "\r\nThe local date format is DD.MM.YYYY; you may omit the year.\r\n"},
      {1, '-', "\r\nThe local date format is DD-MM-YYYY; you may omit the year.\r\n"},
      {2, '-', "\r\nThe local date format is YYYY-MM-DD; you may omit the year.\r\n"},
      {2, '.', "\r\nThe local date format is YYYY.MM.DD; you may omit the year.\r\n"},
      // Any other value reads as year-month-day here.
      {3, '/', "\r\nThe local date format is YYYY/MM/DD; you may omit the year.\r\n"},
      {0xFFFF, '-', "\r\nThe local date format is YYYY-MM-DD; you may omit the year.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.date_format << " separator " << c.separator);
    ScriptedMachine machine;
    machine.country = country_of(c.date_format, c.separator);
    // The function is called directly here, not through a program run, so the machine and the run
    // state have to be set up by hand.
    install_scripted_machine(&machine);
    reset_run_state();
    // What /F may have left in the run state does not count.
    run_state.country = country_of(static_cast<uint16_t>(c.date_format == 1 ? 2 : 1), '#');
    show_local_date_format();
    // The function prints to whichever stream is current. Moving to the error stream is the job of
    // show_help, which is not involved here, so the text arrives on standard output.
    EXPECT_EQ(machine.out, c.expected);
    EXPECT_EQ(machine.count_calls(DosCall::get_country_info), 1);
  }
}

// --- Switches that are accepted -------------------------------------------

struct AcceptedCase {
  std::string tail;
  Settings expected;
  std::vector<std::string> tokens;
};

// The caller owns the machine so that it can set the country or the screen rows before the scan.
// These checks do not stop at the first failure, so one bad row shows all its differences.
void expect_accepted(const AcceptedCase& c, ScriptedMachine& machine) {
  SCOPED_TRACE("command: " + c.tail);
  EXPECT_EQ(scan_only(machine, c.tail), -1) << machine.err;
  EXPECT_EQ(current_settings(), c.expected);
  EXPECT_EQ(recorded_tokens(), c.tokens);
  EXPECT_EQ(machine.out, "");
  EXPECT_EQ(machine.err, "");
}

// Starts from the defaults and applies one change, so a row names only what its switch should
// alter. The lambdas capture nothing, which is what lets them convert to a plain function pointer.
Settings with(void (*change)(Settings&)) {
  Settings s;
  change(s);
  return s;
}

// A switch character introduces a single letter, so in "/SP" the P is a token and not a second
// switch, while "/S/P" sets both flags. These switches may be repeated without a message, and /Q
// sets the same flag as /P.
TEST(SwitchDispatchTest, FlagSwitches) {
  const Settings none;
  const Settings recurse = with([](Settings& s) { s.recurse = true; });
  const Settings prompt = with([](Settings& s) { s.prompt = true; });
  const Settings recurse_prompt = with([](Settings& s) { s.recurse = s.prompt = true; });
  const Settings wild = with([](Settings& s) { s.wild_stamps = true; });
  const Settings exact = with([](Settings& s) { s.exact_names = true; });
  const AcceptedCase cases[] = {
      {"", none, {}},
      {"/S", recurse, {}},
      {"/s", recurse, {}},
      {"-s", recurse, {}},
      {"/SP", recurse, {"P"}},
      {"/S?", recurse, {"?"}},
      {"/S/P", recurse_prompt, {}},
      {"/S -P", recurse_prompt, {}},
      {"/S /P", recurse_prompt, {}},
      {"/P", prompt, {}},
      {"/Q", prompt, {}},
      {"/q", prompt, {}},
      {"/P /Q /P", prompt, {}},
      {"/W", wild, {}},
      {"/w/W", wild, {}},
      {"/E", exact, {}},
      {"/e /E", exact, {}},
      {"A.TXT /S B.TXT", recurse, {"A.TXT", "B.TXT"}},
      // /R records nothing, wherever it stands and however often.
      {"/R", none, {}},
      {"/r", none, {}},
      {"/R /R -r", none, {}},
      {"/R A.TXT", none, {"A.TXT"}},
      {"/RS", none, {"S"}},
      {"/R/S", recurse, {}},
  };
  for (const AcceptedCase& c : cases) {
    ScriptedMachine machine;
    expect_accepted(c, machine);
  }
}

TEST(SwitchDispatchTest, FormatSwitch) {
  // Sets format_forced in each expected value, so a row fails if the order is right but the switch
  // was not marked as used.
  auto format = [](uint16_t value) {
    Settings s;
    s.format_forced = true;
    s.date_format = value;
    return s;
  };
  const AcceptedCase cases[] = {
      {"/F:U", format(0), {}},
      {"/F=U", format(0), {}},
      {"/f:u", format(0), {}},
      {"/F:US", format(0), {"S"}},
      {"/F:E", format(1), {}},
      {"/F=e", format(1), {}},
      {"-f:E", format(1), {}},
      {"/F:J", format(2), {}},
      {"/F=j A.TXT", format(2), {"A.TXT"}},
  };
  for (const AcceptedCase& c : cases) {
    ScriptedMachine machine;
    // The country's own order is neither of the forced ones.
    machine.country = country_of(5, '-');
    expect_accepted(c, machine);
  }
}

// A bare /M takes the default page, expected to be 28 lines on a 30-row screen and 23 when the
// rows are not available. A later /M replaces an earlier one, even when the later one is bare. In
// "/M-S" the hyphen ends the first switch and starts the next.
TEST(SwitchDispatchTest, MoreSwitch) {
  auto page = [](uint8_t lines) {
    Settings s;
    s.page_lines = lines;
    return s;
  };
  struct Case {
    AcceptedCase accepted;
    uint8_t screen_rows;  // 0: the rows are not available
  };
  const Case cases[] = {
      {{"/M", page(28), {}}, 30},
      {{"/m", page(28), {}}, 30},
      {{"/M", page(23), {}}, 0},
      {{"/M0", page(0), {}}, 30},
      {{"/M:0", page(0), {}}, 30},
      {{"/M=255", page(255), {}}, 30},
      {{"/M:007", page(7), {}}, 30},
      {{"/M1", page(1), {}}, 30},
      {{"/MX", page(28), {"X"}}, 30},
      {{"/M:12X", page(12), {"X"}}, 30},
      {{"/M:5 /M:9", page(9), {}}, 30},
      {{"/M:5 /M", page(28), {}}, 30},
      {{"/M-S", with([](Settings& s) { s.page_lines = 28;
        s.recurse = true; }), {}}, 30},
  };
  for (const Case& c : cases) {
    ScriptedMachine machine;
    // Must be set before the scan, since the default page depends on it.
    machine.screen_rows = c.screen_rows;
    expect_accepted(c.accepted, machine);
  }
}

// Covers both sides of the limit, leading zeros, and text that does not start with a digit. A sign
// or a blank is not skipped, so "-1" and " 1" fail.
TEST(ParseNumberTest, DigitsUpTo65535) {
  struct Case {
    const char* text;
    bool ok;
    uint16_t value;
    size_t end;
  };
  const Case cases[] = {
      {"0\r", true, 0, 1},          {"007\r", true, 7, 3},       {"65535\r", true, 65535, 5},
      {"12a", true, 12, 2},         {"255-1", true, 255, 3},     {"0000065535 ", true, 65535, 10},
      {"65536\r", false, 0, 0},     {"99999\r", false, 0, 0},    {"x1", false, 0, 0},
      {"\r", false, 0, 0},          {" 1", false, 0, 0},         {"-1", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ParsedNumber number = parse_number(c.text);
    EXPECT_EQ(number.ok, c.ok);
    // A failed parse promises neither a value nor an end, so the zeros in those rows are not
    // compared.
    if (c.ok) {
      EXPECT_EQ(number.value, c.value);
      // The end must be the first character after the digits, such as offset 3 for "255-1",
      // because the scan goes on from there.
      EXPECT_EQ(number.end, c.text + c.end);
    }
  }
}

}  // namespace

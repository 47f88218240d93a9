// The report of a run: file lines, directory headers, summaries and totals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dos/scripted/scripted_machine.h"
#include "files/files.h"
#include "run/run_state.h"
#include "run/test_support.h"

namespace {

using test_support::dos_date;
using test_support::dos_time;

using test_support::report_lines;


// C:\WORK (the current directory) with NOTES.TXT and README.TXT, and
// AUTOEXEC.BAT in the root, US country settings.
ScriptedMachine work_machine(const std::string& arguments) {
  // The tests in this file that run the whole program start from this disk, so the expected lines
  // below depend on these stamps, sizes and attributes.
  ScriptedMachine m;
  m.add("C:\\AUTOEXEC.BAT", attr_archive, dos_date(1998, 1, 5), dos_time(8, 0, 0), 187);
  m.add("C:\\WORK\\NOTES.TXT", attr_archive, dos_date(1998, 3, 15), dos_time(9, 5, 0), 1234);
  m.add("C:\\WORK\\README.TXT", attr_archive | attr_read_only, dos_date(1997, 5, 2),
        dos_time(14, 31, 58), 512);
  // The current directory is given without drive or leading backslash, while the report shows it
  // as "C:\WORK\".
  m.current_directories['C'] = "WORK";
  // The command tail ends in a carriage return, as DOS leaves it in the program's prefix.
  m.command_tail = arguments + "\r";
  return m;
}

// Each change of directory closes the old block with its summary and opens a new one with its
// header. The last summary has no header after it, and its counts still reach the total: 2 + 1 =
// 3.
TEST(ListingRun, WorkedListingOfTwoDirectories) {
  ScriptedMachine m = work_machine("*.TXT C:\\AUTOEXEC.BAT");
  EXPECT_EQ(run_scripted_program(m), 0);
  EXPECT_EQ(m.out, report_lines({
                       "",
                       "C:\\WORK\\",
                       "  notes.txt     Sun  3-15-1998   9:05:00 am    [A...]         1,234 bytes",
                       "  readme.txt    Fri  5-02-1997   2:31:58 pm    [A..R]           512 bytes",
                       "",
                       "Files found: 2; redated: 0 in C:\\WORK\\",
                       "",
                       "C:\\",
                       "  autoexec.bat  Mon  1-05-1998   8:00:00 am    [A...]           187 bytes",
                       "",
                       "Files found: 1; redated: 0 in C:\\",
                       "",
                       "Total found: 3; redated: 0   (Type REDAT /? if you need syntax info)",
                   }));
  EXPECT_EQ(m.err, "");
  // A listing must leave the disk alone: no attribute is written and no file is opened, not even
  // to read its stamp.
  EXPECT_EQ(m.count_calls(DosCall::set_attributes), 0);
  EXPECT_EQ(m.count_calls(DosCall::open_file), 0);
}

// With changes asked for, the arrow and the new stamp take the place of the attribute and size
// columns, and the syntax hint is gone from the totals.
TEST(ListingRun, WorkedChangeOfDateAndTime) {
  ScriptedMachine m = work_machine("*.TXT /D:6-1-1998 /T:12:00");
  EXPECT_EQ(run_scripted_program(m), 0);
  EXPECT_EQ(m.out, report_lines({
                       "",
                       "C:\\WORK\\",
                       "  notes.txt     Sun  3-15-1998   9:05:00 am  -->  Mon  6-01-1998  12:00:00 pm",
                       "  readme.txt    Fri  5-02-1997   2:31:58 pm  -->  Mon  6-01-1998  12:00:00 pm",
                       "",
                       "Files found: 2; redated: 2 in C:\\WORK\\",
                       "",
                       "Total found: 2; redated: 2",
                   }));
  EXPECT_EQ(m.err, "");
  for (const char* path : {"C:\\WORK\\NOTES.TXT", "C:\\WORK\\README.TXT"}) {
    SCOPED_TRACE(path);
    ASSERT_NE(m.entry(path), nullptr);
    EXPECT_EQ(m.entry(path)->date, dos_date(1998, 6, 1));
    EXPECT_EQ(m.entry(path)->time, dos_time(12, 0, 0));
  }
  // The run clears the attributes before it opens a file, so these two checks prove that the found
  // bits came back, including read-only on README.TXT.
  EXPECT_EQ(m.entry("C:\\WORK\\NOTES.TXT")->attribute, attr_archive);
  EXPECT_EQ(m.entry("C:\\WORK\\README.TXT")->attribute, attr_archive | attr_read_only);
}

// No file found means no header and no summary, because the summary returns early on a zero count.
// A directory that does not exist gives the same report as a pattern without a match, with exit
// code 0 and no error text.
TEST(ListingRun, NothingMatchedShowsOnlyTheTotals) {
  struct Case {
    const char* arguments;
    std::string expected;
  };
  // The second case asks for a change, so the hint is missing although nothing was changed: the
  // hint depends on the request, not on the result.
  const Case cases[] = {
      {"*.XYZ", report_lines({"", "Total found: 0; redated: 0   (Type REDAT /? if you need syntax info)"})},
      {"*.XYZ /A+R", report_lines({"", "Total found: 0; redated: 0"})},
      {"C:\\NOWHERE\\*.*", report_lines({"", "Total found: 0; redated: 0   (Type REDAT /? if you need syntax info)"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    ScriptedMachine m = work_machine(c.arguments);
    EXPECT_EQ(run_scripted_program(m), 0);
    EXPECT_EQ(m.out, c.expected);
    EXPECT_EQ(m.err, "");
  }
}

TEST(ListingRun, TwentyFourHourClockMovesTheColumnsLeftByThree) {
  ScriptedMachine m = work_machine("NOTES.TXT");
  // Time format 1 drops the " am" or " pm" suffix. Those three characters are the whole shift to
  // the left.
  m.country.time_format = 1;
  EXPECT_EQ(run_scripted_program(m), 0);
  const std::string line = "  notes.txt     Sun  3-15-1998   9:05:00    [A...]         1,234 bytes";
  EXPECT_EQ(m.out, report_lines({"", "C:\\WORK\\", line, "", "Files found: 1; redated: 0 in C:\\WORK\\", "",
                           "Total found: 1; redated: 0   (Type REDAT /? if you need syntax info)"}));
  // The attribute column begins at column 41 instead of 44, " bytes" at 65
  // instead of 68.
  EXPECT_EQ(line.find("    ["), 40u);
  EXPECT_EQ(line.find(" bytes"), 64u);
}

TEST(ListingRun, HeadersAndSummariesFollowTheChangesOfDirectory) {
  struct Case {
    const char* arguments;
    std::string expected;
  };
  // The lines are named because the cases repeat them. In the first case NOTES.TXT matches both
  // filespecs and is listed and counted twice, giving 3 found for two files.
  const std::string notes = "  notes.txt     Sun  3-15-1998   9:05:00 am    [A...]         1,234 bytes";
  const std::string readme = "  readme.txt    Fri  5-02-1997   2:31:58 pm    [A..R]           512 bytes";
  const std::string autoexec = "  autoexec.bat  Mon  1-05-1998   8:00:00 am    [A...]           187 bytes";
  const std::string hint = "   (Type REDAT /? if you need syntax info)";
  const Case cases[] = {
      // Two filespecs in the same directory share one header and summary.
      {"NOTES.TXT *.TXT",
       report_lines({"", "C:\\WORK\\", notes, notes, readme, "", "Files found: 3; redated: 0 in C:\\WORK\\", "",
               "Total found: 3; redated: 0" + hint})},
      // The same directory met again after another gets a new header and summary.
      {"NOTES.TXT C:\\AUTOEXEC.BAT C:\\WORK\\README.TXT",
       report_lines({"", "C:\\WORK\\", notes, "", "Files found: 1; redated: 0 in C:\\WORK\\", "", "C:\\", autoexec, "",
               "Files found: 1; redated: 0 in C:\\", "", "C:\\WORK\\", readme, "",
               "Files found: 1; redated: 0 in C:\\WORK\\", "", "Total found: 3; redated: 0" + hint})},
      // A filespec that matches nothing between them prints nothing.
      {"NOTES.TXT C:\\*.XYZ README.TXT",
       report_lines({"", "C:\\WORK\\", notes, readme, "", "Files found: 2; redated: 0 in C:\\WORK\\", "",
               "Total found: 2; redated: 0" + hint})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    ScriptedMachine m = work_machine(c.arguments);
    EXPECT_EQ(run_scripted_program(m), 0);
    EXPECT_EQ(m.out, c.expected);
  }
}

// The columns on their own, on a machine that only collects the output.
class ListingColumns : public ::testing::Test {
 protected:
  // These tests call the column functions directly, without the program's start-up, so the run
  // state, the machine and the country settings used for separators are prepared here.
  void SetUp() override {
    reset_run_state();
    install_scripted_machine(&machine_);
    run_state.country = ScriptedMachine::us_country();
  }
  // The installed pointer refers to a member of the fixture, so it is taken back before the
  // fixture is destroyed.
  void TearDown() override { install_scripted_machine(nullptr); }
  ScriptedMachine machine_;
};

TEST_F(ListingColumns, NameIsLoweredOnlyForAToZAndFilledTo14) {
  struct Case {
    std::string name;
    std::string expected;
  };
  // The name of 12 characters still gets two blanks. The last two cases guard the edges of the
  // range: bytes from 80h up stay as they are, and so do @, [, ` and {, the neighbours of the
  // letters in ASCII.
  const Case cases[] = {
      {"ABCDEFGH.TXT", "  abcdefgh.txt  "},
      {"A", "  a             "},
      {"NOTES.TXT", "  notes.txt     "},
      {"1234$~78.9_!", "  1234$~78.9_!  "},
      {"\x80\xE9Z\xFF.TXT", "  \x80\xE9z\xFF.txt      "},
      {"@[`{.Z", "  @[`{.z        "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine_.out.clear();
    // memcpy() below brings no terminator, so the zeroed field supplies it and also removes the
    // rest of a longer name from the case before.
    std::memset(find_record().name, 0, sizeof find_record().name);
    std::memcpy(find_record().name, c.name.data(), c.name.size());
    show_name();
    EXPECT_EQ(machine_.out, c.expected);
  }
}

// Letters have fixed places and a dot stands for a clear bit. For example 21h is archive (20h)
// plus read-only (01h), which gives [A..R].
TEST_F(ListingColumns, AttributeColumnShowsASHRInOrder) {
  struct Case {
    uint8_t attribute;
    const char* expected;
  };
  const Case cases[] = {
      {0x00, "    [....]  "},
      {0x27, "    [ASHR]  "},
      {0x21, "    [A..R]  "},
      {0x04, "    [.S..]  "},
      {0x02, "    [..H.]  "},
      {0x18, "    [....]  "},  // directory and volume bits are never shown
      {0xFF, "    [ASHR]  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.attribute));
    machine_.out.clear();
    show_attributes(c.attribute);
    EXPECT_EQ(machine_.out, c.expected);
  }
}

TEST_F(ListingColumns, SizeIsRightAlignedIn12WithSeparators) {
  struct Case {
    uint32_t size;
    const char* expected;
  };
  // The cases surround the point where the column is full: 999,999,999 has 11 characters and gets
  // one blank, 1,000,000,000 has 13 and gets none. The last is the largest 32-bit size, which must
  // not turn negative.
  const Case cases[] = {
      {0, "           0 bytes"},
      {187, "         187 bytes"},
      {1234, "       1,234 bytes"},
      {999999999, " 999,999,999 bytes"},
      {1000000000, "1,000,000,000 bytes"},
      {4294967295u, "4,294,967,295 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // The machine keeps collecting output across cases, so it is emptied before each call.
    machine_.out.clear();
    show_size(c.size);
    EXPECT_EQ(machine_.out, c.expected);
  }
}

}  // namespace

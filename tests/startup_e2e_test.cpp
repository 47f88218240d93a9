// End-to-end runs of what the environment sets at start-up: the lines that
// report a setting redat cannot use, and SOURCE_DATE_EPOCH, which fixes the
// clock that /D and /T read.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "tests/e2e_support.h"
#include "tests/fat_image_support.h"

namespace {

using e2e::RunOptions;
using e2e::RunResult;
using e2e::TempTree;

// The environment's bytes reach the terminal only as text: an escape
// sequence (here one that retitles a terminal window and one that clears
// it), a C1 control character, a bell or a byte that is no UTF-8 is shown
// as '_', as in a DOS name; a character of the code page stays itself.  The
// lines come in their order: the code page's, the drives' from A to Z, the
// clock's.
TEST(StartupLines, ShowTheEnvironmentsBytesOnlyAsText) {
  TempTree tree("rdXXXXXX");
  tree.file("a.txt", "", "1998-03-15 09:05:00");
  RunOptions options;
  options.cwd = tree.root();
  options.args = {"a.txt"};
  options.env = {"LC_ALL=C",
                 "TZ=UTC",
                 "SOURCE_DATE_EPOCH=1\x1B[2J",
                 "REDAT_DRIVE_Q=/nonexistent/\xC2\x9B" "31m\xFF\xC3\xBC" "ber.img",
                 "REDAT_DRIVE_A=\x1B]0;owned\a",
                 "REDAT_CODEPAGE=\x1B]0;850\a"};
  RunResult run = e2e::run_redat(options);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err,
            "\r\nError:  Code page _]0;850_: not supported\r\n"
            "\r\nError:  Drive A: _]0;owned_: No such file or directory\r\n"
            "\r\nError:  Drive Q: /nonexistent/_31m_\xC3\xBC" "ber.img: No such file or directory\r\n"
            "\r\nError:  SOURCE_DATE_EPOCH: 1_[2J: not a valid time\r\n")
      << run.err;
  EXPECT_NE(run.out.find("Total found: 1; redated: 0"), std::string::npos) << run.out;
}

// The clock stands at the moment given, in local time: a stamp written from
// it is that moment, whatever the zone.
TEST(SourceDateEpoch, DAndTStoreTheMomentOnHostFiles) {
  struct Case {
    const char* zone;
    const char* shown;  // the new stamp in the file's line
  };
  const Case cases[] = {
      {"TZ=UTC", "Sat  1-01-2000  12:00:00 am"},
      {"TZ=CET-1", "Sat  1-01-2000   1:00:00 am"},
      {"TZ=EST5", "Fri 12-31-1999   7:00:00 pm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    TempTree tree("rdXXXXXX");
    tree.file("a.txt", "", "1998-03-15 09:05:01");
    RunOptions options;
    options.cwd = tree.root();
    options.args = {"a.txt", "/D", "/T"};
    options.env = {"LC_ALL=C", c.zone, "SOURCE_DATE_EPOCH=946684800"};
    RunResult run = e2e::run_redat(options);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(tree.mtime_utc("a.txt"), "2000-01-01 00:00:00");
    EXPECT_NE(run.out.find(std::string("  -->  ") + c.shown + "\r\n"), std::string::npos) << run.out;
  }
}

TEST(SourceDateEpoch, DAndTStoreTheMomentOnAnImage) {
  SKIP_WITHOUT_TOOLS();
  TempTree tree("rdXXXXXX");
  fat_e2e::Fixture fixture = fat_e2e::make_fixture(tree, fat_e2e::Kind::fat12);
  RunResult run = fat_e2e::run_on(fixture, {"A:\\SUB\\B.TXT", "/D", "/T"}, {"SOURCE_DATE_EPOCH=946684800"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  fat_e2e::Listing listing = fat_e2e::mtools_listing(fixture.mtools);
  EXPECT_EQ(listing["SUB\\B.TXT"].date, "2000-01-01");
  EXPECT_EQ(listing["SUB\\B.TXT"].time, "00:00");
  RunResult after = fat_e2e::run_on(fixture, {"A:\\SUB\\B.TXT"});
  EXPECT_NE(after.out.find("  b.txt         Sat  1-01-2000  12:00:00 am"), std::string::npos) << after.out;
  EXPECT_EQ(fat_e2e::fsck_status(tree, fixture), 0);
}

// A value that is no count of seconds, or a moment DOS's clock cannot hold,
// is reported and the real clock read.
TEST(SourceDateEpoch, AnUnusableValueIsReportedAndTheRealClockRead) {
  for (const char* value : {"yesterday", "0", "4354819200", "946684800.5", "-946684800"}) {
    SCOPED_TRACE(value);
    TempTree tree("rdXXXXXX");
    tree.file("a.txt", "", "1998-03-15 09:05:00");
    RunOptions options;
    options.cwd = tree.root();
    options.args = {"a.txt", "/D", "/T"};
    options.env = {"LC_ALL=C", "TZ=UTC", std::string("SOURCE_DATE_EPOCH=") + value};
    time_t before = std::time(nullptr);
    RunResult run = e2e::run_redat(options);
    time_t after = std::time(nullptr);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, std::string("\r\nError:  SOURCE_DATE_EPOCH: ") + value + ": not a valid time\r\n");
    // DOS's two seconds: the stamp is the run's time rounded down to even.
    EXPECT_GE(tree.mtime("a.txt"), before - 2);
    EXPECT_LE(tree.mtime("a.txt"), after);
  }
}

}  // namespace

// End-to-end tests of the DOS view that redat gets of a Linux machine: the
// DOS names and order of host entries, what the view leaves out (links,
// FIFOs), walks through link loops, stamps in local time and at the ends of
// the DOS range, the locale as country settings, a removed working directory
// and a prompt without a keyboard.
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e_support.h"
#include "tests/host_view_support.h"

namespace {

using e2e::RunOptions;
using e2e::RunResult;
using e2e::TempTree;
using host_view::change_line;
using host_view::file_lines;
using host_view::headers;
using host_view::listed_names;
using host_view::listing_line;
using host_view::lines_of;
using host_view::kFoundStamp;
using host_view::kFoundTime;
using host_view::run_in;

std::string totals_line(const RunResult& result) {
  for (const std::string& line : lines_of(result.out + result.err)) {
    if (line.rfind("Total found: ", 0) == 0) return line;
  }
  return "(no totals line)";
}

TEST(HostViewListing, DosNamesInTheirOrderWithoutLinksOrFifos) {
  TempTree tree("rdXXXXXX");
  // Each file gets its own size, so that a line shows which host file it is.
  tree.file("longfilename.txt", "1", kFoundTime);
  tree.file("A.TXT", "22", kFoundTime);
  tree.file("a.txt", "333", kFoundTime);
  tree.file("a b.txt", "4444", kFoundTime);
  tree.file(".bashrc", "55555", kFoundTime);
  tree.file("x.tar.gz", "666666", kFoundTime);
  tree.file("caf\xC3\xA9.txt", "7777777", kFoundTime);
  tree.file("sub/inner.txt", "88888888", kFoundTime);
  // A link that sorts before longfilename.txt: were it given a DOS name, it
  // would take LONGFI~1.TXT and push the real file to LONGFI~2.TXT.
  tree.symlink("a.txt", "longfile-link.txt");
  tree.symlink("A.TXT", "link.txt");
  tree.symlink("sub", "linkdir");
  tree.fifo("pipe.txt");

  RunResult listing = run_in(tree.root(), {"*.*"});
  ASSERT_FALSE(listing.timed_out) << "the listing hung (on the FIFO?)";
  EXPECT_EQ(listing.exit_code, 0);
  std::vector<std::string> expected = {
      listing_line("a b.txt", kFoundStamp, "....", "4"),
      listing_line("a.txt", kFoundStamp, "....", "2"),
      listing_line("a~1.txt", kFoundStamp, "....", "3"),
      listing_line("bashrc~1", kFoundStamp, "....", "5"),
      // Upper-cased by the code page (CAFÉ.TXT), shown with A to Z lowered.
      listing_line("caf\xC3\x89.txt", kFoundStamp, "....", "7"),
      listing_line("longfi~1.txt", kFoundStamp, "....", "1"),
      listing_line("xtar~1.gz", kFoundStamp, "....", "6"),
  };
  EXPECT_EQ(headers(listing.out), std::vector<std::string>{e2e::dos_path(tree.root()) + "\\"});
  EXPECT_EQ(file_lines(listing.out), expected) << listing.out;
  EXPECT_EQ(totals_line(listing), "Total found: 7; redated: 0   (Type REDAT /? if you need syntax info)");

  // A blank is a valid character of an 8.3 name; quotes let the user type it.
  RunResult quoted = run_in(tree.root(), {"a b.txt"});
  EXPECT_EQ(file_lines(quoted.out), std::vector<std::string>{listing_line("a b.txt", kFoundStamp, "....", "4")})
      << quoted.out;

  // A link to a directory may stand inside a path the user names.
  RunResult through_link = run_in(tree.root(), {"LINKDIR\\*.*"});
  EXPECT_EQ(listed_names(through_link.out), std::vector<std::string>{"inner.txt"}) << through_link.out;

  // Named directly, a link to a file and a FIFO are found by no search, so
  // nothing is opened or changed through them.
  RunResult named = run_in(tree.root(), {"pipe.txt", "link.txt", "/D:1-1-99"});
  ASSERT_FALSE(named.timed_out) << "the run hung on the FIFO";
  EXPECT_EQ(named.exit_code, 0);
  EXPECT_TRUE(file_lines(named.out + named.err).empty()) << named.out << named.err;
  EXPECT_EQ(totals_line(named), "Total found: 0; redated: 0");
  EXPECT_EQ(tree.mtime_utc("A.TXT"), kFoundTime);
  EXPECT_EQ(tree.mtime_utc("a.txt"), kFoundTime);
}

TEST(HostViewTree, RecursionEndsInLinkLoopsAndStaysInTheTree) {
  TempTree tree("rdXXXXXX");
  TempTree outside;
  outside.file("outside.txt", "", kFoundTime);
  tree.file("top.txt", "", kFoundTime);
  tree.file("a/in_a.txt", "", kFoundTime);
  tree.symlink("..", "a/loop");
  tree.symlink(".", "a/self");
  tree.file("b/in_b.txt", "", kFoundTime);
  tree.symlink(outside.root(), "b/out");
  tree.symlink(outside.path("outside.txt"), "b/outfile.txt");

  RunOptions options;
  options.cwd = tree.root();
  options.args = {"*.*", "/S", "/D:1-1-2000"};
  options.timeout_ms = 20000;
  RunResult result = e2e::run_redat(options);
  ASSERT_FALSE(result.timed_out) << "the walk did not end";
  EXPECT_EQ(result.exit_code, 0);

  std::vector<std::string> walked = headers(result.out);
  ASSERT_EQ(walked.size(), 3u) << result.out;
  EXPECT_EQ(walked[0], e2e::dos_path(tree.root()) + "\\");
  EXPECT_EQ(walked[1], walked[0] + "A\\");
  EXPECT_EQ(walked[2], walked[0] + "B\\");
  EXPECT_EQ(listed_names(result.out), (std::vector<std::string>{"top.txt", "in_a.txt", "in_b.txt"})) << result.out;
  EXPECT_EQ(totals_line(result), "Total found: 3; redated: 3");
  EXPECT_EQ(tree.mtime_utc("top.txt"), "2000-01-01 09:05:00");
  EXPECT_EQ(tree.mtime_utc("b/in_b.txt"), "2000-01-01 09:05:00");
  EXPECT_EQ(outside.mtime_utc("outside.txt"), kFoundTime) << "the walk reached through a link";
}

struct StampCase {
  const char* host_time_utc;
  const char* tz;
  const char* shown;
};

TEST(HostViewStamps, ModificationTimeInLocalTimeWithinTheDosRange) {
  const StampCase cases[] = {
      {"1970-01-01 00:00:00", "TZ=UTC", "Tue  1-01-1980  12:00:00 am"},
      {"1979-12-31 23:59:59", "TZ=UTC", "Tue  1-01-1980  12:00:00 am"},
      {"1998-03-15 09:05:01", "TZ=UTC", "Sun  3-15-1998   9:05:00 am"},
      {"2200-01-01 00:00:00", "TZ=UTC", "Sat 12-31-2107  11:59:58 pm"},
      {"1998-03-15 09:05:00", "TZ=XYZ-1", "Sun  3-15-1998  10:05:00 am"},
      {"1998-03-15 23:30:00", "TZ=XYZ-1", "Mon  3-16-1998  12:30:00 am"},
  };
  for (const StampCase& stamp_case : cases) {
    SCOPED_TRACE(std::string(stamp_case.host_time_utc) + " " + stamp_case.tz);
    TempTree tree;
    tree.file("stamp.txt", "", stamp_case.host_time_utc);
    if (tree.mtime(std::string("stamp.txt")) != e2e::utc_time(stamp_case.host_time_utc)) {
      std::cout << "file system cannot hold " << stamp_case.host_time_utc << "; case left out\n";
      continue;
    }
    RunResult result = run_in(tree.root(), {"stamp.txt"}, {"LC_ALL=C", stamp_case.tz});
    EXPECT_EQ(file_lines(result.out), std::vector<std::string>{listing_line("stamp.txt", stamp_case.shown, "....", "0")})
        << result.out;
  }
}

TEST(HostViewStamps, SetsLocalTimeAndLeavesTheAccessTimeAlone) {
  TempTree tree;
  tree.file("stamp.txt", "", kFoundTime);
  struct timespec times[2];
  times[0].tv_sec = e2e::utc_time("2001-02-03 04:05:06");
  times[0].tv_nsec = 0;
  times[1].tv_sec = 0;
  times[1].tv_nsec = UTIME_OMIT;
  ASSERT_EQ(::utimensat(AT_FDCWD, tree.path("stamp.txt").c_str(), times, 0), 0);

  RunResult result = run_in(tree.root(), {"stamp.txt", "/D:6-1-98", "/T:12:00"}, {"LC_ALL=C", "TZ=XYZ-1"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(file_lines(result.out),
            std::vector<std::string>{change_line("stamp.txt", "Sun  3-15-1998  10:05:00 am", "Mon  6-01-1998  12:00:00 pm")})
      << result.out << result.err;
  EXPECT_EQ(tree.mtime_utc("stamp.txt"), "1998-06-01 11:00:00");
  struct stat status;
  ASSERT_EQ(::stat(tree.path("stamp.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_atime, e2e::utc_time("2001-02-03 04:05:06"));
}

// Builds a locale from the system's sources into `directory`; the reason
// when it cannot.
std::string build_locale(const std::string& directory, const std::string& name) {
  if (std::system("command -v localedef >/dev/null 2>&1") != 0) return "localedef is missing";
  struct stat status;
  if (::stat(("/usr/share/i18n/locales/" + name).c_str(), &status) != 0) return "no locale source " + name;
  std::string output = directory + "/" + name + ".UTF-8";
  std::string command = "localedef -i " + name + " -f UTF-8 '" + output + "' >/dev/null 2>&1";
  int ignored = std::system(command.c_str());  // warnings give a non-zero code, yet a usable locale
  (void)ignored;
  if (::stat((output + "/LC_TIME").c_str(), &status) != 0) return "localedef made no " + name;
  return "";
}

struct LocaleCase {
  const char* name;
  const char* notes_stamp;
  const char* late_stamp;
  const char* notes_size;
  const char* date_switch;
  const char* new_notes_stamp;
};

TEST(HostViewLocale, CountrySettingsFromGermanAndJapaneseLocales) {
  TempTree locales;
  const LocaleCase cases[] = {
      // Day first, '.' between the fields, 24-hour clock, '.' between thousands.
      {"de_DE", "Sun 15.03.1998   9:05:00", "Thu  5.03.1998  14:07:08", "1.234", "/D:1.6.98",
       "Mon  1.06.1998   9:05:00"},
      // Year first; the locale's separators are not single bytes, so DOS's
      // own '-' and ':' stand; 24-hour clock, ',' between thousands.
      {"ja_JP", "Sun 1998-03-15   9:05:00", "Thu 1998-03-05  14:07:08", "1,234", "/D:98-6-1",
       "Mon 1998-06-01   9:05:00"},
  };
  for (const LocaleCase& locale : cases) {
    SCOPED_TRACE(locale.name);
    std::string missing = build_locale(locales.root(), locale.name);
    if (!missing.empty()) GTEST_SKIP() << missing;
    std::vector<std::string> env = {"LOCPATH=" + locales.root(), std::string("LC_ALL=") + locale.name + ".UTF-8",
                                    "TZ=UTC"};
    TempTree tree;
    tree.file("notes.txt", std::string(1234, 'n'), kFoundTime);
    tree.file("late.txt", "", "1998-03-05 14:07:08");

    RunResult listing = run_in(tree.root(), {"*.*"}, env);
    EXPECT_EQ(file_lines(listing.out), (std::vector<std::string>{
                                           listing_line("late.txt", locale.late_stamp, "....", "0"),
                                           listing_line("notes.txt", locale.notes_stamp, "....", locale.notes_size),
                                       }))
        << listing.out;

    RunResult change = run_in(tree.root(), {"notes.txt", locale.date_switch}, env);
    EXPECT_EQ(change.exit_code, 0) << change.out << change.err;
    EXPECT_EQ(file_lines(change.out),
              std::vector<std::string>{change_line("notes.txt", locale.notes_stamp, locale.new_notes_stamp)})
        << change.out << change.err;
    EXPECT_EQ(tree.mtime_utc("notes.txt"), "1998-06-01 09:05:00");
  }
}

TEST(HostViewWorkingDirectory, RemovedWorkingDirectoryMatchesNothing) {
  TempTree tree("rdXXXXXX");
  tree.file("canary.txt", "", kFoundTime);
  // The tree as seen from the root of C: (TMP\RD1A2B3C\ for instance): a name
  // that fell through to the root would reach the canary, as it does from /.
  std::string tree_below_root = e2e::dos_path(tree.root()).substr(3) + "\\";
  RunResult from_root = run_in("/", {tree_below_root + "CANARY.TXT"});
  ASSERT_EQ(listed_names(from_root.out), std::vector<std::string>{"canary.txt"}) << from_root.out;

  const std::vector<std::vector<std::string>> runs = {
      {"*.*"},
      {"ETC\\*.*"},
      {"..\\*.*"},
      {tree_below_root + "CANARY.TXT", "/D:1-1-99"},
  };
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(args[0]);
    tree.dir("gone");
    RunOptions options;
    options.cwd = tree.path("gone");
    options.wrapper = {"sh", "-c", "rmdir '" + tree.path("gone") + "' && exec \"$0\" \"$@\""};
    options.args = args;
    options.timeout_ms = 15000;
    RunResult result = e2e::run_redat(options);
    ASSERT_FALSE(result.timed_out);
    EXPECT_FALSE(tree.exists("gone")) << "the wrapper did not remove the working directory";
    EXPECT_TRUE(file_lines(result.out + result.err).empty()) << result.out << result.err;
    EXPECT_EQ(totals_line(result).rfind("Total found: 0; redated: 0", 0), 0u) << result.out << result.err;
    EXPECT_EQ(tree.mtime_utc("canary.txt"), kFoundTime);
  }
}

TEST(HostViewKeyboard, PromptWithoutTerminalEndsAtOnceAndChangesNothing) {
  TempTree tree;
  tree.file("a.txt", "", kFoundTime);
  tree.file("b.txt", "", kFoundTime);
  RunOptions options;
  options.cwd = tree.root();
  options.args = {"*.*", "/P", "/D"};
  // Answers on standard input must not count: the keyboard is the terminal.
  // More of them than a pipe holds, so that the run ends with answers still
  // unread, as a run that does not read its input does.
  while (options.stdin_text.size() <= (1u << 20)) options.stdin_text += "yyyy\r\nAAAA\n";
  options.timeout_ms = 15000;
  auto started = std::chrono::steady_clock::now();
  RunResult result = e2e::run_redat(options);
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(result.timed_out) << "the run waited for a key that cannot come";
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_EQ(tree.mtime_utc("a.txt"), kFoundTime);
  EXPECT_EQ(tree.mtime_utc("b.txt"), kFoundTime);
  std::string totals = totals_line(result);
  EXPECT_EQ(totals.substr(totals.size() - 12), "; redated: 0") << totals;
  bool said_so = false;
  for (const std::string& line : lines_of(result.err)) said_so = said_so || line.rfind("Error:  ", 0) == 0;
  EXPECT_TRUE(said_so) << "no message on standard error: " << result.err;
}

}  // namespace

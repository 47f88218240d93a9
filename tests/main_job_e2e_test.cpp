// End-to-end runs of redat's main job on real files: listing, new dates and
// times, stamps copied from a template, attribute changes, a file that cannot
// be changed, and the session that the README shows.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e_support.h"

namespace {

using e2e::crlf;
using e2e::header_of;

using e2e::RunResult;
using e2e::TempTree;

// Appending the character '\0' puts a real NUL into the string, which counts in its length: 0x21
// gives five bytes. Comparisons with a stored value therefore see the NUL as well.
std::string plain_hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return std::string(text) + '\0';
}

// The attribute value as written: plain hex text ending in one NUL.
::testing::AssertionResult holds_plain_hex(const std::optional<std::string>& stored, unsigned expected) {
  if (!stored) return ::testing::AssertionFailure() << "no user.DOSATTRIB, expected 0x" << std::hex << expected;
  const std::string& text = *stored;
  // The shortest accepted value is four bytes: 0x, one digit and the NUL. Searching from index 2,
  // the first character that is no hex digit must be the last one. In "0x21" with its NUL that is
  // index 4 of size 5; a blank or an earlier NUL would be found sooner and fail the check.
  bool form = text.size() >= 4 && text.compare(0, 2, "0x") == 0 && text.back() == '\0' &&
              text.find_first_not_of("0123456789abcdefABCDEF", 2) == text.size() - 1;
  if (!form) return ::testing::AssertionFailure() << "user.DOSATTRIB is not hex text with one NUL: \"" << text << "\"";
  unsigned value = static_cast<unsigned>(std::strtoul(text.c_str() + 2, nullptr, 16));
  if (value != expected) {
    return ::testing::AssertionFailure() << "user.DOSATTRIB holds 0x" << std::hex << value << ", expected 0x" << expected;
  }
  return ::testing::AssertionSuccess();
}

// Sets the access time and leaves the modification time alone, since UTIME_OMIT tells the kernel
// to skip the second entry. The ASSERT inside ends this helper and not the calling test, though
// the test is still marked as failed.
void set_atime_utc(const TempTree& tree, const std::string& relative, const char* when) {
  struct timespec times[2];
  times[0].tv_sec = e2e::utc_time(when);
  times[0].tv_nsec = 0;
  times[1].tv_sec = 0;
  times[1].tv_nsec = UTIME_OMIT;
  ASSERT_EQ(::utimensat(AT_FDCWD, tree.path(relative).c_str(), times, 0), 0);
}

// A missing file gives a text that equals no time, so the comparison in the test fails with a
// readable message.
std::string atime_utc(const TempTree& tree, const std::string& relative) {
  struct stat status;
  if (::stat(tree.path(relative).c_str(), &status) != 0) return "(no file)";
  struct tm fields;
  ::gmtime_r(&status.st_atime, &fields);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &fields);
  return text;
}

// The NUL is appended separately because a string built from the literal "0x20\0" would stop at
// the NUL and lose it.
const std::string archive = std::string("0x20") + '\0';

// The README's directory: NOTES.TXT (Archive, 1,234 bytes) and README.TXT
// (Archive and Read-only, 512 bytes).
void make_readme_files(TempTree& tree) {
  // The two files cover both sources of the attribute column. Archive comes from the stored value
  // 0x20 in each; the R of readme.txt comes from its mode 0444, as bit 0x01 is not in the value.
  // Its odd second, 14:31:59, shows up as 2:31:58 pm because DOS counts in steps of two seconds.
  tree.file("notes.txt", std::string(1234, 'n'), "1998-03-15 09:05:00", 0644);
  tree.set_xattr("notes.txt", "user.DOSATTRIB", archive);
  tree.file("readme.txt", std::string(512, 'r'), "1997-05-02 14:31:59", 0444);
  tree.set_xattr("readme.txt", "user.DOSATTRIB", "0x20");  // the older form, without the NUL
}

TEST(MainJobE2E, ListingShowsTheDosViewAndChangesNothing) {
  TempTree tree("rdXXXXXX");
  make_readme_files(tree);
  tree.file("empty.txt", "", "1998-01-05 08:00:00", 0600);
  tree.file("hidden.txt", std::string(1234567, 'h'), "1980-01-01 00:00:00", 0444);
  // 0x27 is 0x20 Archive, 0x04 System, 0x02 Hidden and 0x01 Read-only together, which fills all
  // four places as [ASHR]. The length 1,234,567 makes the size column use two commas.
  tree.set_xattr("hidden.txt", "user.DOSATTRIB", plain_hex(0x27));
  tree.file("other.dat", "x", "1998-01-05 08:00:00");
  std::string header = header_of(tree);
  // Checked before the run, since the expected output is built from this header and would
  // otherwise repeat a wrong one.
  ASSERT_EQ(header.rfind("C:\\", 0), 0u) << header;

  RunResult run = e2e::run_redat(tree.root(), {"*.txt"});

  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, crlf({
                         "",
                         header,
                         "  empty.txt     Mon  1-05-1998   8:00:00 am    [....]             0 bytes",
                         "  hidden.txt    Tue  1-01-1980  12:00:00 am    [ASHR]     1,234,567 bytes",
                         "  notes.txt     Sun  3-15-1998   9:05:00 am    [A...]         1,234 bytes",
                         "  readme.txt    Fri  5-02-1997   2:31:58 pm    [A..R]           512 bytes",
                         "",
                         "Files found: 4; redated: 0 in " + header,
                         "",
                         "Total found: 4; redated: 0   (Type REDAT /? if you need syntax info)",
                     }));
  // A listing must not tidy up what it reads: the odd second is not rounded to 58, the value
  // without a NUL gets none, and empty.txt is not given an attribute it lacked.
  EXPECT_EQ(tree.mtime_utc("readme.txt"), "1997-05-02 14:31:59");
  EXPECT_EQ(tree.mode("readme.txt"), 0444u);
  EXPECT_EQ(tree.xattr("readme.txt", "user.DOSATTRIB"), std::optional<std::string>("0x20"));
  EXPECT_EQ(tree.xattr("notes.txt", "user.DOSATTRIB"), std::optional<std::string>(archive));
  EXPECT_EQ(tree.mode("empty.txt"), 0600u);
  EXPECT_EQ(tree.xattr("empty.txt", "user.DOSATTRIB"), std::nullopt);
}

// Files of every kind get the new stamps; their modes, their attribute
// values and their access times stay exactly as they were.
TEST(MainJobE2E, DateAndTimeAreSetOnEveryKindOfFile) {
  struct Fixture {
    const char* name;
    const char* line_start;  // name column and found stamp
    mode_t mode;
    std::optional<std::string> attributes;
  };
  // The attribute values cover the forms a file may bring along: hex with a NUL, hex without one,
  // system and hidden bits (0x26), and no value at all. Two of the modes have no write bit, so the
  // new stamp must get through and the mode must still be the same afterwards.
  const Fixture fixtures[] = {
      {"notes.txt", "  notes.txt     Sun  3-15-1998   9:05:00 am", 0644, archive},
      {"readme.txt", "  readme.txt    Fri  5-02-1997   2:31:58 pm", 0444, std::string("0x21")},
      {"boot.txt", "  boot.txt      Mon  1-05-1998   8:00:00 am", 0400, plain_hex(0x26)},
      {"plain.txt", "  plain.txt     Tue  1-01-1980  12:00:00 am", 0664, std::nullopt},
  };
  // Goes by index with the fixtures above, so both lists must be kept in the same order. The last
  // stamp lies before 1980, where DOS dates begin, and its line shows the earliest DOS date,
  // 1-01-1980 12:00:00 am, instead.
  const char* found_stamps[] = {"1998-03-15 09:05:00", "1997-05-02 14:31:59", "1998-01-05 08:00:00",
                                "1979-06-30 23:00:00"};
  TempTree tree("rdXXXXXX");
  for (size_t i = 0; i < std::size(fixtures); ++i) {
    tree.file(fixtures[i].name, "text", found_stamps[i], fixtures[i].mode);
    if (fixtures[i].attributes) tree.set_xattr(fixtures[i].name, "user.DOSATTRIB", *fixtures[i].attributes);
    // Set after the file has been written and its attribute stored, so that preparing the file
    // cannot disturb the access time that is checked after the run.
    set_atime_utc(tree, fixtures[i].name, "2001-02-03 04:05:06");
  }
  tree.file("keep.dat", "", "1998-03-15 09:05:00");
  std::string header = header_of(tree);

  RunResult run = e2e::run_redat(tree.root(), {"*.txt", "/D:6-1-98", "/T:12:00"});

  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  std::vector<std::string> lines = {"", header};
  // The run reports files by name, while the fixtures stand in another order. The outer loop gives
  // the expected order and the inner one looks up the matching fixture, so boot.txt comes first
  // although it is third in the table.
  for (const char* ordered : {"boot.txt", "notes.txt", "plain.txt", "readme.txt"}) {
    for (const Fixture& fixture : fixtures) {
      if (std::string(fixture.name) == ordered) {
        lines.push_back(std::string(fixture.line_start) + "  -->  Mon  6-01-1998  12:00:00 pm");
      }
    }
  }
  lines.insert(lines.end(), {"", "Files found: 4; redated: 4 in " + header, "", "Total found: 4; redated: 4"});
  EXPECT_EQ(run.out, crlf(lines));
  for (const Fixture& fixture : fixtures) {
    SCOPED_TRACE(fixture.name);
    EXPECT_EQ(tree.mtime_utc(fixture.name), "1998-06-01 12:00:00");
    EXPECT_EQ(tree.mode(fixture.name), fixture.mode);
    // Compared byte for byte, so readme.txt must still hold 0x21 without a NUL; rewriting the same
    // number in the other form would fail.
    EXPECT_EQ(tree.xattr(fixture.name, "user.DOSATTRIB"), fixture.attributes);
    EXPECT_EQ(atime_utc(tree, fixture.name), "2001-02-03 04:05:06");
  }
  EXPECT_EQ(tree.mtime_utc("keep.dat"), "1998-03-15 09:05:00");
}

// /C copies both stamps, /CD the date, /CT the time, to DOS's two seconds;
// a stamp that is not copied stays as found, and so do attributes.
TEST(MainJobE2E, TemplateStampsAreCopied) {
  struct Case {
    const char* template_switch;
    // What both lines show after the arrow. The two mtimes below can differ from each other,
    // because the shown time hides an odd second.
    const char* new_stamp_shown;
    const char* new_mtime;
    const char* new_memo_mtime;
  };
  // With /CD, memo.doc takes the date 1997-05-02 and keeps its own 09:05:01, while report.doc
  // keeps 09:05:00. With /C and /CT the time comes from the template, whose 14:31:59 is cut to
  // 14:31:58, so both files end on the same second.
  const Case cases[] = {
      {"/C=template.tpl", "Fri  5-02-1997   2:31:58 pm", "1997-05-02 14:31:58", "1997-05-02 14:31:58"},
      {"/CD=template.tpl", "Fri  5-02-1997   9:05:00 am", "1997-05-02 09:05:00", "1997-05-02 09:05:01"},
      {"/CT=template.tpl", "Sun  3-15-1998   2:31:58 pm", "1998-03-15 14:31:58", "1998-03-15 14:31:58"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.template_switch);
    TempTree tree("rdXXXXXX");
    tree.file("template.tpl", "t", "1997-05-02 14:31:59", 0444);
    tree.file("report.doc", "r", "1998-03-15 09:05:00", 0644);
    tree.file("memo.doc", "m", "1998-03-15 09:05:01", 0444);
    tree.set_xattr("memo.doc", "user.DOSATTRIB", "0x21");
    std::string header = header_of(tree);

    RunResult run = e2e::run_redat(tree.root(), {"*.doc", c.template_switch});

    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, crlf({
                           "",
                           header,
                           "  memo.doc      Sun  3-15-1998   9:05:00 am  -->  " + std::string(c.new_stamp_shown),
                           "  report.doc    Sun  3-15-1998   9:05:00 am  -->  " + std::string(c.new_stamp_shown),
                           "",
                           "Files found: 2; redated: 2 in " + header,
                           "",
                           "Total found: 2; redated: 2",
                       }));
    EXPECT_EQ(tree.mtime_utc("report.doc"), c.new_mtime);
    // memo.doc was found at an odd second: a stamp that is not copied keeps
    // it, though the line shows DOS's two seconds.
    EXPECT_EQ(tree.mtime_utc("memo.doc"), c.new_memo_mtime);
    EXPECT_EQ(tree.mode("memo.doc"), 0444u);
    EXPECT_EQ(tree.xattr("memo.doc", "user.DOSATTRIB"), std::optional<std::string>("0x21"));
    EXPECT_EQ(tree.mode("report.doc"), 0644u);
    EXPECT_EQ(tree.xattr("report.doc", "user.DOSATTRIB"), std::nullopt);
    // The template is only read: it keeps its odd second even though the copies were cut to 58.
    EXPECT_EQ(tree.mtime_utc("template.tpl"), "1997-05-02 14:31:59");
  }
}

// Attribute changes: read-only lives in the write bits, A, S and H in
// user.DOSATTRIB; only the bits that change are written.
TEST(MainJobE2E, AttributeChangesReachModeAndExtendedAttribute) {
  struct File {
    const char* name;
    mode_t mode_before;
    std::optional<std::string> value_before;
    const char* column_after;  // the listing's attribute column afterwards
    mode_t mode_after;
    // Unlike the mode, the value may be absent, and that is a result of its own: the attribute
    // must not exist, which is not the same as holding zero.
    std::optional<unsigned> value_after;  // nothing: no user.DOSATTRIB
  };
  struct Case {
    const char* change;
    std::vector<File> files;
  };
  // The bits are 0x01 R, 0x02 H, 0x04 S and 0x20 A. Under /A+R-H, rw_h.txt goes from 0x22 to 0x21
  // and loses its write bits, while ro_bare.txt already fits and gets no value. Under /A+H,
  // ro_bare.txt gets 0x02 and not 0x03, because R did not change. Under /A-R-A, 0x21 becomes zero
  // and the attribute is removed, while 0x24 leaves 0x04. Clearing R gives write permission back
  // to the owner alone: 0440 becomes 0640 and 0555 becomes 0755.
  const Case cases[] = {
      {"/A+R-H",
       {
           {"ro_ahr.txt", 0444, plain_hex(0x23), "[A..R]", 0444, 0x21},
           {"ro_bare.txt", 0444, std::nullopt, "[...R]", 0444, std::nullopt},
           {"rw_h.txt", 0664, plain_hex(0x22), "[A..R]", 0444, 0x21},
           {"rw_bare.txt", 0644, std::nullopt, "[...R]", 0444, 0x01},
       }},
      {"/A+H",
       {
           {"ro_ar.txt", 0444, plain_hex(0x21), "[A.HR]", 0444, 0x23},
           {"ro_bare.txt", 0444, std::nullopt, "[..HR]", 0444, 0x02},
           {"ro_a.txt", 0444, std::string("0x20"), "[A.HR]", 0444, 0x22},
           {"rw_bare.txt", 0600, std::nullopt, "[..H.]", 0600, 0x02},
       }},
      {"/A-R-A",
       {
           {"ro_ar.txt", 0444, plain_hex(0x21), "[....]", 0644, std::nullopt},
           {"ro_grp.txt", 0440, std::nullopt, "[....]", 0640, std::nullopt},
           {"rw_a.txt", 0644, plain_hex(0x20), "[....]", 0644, std::nullopt},
           {"ro_sa.txt", 0555, plain_hex(0x24), "[.S..]", 0755, 0x04},
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    TempTree tree("rdXXXXXX");
    for (const File& file : c.files) {
      tree.file(file.name, "data", "1998-03-15 09:05:00", file.mode_before);
      if (file.value_before) tree.set_xattr(file.name, "user.DOSATTRIB", *file.value_before);
    }
    std::string header = header_of(tree);

    RunResult run = e2e::run_redat(tree.root(), {"*.txt", c.change});

    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    // The changing run prints stamps and no attribute column, so a second run without switches
    // shows how redat itself reads back what it wrote.
    RunResult listing = e2e::run_redat(tree.root(), {"*.txt"});
    std::string count = std::to_string(c.files.size());
    for (const File& file : c.files) {
      SCOPED_TRACE(file.name);
      std::string line = "  " + std::string(file.name);
      // Two blanks and a name field of 14 make 16 positions; "  ro_ahr.txt" has 12 and is filled
      // up with four blanks.
      line.resize(16, ' ');
      line += "Sun  3-15-1998   9:05:00 am";
      // The stamp after the arrow equals the one before it. A file whose attributes alone are
      // changed still gets an arrow and counts as redated, even ro_bare.txt, where nothing had to
      // be written.
      EXPECT_NE(run.out.find("\r\n" + line + "  -->  Sun  3-15-1998   9:05:00 am\r\n"), std::string::npos)
          << run.out;
      // The size is set to the right in 14 positions after the bracket: two blanks, eleven more
      // and the digit 4. The line breaks on both sides make the search match a whole line.
      EXPECT_NE(listing.out.find("\r\n" + line + "    " + file.column_after + "  " + std::string(11, ' ') + "4 bytes\r\n"),
                std::string::npos)
          << listing.out;
      EXPECT_EQ(tree.mode(file.name), file.mode_after);
      if (file.value_after) {
        EXPECT_TRUE(holds_plain_hex(tree.xattr(file.name, "user.DOSATTRIB"), *file.value_after));
      } else {
        EXPECT_EQ(tree.xattr(file.name, "user.DOSATTRIB"), std::nullopt);
      }
      EXPECT_EQ(tree.mtime_utc(file.name), "1998-03-15 09:05:00");
    }
    EXPECT_NE(run.out.find("\r\nFiles found: " + count + "; redated: " + count + " in " + header + "\r\n"),
              std::string::npos)
        << run.out;
  }
}

// A file that the host refuses to change (immutable) is reported on its own
// line and skipped; the others are changed and the run ends normally.
TEST(MainJobE2E, RefusedFileIsReportedAndTheRunGoesOn) {
  // Root passes ordinary permission checks, so a mode without write bits would not stop the run;
  // the immutable flag refuses changes even to root.
  if (!e2e::running_as_root()) GTEST_SKIP() << "chattr +i needs root";
  TempTree tree("rdXXXXXX");
  tree.file("a.txt", "a", "1998-03-15 09:05:00", 0644);
  tree.file("b.txt", "b", "1998-03-15 09:05:00", 0444);
  tree.file("c.txt", "c", "1998-03-15 09:05:00", 0644);
  std::string command = "chattr +i '" + tree.path("b.txt") + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "this file system has no immutable flag";
  std::string header = header_of(tree);

  RunResult run = e2e::run_redat(tree.root(), {"*.txt", "/D:6-1-98", "/T:12:00"});

  EXPECT_EQ(run.exit_code, 0);
  // Standard output breaks off in the middle of b.txt's line, with no line end. The error text
  // that completes the line goes to standard error, and so does all that follows, c.txt and the
  // totals included. The two streams are therefore compared separately, and standard error is not
  // empty here although the exit code is 0.
  EXPECT_EQ(run.out, "\r\n" + header + "\r\n" +
                         "  a.txt         Sun  3-15-1998   9:05:00 am  -->  Mon  6-01-1998  12:00:00 pm\r\n"
                         "  b.txt         Sun  3-15-1998   9:05:00 am");
  // Error 5 is DOS's "access denied". It comes from the step named "clear", before the new stamp
  // is set, so b.txt counts as found but not as redated: 3 and 2.
  EXPECT_EQ(run.err, crlf({
                         "  DOS error 5 dec on \"clear\"",
                         "  c.txt         Sun  3-15-1998   9:05:00 am  -->  Mon  6-01-1998  12:00:00 pm",
                         "",
                         "Files found: 3; redated: 2 in " + header,
                         "",
                         "Total found: 3; redated: 2",
                     }));
  EXPECT_EQ(tree.mtime_utc("a.txt"), "1998-06-01 12:00:00");
  EXPECT_EQ(tree.mtime_utc("b.txt"), "1998-03-15 09:05:00");
  EXPECT_EQ(tree.mtime_utc("c.txt"), "1998-06-01 12:00:00");
  EXPECT_EQ(tree.mode("b.txt"), 0444u);
  EXPECT_EQ(tree.xattr("b.txt", "user.DOSATTRIB"), std::nullopt);
}

// Builds today's date as redat prints it, for instance "Mon  6-01-1998": the month is padded with
// a blank, the day with a zero. The weekday names come from a table, so no locale can change them,
// and the date is taken in UTC like the file times in these tests.
std::string today_shown() {
  static const char* const weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  time_t now = std::time(nullptr);
  struct tm fields;
  ::gmtime_r(&now, &fields);
  char text[32];
  // The struct counts months from 0 and years from 1900, hence the two additions.
  std::snprintf(text, sizeof text, "%s %2d-%02d-%04d", weekdays[fields.tm_wday], fields.tm_mon + 1, fields.tm_mday,
                fields.tm_year + 1900);
  return text;
}

// The same day in the form that mtime_utc returns, to be joined with a time of day.
std::string today_utc() {
  time_t now = std::time(nullptr);
  struct tm fields;
  ::gmtime_r(&now, &fields);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &fields);
  return text;
}

// The commands of the README's "Using it", one after the other in one
// directory, with the README's files.
TEST(MainJobE2E, ReadmeSessionWorksAsWritten) {
  // The steps share this one tree and each starts from what the one before it left, so they cannot
  // be reordered or dropped singly. The second run sets noon on notes.txt, which the last run
  // shows as the found time, and the third makes report.doc read-only before it is stamped from
  // the template.
  TempTree tree("rdXXXXXX");
  make_readme_files(tree);
  tree.file("report.doc", "r", "1998-01-05 08:00:00", 0644);
  tree.file("template.doc", "t", "1997-05-02 14:31:58", 0644);
  tree.file("sub/deep.txt", "d", "1998-01-05 08:00:00", 0664);
  // The list has DOS line ends, so the carriage return must not become part of a name when
  // @files.lst is read.
  tree.file("files.lst", "notes.txt\r\nreport.doc\r\n", nullptr, 0644);
  std::string header = header_of(tree);
  std::string sub_header = header_of(tree, "sub");

  // $ redat '*.txt'
  RunResult listing = e2e::run_redat(tree.root(), {"*.txt"});
  EXPECT_EQ(listing.exit_code, 0);
  EXPECT_EQ(listing.out, crlf({
                             "",
                             header,
                             "  notes.txt     Sun  3-15-1998   9:05:00 am    [A...]         1,234 bytes",
                             "  readme.txt    Fri  5-02-1997   2:31:58 pm    [A..R]           512 bytes",
                             "",
                             "Files found: 2; redated: 0 in " + header,
                             "",
                             "Total found: 2; redated: 0   (Type REDAT /? if you need syntax info)",
                         }));

  // $ redat '*.txt' /D:6-1-98 /T:12:00
  RunResult dated = e2e::run_redat(tree.root(), {"*.txt", "/D:6-1-98", "/T:12:00"});
  EXPECT_EQ(dated.exit_code, 0);
  EXPECT_EQ(dated.out, crlf({
                           "",
                           header,
                           "  notes.txt     Sun  3-15-1998   9:05:00 am  -->  Mon  6-01-1998  12:00:00 pm",
                           "  readme.txt    Fri  5-02-1997   2:31:58 pm  -->  Mon  6-01-1998  12:00:00 pm",
                           "",
                           "Files found: 2; redated: 2 in " + header,
                           "",
                           "Total found: 2; redated: 2",
                       }));
  EXPECT_EQ(tree.mtime_utc("notes.txt"), "1998-06-01 12:00:00");
  EXPECT_EQ(tree.mtime_utc("readme.txt"), "1998-06-01 12:00:00");

  // $ redat '*.*' /S /A+R
  RunResult protected_tree = e2e::run_redat(tree.root(), {"*.*", "/S", "/A+R"});
  EXPECT_EQ(protected_tree.exit_code, 0);
  // Five files in the root and deep.txt below it make six. readme.txt is among them although it
  // needed no change, and the directory sub is not counted.
  EXPECT_NE(protected_tree.out.find("\r\nTotal found: 6; redated: 6\r\n"), std::string::npos) << protected_tree.out;
  EXPECT_NE(protected_tree.out.find("\r\n" + sub_header + "\r\n  deep.txt "), std::string::npos)
      << protected_tree.out;
  // README.TXT was read-only already: nothing of it is written.
  struct Protected {
    const char* name;
    // No value here means that this loop skips the check, not that the attribute must be absent;
    // readme.txt does have one, which is compared after the loop.
    std::optional<unsigned> value;
  };
  const Protected protected_files[] = {
      {"notes.txt", 0x21}, {"readme.txt", std::nullopt}, {"report.doc", 0x01},
      {"template.doc", 0x01}, {"files.lst", 0x01}, {"sub/deep.txt", 0x01},
  };
  for (const Protected& file : protected_files) {
    SCOPED_TRACE(file.name);
    // Read-only means that no write bit is left for owner, group or others, so all three are
    // masked at once.
    EXPECT_EQ(tree.mode(file.name) & 0222, 0u);
    if (file.value) {
      EXPECT_TRUE(holds_plain_hex(tree.xattr(file.name, "user.DOSATTRIB"), *file.value));
    }
  }
  EXPECT_EQ(tree.xattr("readme.txt", "user.DOSATTRIB"), std::optional<std::string>("0x20"));
  // /S goes down into the directory but must not treat it as a file to protect.
  EXPECT_EQ(tree.mode("sub"), 0755u);

  // $ redat report.doc /C=template.doc
  RunResult copied = e2e::run_redat(tree.root(), {"report.doc", "/C=template.doc"});
  EXPECT_EQ(copied.exit_code, 0);
  EXPECT_EQ(copied.out, crlf({
                            "",
                            header,
                            "  report.doc    Mon  1-05-1998   8:00:00 am  -->  Fri  5-02-1997   2:31:58 pm",
                            "",
                            "Files found: 1; redated: 1 in " + header,
                            "",
                            "Total found: 1; redated: 1",
                        }));
  EXPECT_EQ(tree.mtime_utc("report.doc"), "1997-05-02 14:31:58");
  // The previous step left this file read-only. It takes the template's stamp all the same and is
  // read-only again afterwards.
  EXPECT_EQ(tree.mode("report.doc"), 0444u);

  // $ redat @files.lst /P /D, answering y at both prompts on the terminal
  e2e::RunOptions asked;
  asked.cwd = tree.root();
  asked.args = {"@files.lst", "/P", "/D"};
  asked.with_terminal = true;
  // The number is which appearance of the prompt the key answers: the first y goes to notes.txt,
  // the second to report.doc. Waiting for the prompt keeps a key from being sent before it is
  // asked for.
  asked.keys = {{" [Yes No All Quit] ", "y", 1}, {" [Yes No All Quit] ", "y", 2}};
  std::string day = today_utc();
  RunResult prompted = e2e::run_redat(asked);
  // After a timeout the output is cut off and the comparisons below would say little, so the test
  // stops here.
  ASSERT_FALSE(prompted.timed_out) << prompted.err;
  EXPECT_EQ(prompted.exit_code, 0);
  // The prompt with its outer blanks is 19 characters long. It is wiped by going back 19 places,
  // writing 19 blanks and going back again, so that the arrow lands right behind the found stamp.
  // A change in the prompt's length must change all three counts.
  std::string erase = std::string(19, '\b') + std::string(19, ' ') + std::string(19, '\b');
  std::string today = today_shown();
  // With the terminal attached, the whole report goes to standard error together with the prompts,
  // and nothing is left for standard output.
  EXPECT_EQ(prompted.out, "");
  EXPECT_EQ(prompted.err,
            crlf({
                "",
                header,
                "  notes.txt     Mon  6-01-1998  12:00:00 pm [Yes No All Quit] " + erase + "  -->  " + today +
                    "  12:00:00 pm",
                "  report.doc    Fri  5-02-1997   2:31:58 pm [Yes No All Quit] " + erase + "  -->  " + today +
                    "   2:31:58 pm",
                "",
                "Files found: 2; redated: 2 in " + header,
                "",
                "Total found: 2; redated: 2",
            }));
  // /D without a date sets today's and leaves the time as found: noon from the second step for
  // notes.txt, 14:31:58 from the template for report.doc.
  EXPECT_EQ(tree.mtime_utc("notes.txt"), day + " 12:00:00");
  EXPECT_EQ(tree.mtime_utc("report.doc"), day + " 14:31:58");
  EXPECT_EQ(tree.mode("notes.txt"), 0444u);
  // 0x21 is the Archive bit from the start plus the Read-only bit from the /A+R step; stamping a
  // protected file must lose neither.
  EXPECT_TRUE(holds_plain_hex(tree.xattr("notes.txt", "user.DOSATTRIB"), 0x21));
}

}  // namespace

// End-to-end runs of redat over directory trees (/S) and file lists
// (@list), on real files.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e_support.h"

namespace {

using e2e::crlf;
using e2e::header_of;

using e2e::RunResult;
using e2e::TempTree;

const char* const found_stamp = "Sun  3-15-1998   9:05:00 am";

// "  name" in its 14 columns, then the found stamp.
std::string line_start(const std::string& name) {
  std::string line = "  " + name;
  line.resize(16, ' ');
  return line + found_stamp;
}

// A count as the report prints it in the C locale: 20,001.
std::string with_thousands(int count) {
  std::string digits = std::to_string(count);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<size_t>(at), ",");
  return digits;
}

std::string upper_name(std::string name) {
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

const std::string one_byte_listed = "    [....]             1 bytes";

// A directory of the expected report: its host path in the tree and the
// names it shows, in their order.
struct ShownDirectory {
  std::string relative;
  std::vector<std::string> names;
};

// Headers, file lines and summaries for directories shown one after the other.
std::vector<std::string> report_of(const TempTree& tree, const std::vector<ShownDirectory>& directories,
                                   const std::string& line_end, bool changing) {
  std::vector<std::string> lines;
  for (const ShownDirectory& directory : directories) {
    std::string header = header_of(tree, directory.relative);
    lines.push_back("");
    lines.push_back(header);
    for (const std::string& name : directory.names) lines.push_back(line_start(name) + line_end);
    std::string count = std::to_string(directory.names.size());
    lines.push_back("");
    lines.push_back("Files found: " + count + "; redated: " + (changing ? count : "0") + " in " + header);
  }
  return lines;
}

// R with ALPHA (ONE, TWO with DEEPER below it) and BETA (B1), and a hidden
// directory HID. Host byte order puts "Beta" before "alpha"; DOS name order
// puts ALPHA first. TWO holds no .txt file, but the walk goes on below it.
// LINK leads back to ALPHA and OUT out of the tree: neither is walked.
void make_tree(TempTree& tree, const TempTree& outside) {
  const char* const files[] = {"top.txt",      "zz.txt",        "keep.dat",        "alpha/a.txt",
                               "alpha/one/o.txt", "alpha/two/t.dat", "alpha/two/deeper/d.txt", "Beta/b.txt",
                               "Beta/b1/b1.txt", "hid/h.txt"};
  for (const char* file : files) tree.file(file, "x", "1998-03-15 09:05:00");
  tree.set_xattr("hid", "user.DOSATTRIB", std::string("0x12") + '\0');
  tree.symlink("alpha", "link");
  tree.symlink(outside.root(), "out");
}

TEST(SubdirsE2E, WalkIsBreadthFirstInDosNameOrder) {
  struct Case {
    std::vector<std::string> extra_args;
    std::string line_end;
    bool changing;
    const char* txt_mtime_after;
  };
  const Case cases[] = {
      {{}, one_byte_listed, false, "1998-03-15 09:05:00"},
      {{"/D:6-1-98"}, "  -->  Mon  6-01-1998   9:05:00 am", true, "1998-06-01 09:05:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.changing ? "with /D" : "listing");
    TempTree tree("rdXXXXXX");
    TempTree outside("rdXXXXXX");
    outside.file("x.txt", "x", "1998-03-15 09:05:00");
    make_tree(tree, outside);
    std::vector<std::string> args = {"*.txt", "/S"};
    args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());

    RunResult run = e2e::run_redat(tree.root(), args);

    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    std::vector<std::string> lines = report_of(tree,
                                               {
                                                   {"", {"top.txt", "zz.txt"}},
                                                   {"alpha", {"a.txt"}},
                                                   {"Beta", {"b.txt"}},
                                                   {"hid", {"h.txt"}},
                                                   {"alpha/one", {"o.txt"}},
                                                   {"Beta/b1", {"b1.txt"}},
                                                   {"alpha/two/deeper", {"d.txt"}},
                                               },
                                               c.line_end, c.changing);
    lines.push_back("");
    lines.push_back(c.changing ? "Total found: 8; redated: 8"
                               : "Total found: 8; redated: 0   (Type REDAT /? if you need syntax info)");
    EXPECT_EQ(run.out, crlf(lines));
    for (const char* file : {"top.txt", "zz.txt", "alpha/a.txt", "alpha/one/o.txt", "alpha/two/deeper/d.txt",
                             "Beta/b.txt", "Beta/b1/b1.txt", "hid/h.txt"}) {
      EXPECT_EQ(tree.mtime_utc(file), c.txt_mtime_after) << file;
      EXPECT_EQ(tree.mode(file), 0644u) << file;
      EXPECT_EQ(tree.xattr(file, "user.DOSATTRIB"), std::nullopt) << file;
    }
    for (const char* file : {"keep.dat", "alpha/two/t.dat"}) {
      EXPECT_EQ(tree.mtime_utc(file), "1998-03-15 09:05:00") << file;
    }
    EXPECT_EQ(outside.mtime_utc("x.txt"), "1998-03-15 09:05:00");
    EXPECT_EQ(tree.xattr("hid", "user.DOSATTRIB"), std::optional<std::string>(std::string("0x12") + '\0'));
  }
}

// A level wider than a 64 KB queue holds (4,000 sibling directories queue
// about 100 KB of paths, 20,000 about 500 KB) is walked whole, in the order a
// narrow tree is, with every file changed.
TEST(SubdirsE2E, WideLevelsAreWalkedWhole) {
  for (int width : {4000, 20000}) {
    SCOPED_TRACE(width);
    TempTree tree("rdXXXXXX");
    tree.file("top.txt", "x", "1998-03-15 09:05:00");
    std::vector<std::string> names;
    for (int i = 0; i < width; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "d%05d", i);
      names.push_back(name);
      tree.file(std::string(name) + "/f.txt", "x", "1998-03-15 09:05:00");
    }
    std::string changed = "  -->  Fri  1-01-1999   9:05:00 am";

    RunResult run = e2e::run_redat(tree.root(), {"*.*", "/S", "/D:1-1-99"});

    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    // Each directory's header is the tree's with the directory's own name,
    // which is its DOS name (looked up once: a lookup per name would read
    // the wide directory again for each).
    std::string root_header = header_of(tree);
    std::vector<std::string> lines = report_of(tree, {{"", {"top.txt"}}}, changed, true);
    for (const std::string& name : names) {
      std::string header = root_header + upper_name(name) + "\\";
      lines.insert(lines.end(), {"", header, line_start("f.txt") + changed, "",
                                 "Files found: 1; redated: 1 in " + header});
    }
    lines.push_back("");
    lines.push_back("Total found: " + with_thousands(width + 1) + "; redated: " + with_thousands(width + 1));
    EXPECT_TRUE(run.out == crlf(lines)) << run.out.substr(0, 2000);
    for (const std::string& name : names) {
      ASSERT_EQ(tree.mtime_utc(name + "/f.txt"), "1999-01-01 09:05:00") << name;
    }
  }
}

// A list with comments, notices, quoted names (one with a blank), a name
// without an extension, '/' as separator and a tab between two names, whose
// last line (a notice) has no line end; then a list that does not exist.
TEST(FileListE2E, ListWithCommentsNoticesAndQuotedNames) {
  TempTree tree("rdXXXXXX");
  for (const char* file : {"notes.txt", "a b.txt", "c.txt", "readme", "readme.txt", "q.txt", "sub/deep.txt"}) {
    tree.file(file, "x", "1998-03-15 09:05:00");
  }
  tree.file("files.lst",
            "; REDAT file list\r\n"
            ":Checking the notes\r\n"
            "notes.txt ; the notes; and more\r\n"
            "\"a b.txt\"c.txt\r\n"
            "  readme\r\n"
            ":  Then the Subdirectory\r\n"
            "sub/deep.txt\tnotes.txt\r\n"
            ":last notice, no line end",
            "1998-03-15 09:05:00");
  std::string header = header_of(tree);
  std::string sub_header = header_of(tree, "sub");
  std::string changed = "  -->  Mon  6-01-1998   9:05:00 am";

  RunResult run = e2e::run_redat(tree.root(), {"@files.lst", "@nolist.lst", "/D:6-1-98"});

  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, crlf({
                         "Notice:  Checking the notes",
                         "",
                         header,
                         line_start("notes.txt") + changed,
                         line_start("a b.txt") + changed,
                         line_start("c.txt") + changed,
                         line_start("readme") + changed,
                         "Notice:    Then the Subdirectory",
                         "",
                         "Files found: 4; redated: 4 in " + header,
                         "",
                         sub_header,
                         line_start("deep.txt") + changed,
                         "",
                         "Files found: 1; redated: 1 in " + sub_header,
                         "",
                         header,
                         line_start("notes.txt").substr(0, 16) + "Mon  6-01-1998   9:05:00 am" + changed,
                         "Notice:  last notice, no line end",
                         "Unable to open file list:  " + header + "NOLIST.LST",
                         "",
                         "Files found: 1; redated: 1 in " + header,
                         "",
                         "Total found: 6; redated: 6",
                     }));
  for (const char* file : {"notes.txt", "a b.txt", "c.txt", "readme", "sub/deep.txt"}) {
    EXPECT_EQ(tree.mtime_utc(file), "1998-06-01 09:05:00") << file;
    EXPECT_EQ(tree.mode(file), 0644u) << file;
    EXPECT_EQ(tree.xattr(file, "user.DOSATTRIB"), std::nullopt) << file;
  }
  for (const char* file : {"readme.txt", "q.txt", "files.lst"}) {
    EXPECT_EQ(tree.mtime_utc(file), "1998-03-15 09:05:00") << file;
  }
}

}  // namespace

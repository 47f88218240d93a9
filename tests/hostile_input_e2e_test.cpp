// End-to-end runs of redat on hostile host input: file lists that are no
// files, names no DOS program would make, huge directories, trees and
// working directories deeper than a path can be, and files or directories
// that change under the running program at its prompt.  Every run must end
// by itself, with a clear exit code and message, without a signal, and leave
// every file it was not asked to change exactly as it was.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e_support.h"
#include "tests/hostile_support.h"

namespace {

using e2e::header_of;

using e2e::KeyStep;
using e2e::RunOptions;
using e2e::RunResult;
using e2e::TempTree;
using namespace hostile;

// ---------------------------------------------------------------------------
// File lists that are no readable text files.

TEST(HostileFileList, ListThatIsNoFileIsReportedAndTheRunGoesOn) {
  struct Case {
    const char* what;
    std::function<void(TempTree&)> make;
    std::string token;
    std::function<std::string(const TempTree&)> shown_name;
  };
  const std::vector<Case> cases = {
      {"a directory", [](TempTree& tree) { tree.file("books/x.txt", "x"); }, "@books",
       [](const TempTree& tree) { return header_of(tree) + "BOOKS\\*.*"; }},
      {"/dev/zero", [](TempTree&) {}, "@/dev/zero",
       [](const TempTree&) { return e2e::dos_path("/dev") + "\\ZERO"; }},
      {"a FIFO that nobody writes to", [](TempTree& tree) { tree.fifo("pipe.lst"); }, "@pipe.lst",
       [](const TempTree& tree) { return header_of(tree) + "PIPE.LST"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree("rdXXXXXX");
    c.make(tree);
    tree.file("after.txt", "after", old_stamp.c_str());

    RunResult run = e2e::run_redat(piped_run(tree.root(), {c.token, "after.txt"}));

    ASSERT_TRUE(ended_by_itself(run));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(holds(run.out, "Unable to open file list:  " + c.shown_name(tree) + "\r\n")) << run.out;
    EXPECT_TRUE(holds(run.out, name_column("AFTER.TXT"))) << run.out;
    EXPECT_TRUE(holds(run.out, "Total found: 1; redated: 0")) << run.out;
    EXPECT_EQ(run.err, "");
  }
}

// Both lists are 100 MB, sparse beyond their first block.  The first starts
// with a spec that never ends, so the list is given up after 80 characters;
// the second is nothing but NUL bytes, which separate specs, so it yields none.
TEST(HostileFileList, HundredMegabyteListsEndQuickly) {
  struct Case {
    const char* what;
    std::string head;
    bool too_long;
  };
  const Case cases[] = {
      {"no separator", std::string(65536, 'A'), true},
      {"only separators", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree("rdXXXXXX");
    tree.file("huge.lst", c.head);
    ASSERT_EQ(::truncate(tree.path("huge.lst").c_str(), off_t{100} << 20), 0);
    tree.file("after.txt", "after", old_stamp.c_str());
    FileState list_before = state_of(tree, "huge.lst");

    RunResult run = e2e::run_redat(piped_run(tree.root(), {"/D:6-1-98", "@huge.lst", "after.txt"}));

    ASSERT_TRUE(ended_by_itself(run));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(holds(run.out, "Filespec too long in file list!  Closing file list.\r\n"), c.too_long) << run.out;
    EXPECT_TRUE(holds(run.out, "Total found: 1; redated: 1")) << run.out;
    EXPECT_EQ(tree.mtime_utc("after.txt"), "1998-06-01 14:31:58");
    struct stat status;
    ASSERT_EQ(::stat(tree.path("huge.lst").c_str(), &status), 0);
    EXPECT_EQ(status.st_mtime, list_before.mtime);
    EXPECT_EQ(status.st_size, off_t{100} << 20);
  }
}

// The list is found as a file by the search of the first filespec; at that
// file's prompt it is replaced.  Opening the list afterwards must neither
// block on the FIFO nor read the directory.
TEST(HostileFileList, ListReplacedAfterItWasFoundIsNotOpened) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> replace;
  };
  const Case cases[] = {
      {"by a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }},
      {"by a directory", [](const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree("rdXXXXXX");
    tree.file("list.lst", "after.txt\r\n", old_stamp.c_str());
    tree.file("after.txt", "after", old_stamp.c_str());
    std::string list = tree.path("list.lst");
    KeyStep replace_list{prompt, "n", 1, [&] {
                           ASSERT_EQ(::unlink(list.c_str()), 0);
                           c.replace(list);
                         }};

    RunResult run = e2e::run_redat(prompted_run(tree.root(), {"/P", "/A+H", "list.lst", "@list.lst"}, {replace_list}));

    ASSERT_TRUE(ended_by_itself(run));
    EXPECT_EQ(run.exit_code, 0);
    std::string report = run.out + run.err;
    EXPECT_EQ(count_of(report, prompt), 1u) << report;
    EXPECT_TRUE(holds(report, "Unable to open file list:  " + header_of(tree) + "LIST.LST\r\n")) << report;
    EXPECT_FALSE(holds(report, name_column("AFTER.TXT"))) << report;
    EXPECT_EQ(tree.xattr("after.txt", "user.DOSATTRIB"), std::nullopt);
  }
}

// ---------------------------------------------------------------------------
// Names no DOS program would make.

TEST(HostileNames, ControlCharactersAndLongNamesAreListedAndChangedByTheirDosNames) {
  struct Entry {
    std::string host_name;
    std::string dos_name;
  };
  const std::vector<Entry> entries = {
      {"a\tb", "AB~1"},
      {"x\001y", "XY~1"},
      {"new\nline", "NEWLIN~1"},
      {"back\\slash", "BACKSL~1"},
      {std::string(255, 'n'), "NNNNNN~1"},
      {std::string(251, 'n') + ".txt", "NNNNNN~1.TXT"},
      {"plain.txt", "PLAIN.TXT"},
      {"sub\tdir/in\177side.txt", "INSIDE~1.TXT"},
  };
  TempTree tree("rdXXXXXX");
  for (const Entry& entry : entries) tree.file(entry.host_name, entry.host_name, old_stamp.c_str(), 0644);

  RunResult listing = e2e::run_redat(piped_run(tree.root(), {"/S"}));

  ASSERT_TRUE(ended_by_itself(listing));
  EXPECT_EQ(listing.exit_code, 0);
  for (const Entry& entry : entries) EXPECT_TRUE(holds(listing.out, name_column(entry.dos_name))) << entry.dos_name;
  EXPECT_TRUE(holds(listing.out, "\r\n" + header_of(tree) + "SUBDIR~1\\\r\n")) << listing.out;
  EXPECT_TRUE(holds(listing.out, "Total found: 8; redated: 0")) << listing.out;
  for (const Entry& entry : entries) EXPECT_EQ(tree.mtime_utc(entry.host_name), old_stamp) << entry.dos_name;

  // Two of them named by their DOS names, one through an aliased directory.
  RunResult hidden = e2e::run_redat(piped_run(tree.root(), {"/A+H", "xy~1", "subdir~1/inside~1.txt"}));

  ASSERT_TRUE(ended_by_itself(hidden));
  EXPECT_EQ(hidden.exit_code, 0);
  EXPECT_TRUE(holds(hidden.out, "Total found: 2; redated: 2")) << hidden.out;
  for (const Entry& entry : entries) {
    bool named = entry.dos_name == "XY~1" || entry.dos_name == "INSIDE~1.TXT";
    std::optional<std::string> expected;
    if (named) expected = std::string("0x2") + '\0';
    EXPECT_EQ(tree.xattr(entry.host_name, "user.DOSATTRIB"), expected) << entry.dos_name;
  }

  RunResult redated = e2e::run_redat(piped_run(tree.root(), {"/S", "/D:6-1-98", "/T:12:00"}));

  ASSERT_TRUE(ended_by_itself(redated));
  EXPECT_EQ(redated.exit_code, 0);
  EXPECT_TRUE(holds(redated.out, "Total found: 8; redated: 8")) << redated.out;
  for (const Entry& entry : entries) {
    SCOPED_TRACE(entry.dos_name);
    EXPECT_EQ(tree.mtime_utc(entry.host_name), "1998-06-01 12:00:00");
    EXPECT_EQ(tree.content(entry.host_name), entry.host_name);
    EXPECT_EQ(tree.mode(entry.host_name), 0644u);
  }
}

// ---------------------------------------------------------------------------
// A directory of 200,000 entries, with names that are their own DOS names
// and with names that all need an alias of the same stem.

void make_empty_files(const std::string& directory, const char* name_format, int count) {
  int parent = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(parent, 0) << directory;
  for (int number = 0; number < count; ++number) {
    char name[64];
    std::snprintf(name, sizeof name, name_format, number);
    int fd = ::openat(parent, name, O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << name << ": " << std::strerror(errno);
    ::close(fd);
  }
  ::close(parent);
}

TEST(HostileDirectory, TwoHundredThousandEntriesAreAllListedOnceAndCounted) {
  constexpr int count = 200000;
  for (const char* name_format : {"f%06d.txt", "longname%06d.txt"}) {
    SCOPED_TRACE(name_format);
    TempTree tree("rdXXXXXX");
    tree.dir("many");
    make_empty_files(tree.path("many"), name_format, count);
    RunOptions options = piped_run(tree.path("many"), {});
    options.timeout_ms = 60000;

    RunResult run = e2e::run_redat(options);

    ASSERT_TRUE(ended_by_itself(run));
    EXPECT_EQ(run.exit_code, 0);
    std::set<std::string> names;
    size_t file_lines = 0;
    for (size_t start = 0, end; (end = run.out.find("\r\n", start)) != std::string::npos; start = end + 2) {
      std::string line = run.out.substr(start, end - start);
      if (line.size() < 16 || line.compare(0, 2, "  ") != 0 || !holds(line, " bytes")) continue;
      ++file_lines;
      std::string name = line.substr(2, 14);
      names.insert(name.substr(0, name.find(' ')));
    }
    EXPECT_EQ(file_lines, static_cast<size_t>(count));
    EXPECT_EQ(names.size(), static_cast<size_t>(count)) << "two entries share a DOS name";
    EXPECT_TRUE(holds(run.out, "\r\nFiles found: 200,000; redated: 0 in " + header_of(tree, "many") + "\r\n"));
    EXPECT_TRUE(holds(run.out, "\r\nTotal found: 200,000; redated: 0   (Type REDAT /? if you need syntax info)\r\n"));
    // One walk over the entries instead of the three that the tree's own
    // clean-up makes (flags, modes, removal).
    remove_tree(tree.path("many"));
  }
}

// ---------------------------------------------------------------------------
// Paths longer than the working buffer holds.

// Names of nested directories that, below a directory whose DOS path has
// `from` characters, lead to one whose DOS path has exactly `to`: each adds a
// backslash and a valid 8.3 name of up to 8 characters.
std::vector<std::string> chain_of_length(size_t from, size_t to) {
  std::vector<std::string> names;
  for (size_t left = to - from; left > 0;) {
    size_t step = left <= 9 ? left : (left >= 11 ? 9 : 5);
    names.push_back(std::string(step - 1, static_cast<char>('a' + names.size() % 26)));
    left -= step;
  }
  return names;
}

std::string joined(const std::vector<std::string>& names, size_t count) {
  std::string path;
  for (size_t i = 0; i < count; ++i) path += (i == 0 ? "" : "/") + names[i];
  return path;
}

// The walk goes down one chain.  Directory A has a DOS path of 73
// characters, so its F.TXT makes the longest path that fits (79); B below it
// (78 characters) is queued, but its search pattern no longer fits: the walk
// ends there with everything before it listed or changed as asked.
TEST(HostileTree, WalkEndsWithSpammedBufferAtTheFirstDirectoryTooDeep) {
  struct Case {
    const char* what;
    std::vector<std::string> switches;
    const char* new_stamp;
  };
  const Case cases[] = {
      {"listing", {"/S"}, nullptr},
      {"new date", {"/S", "/D:6-1-98"}, "1998-06-01 14:31:58"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree("rdXXXXXX");
    size_t root_length = e2e::dos_path(tree.root()).size();
    if (root_length > 60) GTEST_SKIP() << "the temporary directory is too deep for this test";
    std::vector<std::string> chain = chain_of_length(root_length, 73);
    chain.push_back("bbbb");
    std::vector<std::string> reached = {"top.txt"};
    tree.file("top.txt", "top", old_stamp.c_str());
    for (size_t depth = 1; depth < chain.size(); ++depth) {
      reached.push_back(joined(chain, depth) + "/f.txt");
      tree.file(reached.back(), "f", old_stamp.c_str());
    }
    ASSERT_EQ(e2e::dos_path(tree.path(joined(chain, chain.size() - 1))).size(), 73u);
    std::string beyond = joined(chain, chain.size()) + "/g.txt";
    tree.file(beyond, "g", old_stamp.c_str());
    FileState beyond_before = state_of(tree, beyond);

    RunResult run = e2e::run_redat(piped_run(tree.root(), c.switches));

    ASSERT_TRUE(ended_by_itself(run));
    EXPECT_EQ(run.exit_code, 20);
    EXPECT_TRUE(holds(run.err, spammed)) << run.err;
    std::string report = run.out + run.err;
    EXPECT_EQ(count_of(report, name_column("F.TXT")), chain.size() - 1) << report;
    EXPECT_FALSE(holds(report, name_column("G.TXT"))) << report;
    for (const std::string& file : reached) {
      EXPECT_EQ(tree.mtime_utc(file), c.new_stamp ? c.new_stamp : old_stamp) << file;
      EXPECT_EQ(tree.mode(file), 0644u) << file;
    }
    EXPECT_EQ(state_of(tree, beyond), beyond_before);
  }
}

// A relative filespec gets the working directory in front of it; where that
// makes 80 characters or more, nothing is searched and nothing changed.
TEST(HostileTree, RelativeSpecFromDeepWorkingDirectory) {
  struct Case {
    const char* what;
    size_t directory_length;
    std::vector<std::string> args;
    int exit_code;
    bool f_changed;
  };
  const Case cases[] = {
      {"path of exactly 79", 73, {"/D:6-1-98", "f.txt"}, 0, true},
      {"path of 80", 73, {"/D:6-1-98", "ff.txt"}, 20, false},
      {"directory of 100", 100, {"/D:6-1-98", "f.txt"}, 20, false},
      {"default filespec in a directory of 100", 100, {}, 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree("rdXXXXXX");
    size_t root_length = e2e::dos_path(tree.root()).size();
    if (root_length > 60) GTEST_SKIP() << "the temporary directory is too deep for this test";
    std::vector<std::string> chain = chain_of_length(root_length, c.directory_length);
    std::string deep = joined(chain, chain.size());
    tree.file(deep + "/f.txt", "f", old_stamp.c_str());
    tree.file(deep + "/ff.txt", "ff", old_stamp.c_str());
    FileState ff_before = state_of(tree, deep + "/ff.txt");

    RunResult run = e2e::run_redat(piped_run(tree.path(deep), c.args));

    ASSERT_TRUE(ended_by_itself(run));
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(holds(run.err, spammed), c.exit_code == 20) << run.err;
    EXPECT_EQ(tree.mtime_utc(deep + "/f.txt"), c.f_changed ? "1998-06-01 14:31:58" : old_stamp);
    EXPECT_EQ(state_of(tree, deep + "/ff.txt"), ff_before);
  }
}

// A working directory whose host path passes the host's own path limit:
// its DOS path is far longer than 79 characters as well.
TEST(HostileTree, WorkingDirectoryBeyondTheHostPathLimit) {
  TempTree tree("rdXXXXXX");
  const std::string level(200, 'd');
  constexpr int depth = 25;  // 25 * 201 bytes: past PATH_MAX (4096)
  int directory = ::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(directory, 0);
  for (int i = 0; i < depth; ++i) {
    ASSERT_EQ(::mkdirat(directory, level.c_str(), 0755), 0);
    int below = ::openat(directory, level.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(directory);
    ASSERT_GE(below, 0);
    directory = below;
  }
  int file = ::openat(directory, "f.txt", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  struct timespec times[2] = {{0, UTIME_OMIT}, {e2e::utc_time(old_stamp.c_str()), 0}};
  ASSERT_EQ(::futimens(file, times), 0);
  ::close(file);

  // No path reaches the directory, so the run inherits it from this process.
  int home = ::open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(home, 0);
  ASSERT_EQ(::fchdir(directory), 0);
  RunResult run = e2e::run_redat(piped_run("", {"/D:6-1-98", "f.txt"}));
  ASSERT_EQ(::fchdir(home), 0);
  ::close(home);

  EXPECT_EQ(run.exit_code, 20);
  EXPECT_TRUE(holds(run.err, spammed)) << run.out << run.err;
  struct stat status;
  ASSERT_EQ(::fstatat(directory, "f.txt", &status, AT_SYMLINK_NOFOLLOW), 0);
  ::close(directory);
  EXPECT_EQ(status.st_mtime, e2e::utc_time(old_stamp.c_str()));
}

// ---------------------------------------------------------------------------
// The tree changes while redat waits at its prompt.

// The directory of the prompted file goes away.  Renamed, its files are
// still the entries the search found, and they are the ones changed; removed,
// the change of that file and of the next one fails on their own lines.
TEST(HostileRace, DirectoryOfThePromptedFileGoesAway) {
  struct Case {
    const char* what;
    std::function<void(TempTree&)> change;
    bool changed;
  };
  const Case cases[] = {
      {"renamed", [](TempTree& tree) { ASSERT_EQ(::rename(tree.path("sub").c_str(), tree.path("moved").c_str()), 0); },
       true},
      {"removed", [](TempTree& tree) { remove_tree(tree.path("sub")); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree("rdXXXXXX");
    tree.file("sub/a.txt", "a", old_stamp.c_str());
    tree.file("sub/b.txt", "b", old_stamp.c_str());
    tree.file("sub.txt", "c", old_stamp.c_str());
    FileState outside_before = state_of(tree, "sub.txt");
    std::vector<KeyStep> steps = {{prompt, "y", 1, [&] { c.change(tree); }}, {prompt, "y", 2}};

    RunResult run = e2e::run_redat(prompted_run(tree.root(), {"/P", "/D:6-1-98", "/A+H", "sub/*.*"}, steps));

    ASSERT_TRUE(ended_by_itself(run));
    EXPECT_EQ(run.exit_code, 0);
    std::string report = run.out + run.err;
    if (c.changed) {
      EXPECT_TRUE(holds(report, "Total found: 2; redated: 2")) << report;
      for (const char* name : {"moved/a.txt", "moved/b.txt"}) {
        EXPECT_EQ(tree.mtime_utc(name), "1998-06-01 14:31:58") << name;
        EXPECT_EQ(tree.xattr(name, "user.DOSATTRIB"), std::optional<std::string>(std::string("0x2\0", 4))) << name;
      }
    } else {
      EXPECT_TRUE(holds_match(report, R"re(  DOS error [23] dec on "(clear|open)")re")) << report;
      EXPECT_TRUE(holds_match(report, R"re(Total found: [12]; redated: 0)re")) << report;
    }
    EXPECT_EQ(state_of(tree, "sub.txt"), outside_before);
  }
}

// With /S, BB is queued while the root is scanned and goes away at the prompt
// for a file of AA, before its own scan: it is passed over without a word.
TEST(HostileRace, QueuedDirectoryGoesAwayBeforeItsScan) {
  struct Case {
    const char* what;
    std::function<void(TempTree&)> change;
  };
  const Case cases[] = {
      {"renamed", [](TempTree& tree) { ASSERT_EQ(::rename(tree.path("bb").c_str(), tree.path("zz").c_str()), 0); }},
      {"removed", [](TempTree& tree) { remove_tree(tree.path("bb")); }},
      {"replaced by a file",
       [](TempTree& tree) {
         ASSERT_EQ(::rename(tree.path("bb").c_str(), tree.path("zz").c_str()), 0);
         tree.file("bb", "now a file", old_stamp.c_str());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree("rdXXXXXX");
    tree.file("aa/a.txt", "a", old_stamp.c_str());
    tree.file("bb/b.txt", "b", old_stamp.c_str());
    tree.file("bb/cc/c.txt", "c", old_stamp.c_str());
    FileState b_before = state_of(tree, "bb/b.txt");
    FileState c_before = state_of(tree, "bb/cc/c.txt");
    std::vector<KeyStep> steps = {{prompt, "y", 1, [&] { c.change(tree); }}};

    RunResult run = e2e::run_redat(prompted_run(tree.root(), {"/P", "/S", "/D:6-1-98"}, steps));

    ASSERT_TRUE(ended_by_itself(run));
    EXPECT_EQ(run.exit_code, 0);
    std::string report = run.out + run.err;
    EXPECT_EQ(count_of(report, prompt), 1u) << report;
    EXPECT_FALSE(holds(report, "DOS error")) << report;
    EXPECT_TRUE(holds(report, "\r\nTotal found: 1; redated: 1\r\n")) << report;
    EXPECT_EQ(tree.mtime_utc("aa/a.txt"), "1998-06-01 14:31:58");
    if (tree.exists("zz")) {
      EXPECT_EQ(state_of(tree, "zz/b.txt"), b_before);
      EXPECT_EQ(state_of(tree, "zz/cc/c.txt"), c_before);
    }
    if (c.what == std::string("replaced by a file")) {
      EXPECT_EQ(tree.content("bb"), "now a file");
    }
  }
}

// Between the search and the change the file is replaced.  No step may reach
// through a link to its target outside the tree, nor block on a FIFO; the
// file's line shows a DOS error and nothing else changes.
TEST(HostileRace, FileReplacedAtThePromptIsNotReachedThrough) {
  struct Case {
    const char* what;
    bool by_link;
    mode_t found_mode;
    std::vector<std::string> switches;
  };
  const Case cases[] = {
      {"link, new date", true, 0644, {"/D:6-1-98"}},
      {"link, new date on a read-only file", true, 0444, {"/D:6-1-98"}},
      {"link, hidden set", true, 0644, {"/A+H"}},
      {"link, read-only cleared", true, 0444, {"/A-R"}},
      {"link, stamps and attributes", true, 0644, {"/D:6-1-98", "/T:12:00", "/A+R-A"}},
      {"FIFO, new date", false, 0644, {"/D:6-1-98"}},
      {"FIFO, new date on a read-only file", false, 0444, {"/D:6-1-98"}},
      {"FIFO, hidden set", false, 0644, {"/A+H"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree("rdXXXXXX");
    TempTree outside("rdXXXXXX");
    tree.file("a.txt", "a", old_stamp.c_str(), c.found_mode);
    outside.file("target.txt", "target", "1996-01-01 00:00:00", 0444);
    outside.set_xattr("target.txt", "user.DOSATTRIB", std::string("0x21") + '\0');
    FileState target_before = state_of(outside, "target.txt");
    FileState a_before = state_of(tree, "a.txt");
    FileState replacement_before;
    auto replace = [&] {
      ASSERT_EQ(::rename(tree.path("a.txt").c_str(), tree.path("kept").c_str()), 0);
      if (c.by_link) {
        tree.symlink(outside.path("target.txt"), "a.txt");
      } else {
        tree.fifo("a.txt");
      }
      replacement_before = state_of(tree, "a.txt");
    };
    std::vector<std::string> args = {"/P", "a.txt"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());

    RunResult run = e2e::run_redat(prompted_run(tree.root(), args, {{prompt, "y", 1, replace}}));

    ASSERT_TRUE(ended_by_itself(run));
    EXPECT_EQ(run.exit_code, 0);
    std::string report = run.out + run.err;
    EXPECT_TRUE(holds_match(report, dos_error_line)) << report;
    EXPECT_TRUE(holds(report, "\r\nTotal found: 1; redated: 0\r\n")) << report;
    EXPECT_EQ(state_of(outside, "target.txt"), target_before);
    EXPECT_EQ(state_of(tree, "a.txt"), replacement_before);
    EXPECT_EQ(state_of(tree, "kept"), a_before);
  }
}

// ---------------------------------------------------------------------------
// Command lines past every limit end the run before any file is touched.

TEST(HostileCommandLine, OversizedCommandLinesEndBeforeAnyChange) {
  std::vector<std::string> many = {"/D:6-1-98"};
  many.insert(many.end(), 50000, "a.txt");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {"a filespec of 100,000 characters", {"/D:6-1-98", std::string(100000, 'a')}, "Error:  Filespec too long!"},
      {"50,000 filespecs", many, "Error:  More than 31 filespecs on command line!"},
      {"an empty argument", {"/D:6-1-98", "a.txt", ""}, "Error in filespec!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree("rdXXXXXX");
    tree.file("a.txt", "a", old_stamp.c_str());
    FileState before = state_of(tree, "a.txt");

    RunResult run = e2e::run_redat(piped_run(tree.root(), c.args));

    ASSERT_TRUE(ended_by_itself(run));
    EXPECT_EQ(run.exit_code, 16);
    EXPECT_TRUE(holds(run.err, "\r\n" + c.message + "\r\n")) << run.err;
    EXPECT_EQ(state_of(tree, "a.txt"), before);
  }
}

}  // namespace

// No change reaches past the entry a search found: runs of redat as root over
// a tree that another user rearranges while it runs, and the stamps that a
// change keeps as found.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e_support.h"
#include "tests/hostile_support.h"

namespace {

using e2e::RunOptions;
using e2e::RunResult;
using e2e::TempTree;
using namespace hostile;

const std::string gone_on_clear = "  DOS error 2 dec on \"clear\"";

// A file of the tree is swapped for a link to a file outside it while the
// prompt waits: set-user and set-group bits of the found file, its mode and
// its stamps never reach the outside file, whatever the change asks for.
TEST(EntryFound, FileSwappedForALinkAtThePromptIsLeftAlone) {
  struct Case {
    const char* what;
    mode_t found_mode;
    std::vector<std::string> switches;
  };
  const Case cases[] = {
      {"read-only set on a set-user file", 06777, {"/A:+R"}},
      {"date of a read-only set-user file", 06444, {"/D:1-1-2001"}},
      {"date and hidden", 0644, {"/D:1-1-2001", "/A:+H"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree("rdXXXXXX");
    TempTree outside("rdXXXXXX");
    tree.file("evil", "e", old_stamp.c_str(), 0644);
    tree.chmod("evil", c.found_mode);
    outside.file("tool", "#!/bin/sh\n", "1996-01-01 00:00:00", 0755);
    FileState tool_before = state_of(outside, "tool");
    auto swap = [&] {
      ASSERT_EQ(::rename(tree.path("evil").c_str(), tree.path("evil.real").c_str()), 0);
      tree.symlink(outside.path("tool"), "evil");
    };
    std::vector<std::string> args = {"/P", "EVIL"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());

    RunResult run = e2e::run_redat(prompted_run(tree.root(), args, {{prompt, "y", 1, swap}}));

    ASSERT_TRUE(ended_by_itself(run));
    std::string report = run.out + run.err;
    EXPECT_TRUE(holds(report, gone_on_clear)) << report;
    EXPECT_TRUE(holds(report, "Total found: 1; redated: 0")) << report;
    EXPECT_EQ(state_of(outside, "tool"), tool_before);
    EXPECT_EQ(tree.mode("evil.real"), c.found_mode);
  }
}

// The same race without a prompt to hold the program: another process
// exchanges the file and a link to the outside file as fast as it can while
// redat changes every file again and again.  The outside file never changes.
TEST(EntryFound, ExchangeRaceNeverReachesOutside) {
  if (!e2e::running_as_root()) GTEST_SKIP() << "the race matters where root changes other users' files";
  TempTree tree("rdXXXXXX");
  TempTree outside("rdXXXXXX");
  tree.file("evil", "e", old_stamp.c_str(), 0644);
  tree.chmod("evil", 06777);
  outside.file("tool", "#!/bin/sh\n", "1996-01-01 00:00:00", 0755);
  tree.symlink(outside.path("tool"), "evil.lnk");
  FileState tool_before = state_of(outside, "tool");
  std::atomic<bool> stop{false};
  std::atomic<long> exchanges{0};
  std::thread exchanger([&] {
    while (!stop.load()) {
      if (::renameat2(AT_FDCWD, tree.path("evil").c_str(), AT_FDCWD, tree.path("evil.lnk").c_str(),
                      RENAME_EXCHANGE) == 0) {
        ++exchanges;
      }
    }
  });
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int runs = 0;
  const std::vector<std::vector<std::string>> changes = {{"*.*", "/A:+R"}, {"*.*", "/A:-R"}, {"*.*", "/D:1-1-2001"},
                                                         {"*.*", "/A:+H", "/T:12:00"}};
  while (std::chrono::steady_clock::now() < until) {
    RunResult run = e2e::run_redat(tree.root(), changes[static_cast<size_t>(runs) % changes.size()]);
    ++runs;
    if (!ended_by_itself(run)) break;
  }
  stop = true;
  exchanger.join();
  EXPECT_GT(exchanges.load(), 0);
  EXPECT_GT(runs, 3);
  EXPECT_EQ(state_of(outside, "tool"), tool_before) << runs << " runs, " << exchanges.load() << " exchanges";
}

// While the prompt waits in SUB, SUB becomes a link to a directory outside
// the tree.  The files found are those of the real SUB: they are the ones
// changed; nothing outside changes.
TEST(EntryFound, DirectorySwappedForALinkAtThePromptKeepsItsFiles) {
  TempTree tree("rdXXXXXX");
  TempTree outside("rdXXXXXX");
  for (const char* name : {"sub/a.txt", "sub/b.txt"}) tree.file(name, "s", old_stamp.c_str());
  for (const char* name : {"a.txt", "b.txt"}) outside.file(name, "o", old_stamp.c_str());
  FileState outside_a = state_of(outside, "a.txt");
  FileState outside_b = state_of(outside, "b.txt");
  auto swap = [&] {
    ASSERT_EQ(::rename(tree.path("sub").c_str(), tree.path("sub.real").c_str()), 0);
    tree.symlink(outside.root(), "sub");
  };

  RunResult run = e2e::run_redat(
      prompted_run(tree.root(), {"*.*", "/S", "/P", "/A:+RH", "/D:1-1-2001"}, {{prompt, "a", 1, swap}}));

  ASSERT_TRUE(ended_by_itself(run));
  std::string report = run.out + run.err;
  EXPECT_TRUE(holds(report, "Total found: 2; redated: 2")) << report;
  EXPECT_EQ(state_of(outside, "a.txt"), outside_a);
  EXPECT_EQ(state_of(outside, "b.txt"), outside_b);
  for (const char* name : {"sub.real/a.txt", "sub.real/b.txt"}) {
    EXPECT_EQ(tree.mtime_utc(name), "2001-01-01 14:31:58") << name;
    EXPECT_EQ(tree.mode(name), 0444u) << name;
    EXPECT_EQ(tree.xattr(name, "user.DOSATTRIB"), std::optional<std::string>(std::string("0x3\0", 4))) << name;
  }
}

// At the prompt for A.TXT the file is removed and a directory made in its
// place: the directory is never changed by the file's steps.
TEST(EntryFound, DirectoryInPlaceOfTheFoundFileIsLeftAlone) {
  for (const std::vector<std::string>& switches :
       {std::vector<std::string>{"/A:+RH"}, {"/D:1-1-2001"}, {"/A:+RH", "/D:1-1-2001"}}) {
    SCOPED_TRACE(switches.front());
    TempTree tree("rdXXXXXX");
    tree.file("a.txt", "a", old_stamp.c_str());
    FileState replacement;
    auto replace = [&] {
      ASSERT_EQ(::unlink(tree.path("a.txt").c_str()), 0);
      tree.dir("a.txt");
      replacement = state_of(tree, "a.txt");
    };
    std::vector<std::string> args = {"/P", "A.TXT"};
    args.insert(args.end(), switches.begin(), switches.end());

    RunResult run = e2e::run_redat(prompted_run(tree.root(), args, {{prompt, "y", 1, replace}}));

    ASSERT_TRUE(ended_by_itself(run));
    std::string report = run.out + run.err;
    EXPECT_TRUE(holds(report, gone_on_clear)) << report;
    EXPECT_TRUE(holds(report, "Total found: 1; redated: 0")) << report;
    EXPECT_EQ(state_of(tree, "a.txt"), replacement);
  }
}

// What a change did not ask for stays as found: a date outside DOS's years
// under /T alone, an odd second and its fraction under /D alone.
TEST(EntryFound, StampsNotAskedForStayAsFound) {
  struct Case {
    const char* what;
    const char* found;  // UTC, as touch -d takes it
    std::vector<std::string> switches;
    const char* stored;  // UTC, to the nanosecond
  };
  const Case cases[] = {
      {"a date before 1980 under /T", "1975-06-15 08:00:00", {"/T:12:00"}, "1975-06-15 12:00:00.000000000"},
      {"a date after 2107 under /T", "2200-01-01 08:00:00", {"/T:12:00"}, "2200-01-01 12:00:00.000000000"},
      {"an odd second and its fraction under /D", "1998-03-15 09:05:01.123456789", {"/D:6-1-98"},
       "1998-06-01 09:05:01.123456789"},
      {"a time after 2107 under /D", "2110-04-01 07:00:00", {"/D:6-1-98"}, "1998-06-01 07:00:00.000000000"},
      {"both asked for", "1998-03-15 09:05:01.5", {"/D:6-1-98", "/T:12:00"}, "1998-06-01 12:00:00.000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree("rdXXXXXX");
    tree.file("f.txt", "f");
    std::string set = "TZ=UTC touch -d '" + std::string(c.found) + "' '" + tree.path("f.txt") + "'";
    ASSERT_EQ(std::system(set.c_str()), 0);
    std::vector<std::string> args = {"F.TXT"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());

    RunResult run = e2e::run_redat(tree.root(), args);

    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(holds(run.out, "Total found: 1; redated: 1")) << run.out << run.err;
    struct stat status;
    ASSERT_EQ(::stat(tree.path("f.txt").c_str(), &status), 0);
    char when[64];
    struct tm fields;
    ::gmtime_r(&status.st_mtim.tv_sec, &fields);
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &fields);
    char nanoseconds[16];
    std::snprintf(nanoseconds, sizeof nanoseconds, ".%09ld", status.st_mtim.tv_nsec);
    EXPECT_EQ(std::string(when) + nanoseconds, c.stored);
  }
}

// A local time that the clock skips is no stamp this host can store; one it
// shows twice is its first occurrence.
TEST(EntryFound, LocalTimesAroundSummerTime) {
  struct Case {
    const char* what;
    std::vector<std::string> switches;
    bool stored;
    const char* stored_utc;
  };
  const Case cases[] = {
      {"skipped", {"/D:3-10-2024", "/T:2:30"}, false, ""},
      {"shown twice", {"/D:11-3-2024", "/T:1:30"}, true, "2024-11-03 05:30:00"},
      {"after the skip", {"/D:3-10-2024", "/T:3:30"}, true, "2024-03-10 07:30:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree("rdXXXXXX");
    tree.file("f.txt", "f", old_stamp.c_str());
    RunOptions options = piped_run(tree.root(), {"F.TXT"});
    options.args.insert(options.args.end(), c.switches.begin(), c.switches.end());
    options.env = {"LC_ALL=C", "TZ=America/New_York"};

    RunResult run = e2e::run_redat(options);

    EXPECT_EQ(run.exit_code, 0);
    std::string report = run.out + run.err;
    if (c.stored) {
      EXPECT_TRUE(holds(report, "Total found: 1; redated: 1")) << report;
      EXPECT_EQ(tree.mtime_utc("f.txt"), c.stored_utc);
    } else {
      EXPECT_TRUE(holds(report, "  DOS error 13 dec on \"redat\"")) << report;
      EXPECT_TRUE(holds(report, "Total found: 1; redated: 0")) << report;
      EXPECT_EQ(tree.mtime_utc("f.txt"), old_stamp);
    }
  }
}

}  // namespace

// What a search reported is what a later step reaches, whatever the caches
// still remember: a directory queued by /S is walked only as itself, and a
// file that a repeated search reports is changed only if it is still the
// one reported.  Runs with the view cache at its normal size and set so
// small that every listing is let go and read again.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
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

struct CacheSize {
  const char* what;
  std::vector<std::string> env;
};
const CacheSize cache_sizes[] = {
    {"normal cache", {"LC_ALL=C", "TZ=UTC"}},
    {"evicting cache", {"LC_ALL=C", "TZ=UTC", "REDAT_VIEW_CACHE=2,16,2"}},
};

bool exchange(const std::string& a, const std::string& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

// A/P/X is queued when P is searched; at the prompt in A/Q, which comes
// before X's turn, X changes.  A link or another directory in its place is
// not walked: nothing outside the tree, and nothing of the newcomer, is
// changed.
TEST(ReportedDirectory, WhatTakesAQueuedDirectorysPlaceIsNotWalked) {
  struct Case {
    const char* what;
    std::function<void(TempTree&, const TempTree&)> change;
  };
  const Case cases[] = {
      {"exchanged with a link out of the tree",
       [](TempTree& tree, const TempTree&) { ASSERT_TRUE(exchange(tree.path("a/p/x"), tree.path("a/p/l"))); }},
      {"renamed away, a link in its place",
       [](TempTree& tree, const TempTree& outside) {
         ASSERT_EQ(::rename(tree.path("a/p/x").c_str(), tree.path("a/p/y").c_str()), 0);
         tree.symlink(outside.root(), "a/p/x");
       }},
      {"renamed away, another directory in its place",
       [](TempTree& tree, const TempTree&) {
         ASSERT_EQ(::rename(tree.path("a/p/x").c_str(), tree.path("a/p/y").c_str()), 0);
         tree.file("a/p/x/root.cfg", "new", old_stamp.c_str());
       }},
  };
  for (const CacheSize& size : cache_sizes) {
    for (const Case& c : cases) {
      for (const std::vector<std::string>& change : {std::vector<std::string>{"/A:+R"}, {"/D:1-2-99", "/A:+H"}}) {
        SCOPED_TRACE(std::string(size.what) + ", " + c.what + ", " + change.front());
        TempTree tree("rdXXXXXX");
        TempTree outside("rdXXXXXX");
        tree.file("a/p/x/in.txt", "in", old_stamp.c_str());
        tree.file("a/q/f.txt", "f", old_stamp.c_str());
        outside.file("root.cfg", "secret", old_stamp.c_str());
        tree.symlink(outside.root(), "a/p/l");
        FileState outside_before = state_of(outside, "root.cfg");
        RunOptions options =
            prompted_run(tree.root(), {"*.*", "/S", "/P"}, {{prompt, "a", 1, [&] { c.change(tree, outside); }}});
        options.args.insert(options.args.end(), change.begin(), change.end());
        options.env = size.env;
        RunResult run = e2e::run_redat(options);

        ASSERT_TRUE(ended_by_itself(run));
        std::string report = run.out + run.err;
        EXPECT_EQ(state_of(outside, "root.cfg"), outside_before) << report;
        EXPECT_FALSE(holds(report, "root.cfg")) << report;
        EXPECT_TRUE(holds(report, "\r\nTotal found: 1; redated: 1\r\n")) << report;
        if (tree.exists("a/p/x/root.cfg") && !tree.exists("a/p/l/in.txt")) {
          EXPECT_EQ(tree.mtime_utc("a/p/x/root.cfg"), old_stamp);
          EXPECT_EQ(tree.xattr("a/p/x/root.cfg", "user.DOSATTRIB"), std::nullopt);
          EXPECT_EQ(tree.mode("a/p/x/root.cfg"), 0644u);
        }
      }
    }
  }
}

// The race of the prompt without a prompt: another process exchanges a
// directory and a link to a directory outside the tree as fast as it can
// while /S walks the tree again and again with a cache that forgets every
// listing.  Nothing outside changes.
TEST(ReportedDirectory, ExchangeRaceWithAnEvictingCacheNeverLeavesTheTree) {
  TempTree tree("rdXXXXXX");
  TempTree outside("rdXXXXXX");
  for (const char* name : {"000/p/x/in.txt", "001/a.txt", "002/b.txt", "003/c/d.txt"}) {
    tree.file(name, "t", old_stamp.c_str());
  }
  outside.file("root.cfg", "secret", old_stamp.c_str());
  tree.symlink(outside.root(), "000/p/l");
  FileState outside_before = state_of(outside, "root.cfg");
  std::atomic<bool> stop{false};
  std::atomic<long> exchanges{0};
  std::thread exchanger([&] {
    while (!stop.load()) {
      if (exchange(tree.path("000/p/x"), tree.path("000/p/l"))) ++exchanges;
    }
  });
  const std::vector<std::vector<std::string>> changes = {{"*.*", "/S", "/A:+R"}, {"*.*", "/S", "/A:-R", "/D:1-2-99"},
                                                         {"*.*", "/S", "/A:+H"}};
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int runs = 0;
  bool outside_reported = false;
  while (std::chrono::steady_clock::now() < until) {
    RunOptions options = piped_run(tree.root(), changes[static_cast<size_t>(runs) % changes.size()]);
    options.env = cache_sizes[1].env;
    RunResult run = e2e::run_redat(options);
    ++runs;
    if (holds(run.out + run.err, "root.cfg")) outside_reported = true;
    if (!ended_by_itself(run)) break;
  }
  stop = true;
  exchanger.join();
  EXPECT_GT(exchanges.load(), 0);
  EXPECT_GT(runs, 3);
  EXPECT_FALSE(outside_reported);
  EXPECT_EQ(state_of(outside, "root.cfg"), outside_before) << runs << " runs, " << exchanges.load() << " exchanges";
}

void set_mtime(const std::string& path, time_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// A file named twice is searched twice; the second search reports what the
// first saw.  Meanwhile f.txt is exchanged with a hard link to another file
// of the same user.  A change reaches a file only where a line reports that
// file (each shows its own found stamp): never the one that took the name
// after the search.
TEST(RepeatedSearch, AChangeReachesOnlyTheFileTheSearchReported) {
  TempTree tree("rdXXXXXX");
  tree.file("t/f.txt", "own", nullptr);
  tree.file("other/o.txt", "other", nullptr);
  tree.dir("own");
  // Each file has a second name that the exchanges leave alone.
  ASSERT_EQ(::link(tree.path("t/f.txt").c_str(), tree.path("own/a.txt").c_str()), 0);
  ASSERT_EQ(::link(tree.path("other/o.txt").c_str(), tree.path("t/f.lnk").c_str()), 0);
  const time_t own_found = e2e::utc_time("1997-05-02 14:31:58");
  const time_t other_found = e2e::utc_time("1996-01-01 00:00:00");
  const std::string own_line = "5-02-1997   2:31:58 pm  -->";
  const std::string other_line = "1-01-1996  12:00:00 am  -->";
  std::atomic<bool> stop{false};
  std::atomic<long> exchanges{0};
  std::thread exchanger([&] {
    while (!stop.load()) {
      if (exchange(tree.path("t/f.txt"), tree.path("t/f.lnk"))) ++exchanges;
    }
  });
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int runs = 0;
  int unreported_changes = 0;
  std::string example;
  for (size_t round = 0; std::chrono::steady_clock::now() < until; ++round) {
    const CacheSize& size = cache_sizes[round % 2];
    set_mtime(tree.path("other/o.txt"), other_found);
    set_mtime(tree.path("own/a.txt"), own_found);
    RunOptions options = piped_run(tree.root(), {"T\\F.TXT", "T\\F.TXT", "/D:1-2-99"});
    options.env = size.env;
    RunResult run = e2e::run_redat(options);
    ++runs;
    if (!ended_by_itself(run)) break;
    std::string report = run.out + run.err;
    bool own_changed = tree.mtime("own/a.txt") != own_found;
    bool other_changed = tree.mtime("other/o.txt") != other_found;
    if ((own_changed && !holds(report, own_line)) || (other_changed && !holds(report, other_line))) {
      ++unreported_changes;
      if (example.empty()) example = std::string(size.what) + ":\n" + report;
    }
  }
  stop = true;
  exchanger.join();
  EXPECT_GT(exchanges.load(), 0);
  EXPECT_GT(runs, 3);
  EXPECT_EQ(unreported_changes, 0) << "of " << runs << " runs; " << example;
}

}  // namespace

// A signal that comes while a file is being changed waits until the change
// is over and the file's line is out, on every kind of drive: runs ended by
// SIGTERM, SIGINT and SIGHUP at a random point of a walk over a FAT image
// and over a host tree.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e_support.h"
#include "tests/fat_image_support.h"
#include "tests/hostile_support.h"

namespace {

using e2e::RunOptions;
using e2e::RunResult;
using e2e::TempTree;
using fat_e2e::Fixture;
using fat_e2e::Kind;
using fat_e2e::make_fixture;
using fat_e2e::put_file;

// One run of `options` on a terminal, where each line goes out as it is
// made, ended by `signal_number` once its first changed file's line is out.
RunResult run_ended_by(RunOptions options, int signal_number) {
  options.stdout_to = e2e::Stream::terminal;
  options.signal_after = "-->";
  options.signal_number = signal_number;
  options.timeout_ms = hostile::run_timeout_ms;
  RunResult run = e2e::run_redat(options);
  if (!run.timed_out) {
    EXPECT_EQ(run.signal, signal_number) << "exit code " << run.exit_code << "; the end of the screen:\n"
                                         << run.screen.substr(run.screen.size() > 600 ? run.screen.size() - 600 : 0);
  }
  return run;
}

// What one run left: the entries whose date it changed, those among them
// that kept their found byte, and the report lines that show a change whole.
struct RunOutcome {
  int changed = 0;
  int stamped_only = 0;
  size_t whole_lines = 0;
  bool clean = true;
};

TEST(SignalHold, AFatChangeIsWholeWithItsLineWhateverSignalEndsTheRun) {
  SKIP_WITHOUT_TOOLS();
  TempTree tree;
  Fixture fixture = make_fixture(tree, Kind::fat16);
  // Far more report lines than a terminal buffers (about 64 KB): the run
  // waits on its output until the test has read the first line and sent
  // the signal, so that no run ends before its signal however busy the
  // machine.
  ASSERT_TRUE(fat_e2e::put_numbered_files(tree, fixture, {"::MANY", "::MANY/DEEP"}, 1000, 2000, "1998-03-15 09:05:58"));
  const std::vector<uint8_t> pristine = fat_e2e::file_bytes(fixture.image);
  const uint16_t new_date = 19 << 9 | 6 << 5 | 1;
  // The terminal turns each line end into CR CR LF.
  const std::string whole_line_end = "-->  Tue  6-01-1999   9:05:58 am\r";
  const int signals[] = {SIGTERM, SIGINT, SIGHUP};

  int runs = 0;
  int half_changed = 0;
  int cut_lines = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (runs < 30 && std::chrono::steady_clock::now() < until) {
    put_file(fixture.image, pristine);
    RunOptions options;
    options.cwd = "/";
    options.args = {"A:\\MANY\\*.*", "/S", "/D:6-1-99", "/A:+R"};
    options.env = {"LC_ALL=C", "TZ=UTC", "REDAT_DRIVE_A=" + fixture.image};
    RunResult run = run_ended_by(options, signals[runs % 3]);
    ++runs;
    ASSERT_FALSE(run.timed_out);
    std::vector<uint8_t> after = fat_e2e::file_bytes(fixture.image);
    RunOutcome outcome;
    for (uint64_t offset : fat_e2e::differences(pristine, after)) {
      uint64_t field = offset % 32;
      EXPECT_TRUE(field == 0x0B || (field >= 0x16 && field <= 0x19)) << "byte " << offset;
      if (field != 0x0B && field != 0x18) continue;
      uint64_t entry = offset - field;
      // Each changed entry counted once: by its date byte, or by its
      // attribute byte when its date did not change.
      bool date_changed = (after[entry + 0x18] | after[entry + 0x19] << 8) == new_date;
      if (field == 0x0B && date_changed && pristine[entry + 0x18] != after[entry + 0x18]) continue;
      if (date_changed) ++outcome.changed;
      if (date_changed && after[entry + 0x0B] != 0x21) ++outcome.stamped_only;
      if (!date_changed) outcome.clean = false;
    }
    outcome.whole_lines = hostile::count_of(run.screen, whole_line_end);
    EXPECT_TRUE(outcome.clean) << "an entry changed without its new date";
    if (outcome.stamped_only > 0) ++half_changed;
    if (outcome.whole_lines != static_cast<size_t>(outcome.changed)) ++cut_lines;
    EXPECT_EQ(fat_e2e::fsck_status(tree, fixture), 0);
  }
  EXPECT_GE(runs, 10);
  EXPECT_EQ(half_changed, 0) << "of " << runs << " runs";
  EXPECT_EQ(cut_lines, 0) << "of " << runs << " runs";
}

// The same on a host tree: every file is as found or whole (new date, read
// only, its value), and every file changed has its line.
TEST(SignalHold, AHostChangeIsWholeWithItsLineWhateverSignalEndsTheRun) {
  const char* const found_utc = "1998-03-15 09:05:58";
  const int signals[] = {SIGTERM, SIGINT, SIGHUP};
  const std::string whole_line_end = "-->  Tue  6-01-1999   9:05:58 am\r";
  int runs = 0;
  int half_changed = 0;
  int cut_lines = 0;
  std::string example;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (runs < 20 && std::chrono::steady_clock::now() < until) {
    TempTree tree("rsXXXXXX");
    std::vector<std::string> names;
    // As many lines as the image's run shows, for the same reason.
    for (int i = 1000; i < 2000; ++i) {
      names.push_back("many/f" + std::to_string(i) + ".txt");
      names.push_back("many/deep/f" + std::to_string(i) + ".txt");
    }
    for (const std::string& name : names) tree.file(name, "x", found_utc);
    RunOptions options;
    options.cwd = tree.root();
    options.args = {"MANY\\*.*", "/S", "/D:6-1-99", "/A:+R"};
    RunResult run = run_ended_by(options, signals[runs % 3]);
    ++runs;
    ASSERT_FALSE(run.timed_out);
    size_t changed = 0;
    bool half = false;
    for (const std::string& name : names) {
      bool dated = tree.mtime_utc(name) != found_utc;
      bool read_only = tree.mode(name) == 0444;
      bool valued = tree.xattr(name, "user.DOSATTRIB") == std::optional<std::string>(std::string("0x1\0", 4));
      if (dated) ++changed;
      if (dated != read_only || read_only != valued) half = true;
    }
    if (half) ++half_changed;
    if (hostile::count_of(run.screen, whole_line_end) != changed) {
      ++cut_lines;
      if (example.empty()) example = run.screen.substr(run.screen.size() > 400 ? run.screen.size() - 400 : 0);
    }
  }
  EXPECT_GE(runs, 10);
  EXPECT_EQ(half_changed, 0) << "of " << runs << " runs";
  EXPECT_EQ(cut_lines, 0) << "of " << runs << " runs; the end of one:\n" << example;
}

}  // namespace

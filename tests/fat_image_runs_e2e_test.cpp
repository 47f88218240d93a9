// End-to-end runs on FAT images beyond listing and stamping: file lists and
// templates on the image, templates between the host and the image, /P,
// damaged and truncated images, and the start-up lines of drive variables.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e_support.h"
#include "tests/fat_image_support.h"

namespace {

using e2e::RunOptions;
using e2e::RunResult;
using e2e::TempTree;
using fat_e2e::Fixture;
using fat_e2e::Kind;
using fat_e2e::Listing;
using fat_e2e::make_fixture;
using fat_e2e::run_on;
using fat_e2e::sh_quoted;
using fat_e2e::entry_offset;
using fat_e2e::first_cluster;
using fat_e2e::put_file;
using fat_e2e::set_fat12;
using fat_e2e::shell;
using fat_e2e::fat12_data;

void mcopy_text(const TempTree& tree, const Fixture& fixture, const std::string& text, const std::string& target) {
  std::ofstream(tree.path("copied.txt"), std::ios::binary) << text;
  int status = 0;
  shell("mcopy -o -i " + sh_quoted(fixture.mtools) + " " + sh_quoted(tree.path("copied.txt")) + " ::" + target, &status);
  ASSERT_EQ(status, 0);
}

TEST(FatImageRunsE2E, FileListsOnTheImage) {
  SKIP_WITHOUT_TOOLS();
  TempTree tree;
  Fixture fixture = make_fixture(tree, Kind::fat12);
  mcopy_text(tree, fixture, "A:\\SUB\\B.TXT\r\nA:\\LOW.DAT\r\n", "LIST.LST");
  RunResult listed = run_on(fixture, {"@A:\\LIST.LST"});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  Listing all = fat_e2e::mtools_listing(fixture.mtools);
  Listing listing = fat_e2e::redat_listing(listed.out);
  EXPECT_EQ(listing.size(), 2u) << listed.out;
  EXPECT_EQ(listing["SUB\\B.TXT"], all["SUB\\B.TXT"]);
  EXPECT_EQ(listing["LOW.DAT"], all["LOW.DAT"]);

  // A list of two clusters whose second one is marked bad cannot be read.
  std::string long_list;
  while (long_list.size() < 700) long_list += "A:\\SUB\\B.TXT\r\n";
  mcopy_text(tree, fixture, long_list, "LIST.LST");
  std::vector<uint8_t> image = fat_e2e::file_bytes(fixture.image);
  set_fat12(image, first_cluster(image, entry_offset(image, "LIST    LST")), 0xFF7);
  put_file(fixture.image, image);
  EXPECT_EQ(fat_e2e::fsck_status(tree, fixture), 1);
  RunResult damaged = run_on(fixture, {"@A:\\LIST.LST"});
  EXPECT_EQ(damaged.exit_code, 19) << damaged.out << damaged.err;
  EXPECT_NE(damaged.err.find("Error:  Problem reading from file list!"), std::string::npos) << damaged.err;
}

TEST(FatImageRunsE2E, TemplatesOnTheImageAndBetweenTheHostAndTheImage) {
  SKIP_WITHOUT_TOOLS();
  TempTree tree("rdXXXXXX");
  Fixture fixture = make_fixture(tree, Kind::fat16);
  // A template on the image: B.TXT gets a stamp of its own first.
  ASSERT_EQ(run_on(fixture, {"A:\\SUB\\B.TXT", "/D:6-1-99", "/T:10:20:30"}).exit_code, 0);
  RunResult copied = run_on(fixture, {"A:\\*.DAT", "/C=A:\\SUB\\B.TXT"});
  EXPECT_NE(copied.out.find("redated: 2"), std::string::npos) << copied.out << copied.err;
  Listing after = fat_e2e::mtools_listing(fixture.mtools);
  for (const char* name : {"LOW.DAT", "MIXED.DAT"}) {
    EXPECT_EQ(after[name].date, "1999-06-01") << name;
    EXPECT_EQ(after[name].time, "10:20") << name;
  }

  // From a host file onto the image: stamps and the read-only bit.
  tree.file("host.txt", "h", "2001-02-03 04:05:06", 0444);
  std::string host_template = e2e::dos_path(tree.path("host.txt"));
  RunResult from_host = run_on(fixture, {"A:\\LOW.DAT", "/C=" + host_template});
  RunResult attributes_from_host = run_on(fixture, {"A:\\LOW.DAT", "/CA=" + host_template});
  EXPECT_EQ(from_host.exit_code, 0) << from_host.err;
  EXPECT_EQ(attributes_from_host.exit_code, 0) << attributes_from_host.err;
  Listing low = fat_e2e::mtools_listing(fixture.mtools);
  EXPECT_EQ(low["LOW.DAT"].date, "2001-02-03");
  EXPECT_EQ(low["LOW.DAT"].time, "04:05");
  EXPECT_EQ(low["LOW.DAT"].attributes, "R");

  // And back: the image file's stamps and attributes onto a host file.
  tree.file("back.txt", "b", "1990-01-01 00:00:00", 0644);
  std::string back = e2e::dos_path(tree.path("back.txt"));
  RunResult to_host = run_on(fixture, {back, "/C=A:\\SUB\\B.TXT"});
  RunResult attributes_to_host = run_on(fixture, {back, "/CA=A:\\LOW.DAT"});
  EXPECT_EQ(to_host.exit_code, 0) << to_host.err;
  EXPECT_EQ(attributes_to_host.exit_code, 0) << attributes_to_host.err;
  EXPECT_EQ(tree.mtime_utc("back.txt"), "1999-06-01 10:20:30");
  EXPECT_EQ(tree.mode("back.txt") & 0222, 0u);
  EXPECT_EQ(fat_e2e::fsck_status(tree, fixture), 0);
}

TEST(FatImageRunsE2E, PromptedChangesOnTheImage) {
  SKIP_WITHOUT_TOOLS();
  TempTree tree;
  Fixture fixture = make_fixture(tree, Kind::fat32);
  const std::string prompt = " [Yes No All Quit] ";
  RunOptions options;
  options.cwd = "/";
  options.args = {"A:\\SUB\\*.*", "/P", "/D:6-1-99"};
  options.env = {"LC_ALL=C", "TZ=UTC", "REDAT_DRIVE_A=" + fixture.image};
  options.with_terminal = true;
  options.timeout_ms = 10000;
  options.keys = {{prompt, "n", 1}, {prompt, "y", 2}};
  RunResult run = e2e::run_redat(options);
  ASSERT_FALSE(run.timed_out) << run.err;
  EXPECT_EQ(run.exit_code, 0);
  Listing after = fat_e2e::mtools_listing(fixture.mtools);
  EXPECT_EQ(after["SUB\\B.TXT"].date, "1998-03-15");
  EXPECT_EQ(after["SUB\\S.SYS"].date, "1999-06-01");
  EXPECT_EQ(fat_e2e::fsck_status(tree, fixture), 0);
}

// A directory whose chain is damaged: its entries up to the damage are
// listed once, then the search ends; a chain that loops ends where it first
// comes back to a cluster it passed.
TEST(FatImageRunsE2E, DamagedDirectoryChainsEndTheirSearches) {
  SKIP_WITHOUT_TOOLS();
  struct Case {
    const char* what;
    bool loop;
    const char* found;
  };
  // 20 files and the two dot entries: a first cluster of 16 entries, then 6.
  const Case cases[] = {
      {"bad cluster after the first", false, "Files found: 14; redated: 0"},
      {"first cluster points to itself", true, "Files found: 14; redated: 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree;
    Fixture fixture = make_fixture(tree, Kind::fat12);
    std::string names;
    for (int i = 10; i < 30; ++i) names += " f" + std::to_string(i) + ".txt";
    int status = 0;
    shell("cd " + sh_quoted(tree.root()) + " && mmd -i disk.img ::MANY && touch" + names + " && mcopy -i disk.img" +
              names + " ::MANY/",
          &status);
    ASSERT_EQ(status, 0);
    std::vector<uint8_t> image = fat_e2e::file_bytes(fixture.image);
    uint32_t first = first_cluster(image, entry_offset(image, "MANY       "));
    set_fat12(image, first, c.loop ? first : 0xFF7);
    put_file(fixture.image, image);
    EXPECT_EQ(fat_e2e::fsck_status(tree, fixture), 1);
    RunResult run = run_on(fixture, {"A:\\MANY\\*.*"});
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find(c.found), std::string::npos) << run.out.substr(run.out.size() > 300 ? run.out.size() - 300 : 0);
    EXPECT_EQ(fat_e2e::file_bytes(fixture.image), image);
  }
}

TEST(FatImageRunsE2E, ATruncatedImageListsWhatItHolds) {
  SKIP_WITHOUT_TOOLS();
  TempTree tree;
  Fixture fixture = make_fixture(tree, Kind::fat12);
  Listing all = fat_e2e::mtools_listing(fixture.mtools);
  // Cut off every cluster: the root region stays, SUB's cluster goes.
  ASSERT_EQ(truncate(fixture.image.c_str(), static_cast<off_t>(fat12_data)), 0);
  RunResult listed = run_on(fixture, {"A:\\*.*", "/S"});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  Listing listing = fat_e2e::redat_listing(listed.out);
  all.erase("SUB\\B.TXT");
  all.erase("SUB\\S.SYS");
  EXPECT_EQ(listing, all) << listed.out;
  // The entries of the root region can still be changed.
  RunResult changed = run_on(fixture, {"A:\\LOW.DAT", "/D:6-1-99"});
  EXPECT_NE(changed.out.find("redated: 1"), std::string::npos) << changed.out << changed.err;
  RunResult file_list = run_on(fixture, {"@A:\\LOW.DAT"});
  EXPECT_EQ(file_list.exit_code, 19) << file_list.err;
}

// A run ended by a signal in the middle of a directory: every file is
// either as found or fully changed, and nothing else was written.
TEST(FatImageRunsE2E, ASignalLeavesEveryEntryWholeAndTheVolumeClean) {
  SKIP_WITHOUT_TOOLS();
  TempTree tree;
  Fixture fixture = make_fixture(tree, Kind::fat16);
  ASSERT_TRUE(fat_e2e::put_numbered_files(tree, fixture, {"::MANY"}, 1000, 2200, "1998-03-15 09:05:58"));
  std::vector<uint8_t> before = fat_e2e::file_bytes(fixture.image);
  RunOptions options;
  options.cwd = "/";
  options.args = {"A:\\MANY\\*.*", "/D:6-1-99", "/A:+R"};
  options.env = {"LC_ALL=C", "TZ=UTC", "REDAT_DRIVE_A=" + fixture.image};
  // On a terminal each line goes out as it is made: the signal comes after the first file.
  options.stdout_to = e2e::Stream::terminal;
  options.signal_after = "-->";
  options.signal_number = SIGTERM;
  RunResult run = e2e::run_redat(options);
  ASSERT_FALSE(run.timed_out);
  std::vector<uint8_t> after = fat_e2e::file_bytes(fixture.image);
  std::set<uint64_t> entries;
  for (uint64_t offset : fat_e2e::differences(before, after)) {
    uint64_t field = offset % 32;
    EXPECT_TRUE(field == 0x0B || (field >= 0x16 && field <= 0x19)) << "byte " << offset;
    entries.insert(offset - field);
  }
  // A change is one write: a changed entry got both its new date and its
  // new attribute byte.
  for (uint64_t entry : entries) {
    EXPECT_EQ(after[entry + 0x18] | after[entry + 0x19] << 8, 19 << 9 | 6 << 5 | 1) << "entry at " << entry;
    EXPECT_EQ(after[entry + 0x0B], 0x21) << "entry at " << entry;
  }
  EXPECT_EQ(fat_e2e::fsck_status(tree, fixture), 0);
  EXPECT_EQ(run.signal, SIGTERM);
  EXPECT_GE(entries.size(), 1u);
}

TEST(FatImageRunsE2E, DriveVariablesThatNameNothingUsable) {
  SKIP_WITHOUT_TOOLS();
  TempTree tree("rdXXXXXX");
  tree.file("plain.txt", "no FAT volume here", "1998-03-15 09:05:00");
  tree.file("d/inside.txt", "x", "1998-03-15 09:05:00");
  RunOptions options;
  options.cwd = "/";
  options.args = {"B:\\*.*", "D:\\*.*", "E:\\*.*", "Z:\\*.*"};
  options.env = {"LC_ALL=C",
                 "TZ=UTC",
                 "REDAT_DRIVE_Z=" + tree.path("d"),
                 "REDAT_DRIVE_B=" + tree.path("missing.img"),
                 "REDAT_DRIVE_D=/dev/null",
                 "REDAT_DRIVE_E=" + tree.path("plain.txt"),
                 "REDAT_DRIVE_F="};
  RunResult run = e2e::run_redat(options);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err,
            "\r\nError:  Drive B: " + tree.path("missing.img") + ": No such file or directory\r\n" +
                "\r\nError:  Drive D: /dev/null: No such device\r\n")
      << run.err;
  // Only the directory drive holds files; it starts at its root.
  for (const char* empty : {"B:\\", "D:\\", "E:\\"}) EXPECT_EQ(run.out.find(empty), std::string::npos) << empty;
  EXPECT_NE(run.out.find("Z:\\\r\n  inside.txt"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Total found: 1; redated: 0"), std::string::npos) << run.out;

  // A write-protected directory drive lists but changes nothing.
  options.args = {"Z:\\*.*", "/D:6-1-99"};
  options.env.push_back("REDAT_WRITE_PROTECT=z");
  RunResult protected_run = e2e::run_redat(options);
  EXPECT_NE(protected_run.err.find("DOS error 19 dec on \"clear\""), std::string::npos) << protected_run.err;
  EXPECT_EQ(tree.mtime_utc("d/inside.txt"), "1998-03-15 09:05:00");
}

}  // namespace

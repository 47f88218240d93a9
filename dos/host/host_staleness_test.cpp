// What a search saw of a file is relied on until the run may have stood
// still: searched again, a file shows what this run did to it; after a wait
// it shows what others did, and a change asks the host again.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "dos/dos.h"
#include "dos/host/host_files_test_support.h"
#include "dos/change_sequence.h"
#include "dos/host/host_attribute_change.h"
#include "dos/host/host_staleness.h"

namespace {

using namespace std::string_literals;

constexpr DosDate june_1998 = 18 << 9 | 6 << 5 | 1;
constexpr DosTime noon = 12 << 11;

class SeenFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC0", 1);
    tzset();
  }
  WorkingDirectory dir;
};

// The one file of a search as the walk of /S makes it: everything, the
// directory entries "." and ".." left out.
FoundEntry only_file(const std::string& dos_path) {
  std::vector<FoundEntry> files;
  for (const FoundEntry& entry : search(dos_path, attr_hidden | attr_system | attr_directory)) {
    if (entry.name[0] != '.') files.push_back(entry);
  }
  EXPECT_EQ(files.size(), 1u) << dos_path;
  return files.empty() ? FoundEntry{} : files.front();
}

// The count also goes up once a second, so each check allows one tick.
TEST(HostStaleness, OnlyALongCallCountsAsAWait) {
  uint32_t before = host_staleness();
  { StalenessWatch quick; }
  EXPECT_LE(host_staleness() - before, 1u);
  before = host_staleness();
  {
    StalenessWatch slow;
    usleep(60'000);
  }
  EXPECT_GE(host_staleness() - before, 1u);
  EXPECT_LE(host_staleness() - before, 2u);
}

// The walk of /S searches each directory twice: the second search must show
// the files as this run left them.
TEST_F(SeenFiles, SearchedAgainAFileShowsWhatThisRunDidToIt) {
  struct Case {
    const char* what;
    mode_t mode;
    bool stamp;
    uint8_t attributes;  // the byte set last, as the program does; 0xFF: none
    uint8_t shown;
  };
  const Case cases[] = {
      {"nothing done", 0644, false, 0xFF, 0},
      {"new stamp", 0644, true, 0, 0},
      {"new stamp on a read-only file", 0444, true, attr_read_only, attr_read_only},
      {"read-only set", 0644, false, attr_read_only, attr_read_only},
      {"new stamp, then hidden and archive", 0644, true, attr_hidden | attr_archive, attr_hidden | attr_archive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_note_wait();  // the file is made anew, as by another program
    dir.file("a.txt", "12345", c.mode);
    const timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.path("a.txt").c_str(), old_times, 0), 0);
    FoundEntry first = only_file(dir.dos("*.*"));
    uint8_t found = first.attribute;
    std::string path = dir.dos("A.TXT");
    if (c.stamp) {
      ASSERT_EQ(dos_set_attributes(path.c_str(), 0), dos_error::none);  // "clear"
      DosHandle handle;
      ASSERT_EQ(dos_open_file(path.c_str(), open_read_write_deny_write, &handle), dos_error::none);
      ASSERT_EQ(dos_set_file_date_time(handle, noon, june_1998), dos_error::none);
      ASSERT_EQ(dos_close_file(handle), dos_error::none);
    }
    if (c.attributes != 0xFF) {
      uint8_t wanted = static_cast<uint8_t>(found | c.attributes);
      ASSERT_EQ(dos_set_attributes(path.c_str(), wanted), dos_error::none);
    }
    EXPECT_FALSE(host_change_in_progress());
    FoundEntry again = only_file(dir.dos("*.*"));
    EXPECT_EQ(again.attribute, c.shown);
    EXPECT_EQ(again.size, 5u);
    EXPECT_EQ(again.date, c.stamp ? june_1998 : first.date);
    EXPECT_EQ(again.time, c.stamp ? noon : first.time);
  }
}

TEST_F(SeenFiles, AfterAWaitASearchShowsWhatOthersDid) {
  dir.file("a.txt", "12345");
  only_file(dir.dos("*.*"));
  dir.file("a.txt", "1234567", 0444);
  dir.set_value("a.txt", "0x22"s + '\0');
  host_note_wait();
  FoundEntry again = only_file(dir.dos("*.*"));
  EXPECT_EQ(again.size, 7u);
  EXPECT_EQ(again.attribute, attr_read_only | attr_hidden | attr_archive);
}

// Without a wait, another program puts a new file in the place of one a
// search saw (the old one kept by a second name, so that the new one cannot
// reuse its inode): the directory's times tell the next search, which shows
// the new file, and a change reaches it.
TEST_F(SeenFiles, AFilePutInAnothersPlaceIsShownAsItselfAtOnce) {
  dir.file("a.txt", "12345");
  only_file(dir.dos("*.*"));
  ASSERT_EQ(link(dir.path("a.txt").c_str(), dir.path("kept").c_str()), 0);
  dir.file("a.txt", "1234567", 0444);
  ASSERT_EQ(unlink(dir.path("kept").c_str()), 0);
  FoundEntry again = only_file(dir.dos("A.TXT"));
  EXPECT_EQ(again.size, 7u);
  EXPECT_EQ(again.attribute, attr_read_only);
  std::string path = dir.dos("A.TXT");
  ASSERT_EQ(dos_set_attributes(path.c_str(), 0), dos_error::none);
  DosHandle handle;
  ASSERT_EQ(dos_open_file(path.c_str(), open_read_write_deny_write, &handle), dos_error::none);
  ASSERT_EQ(dos_set_file_date_time(handle, noon, june_1998), dos_error::none);
  ASSERT_EQ(dos_close_file(handle), dos_error::none);
  ASSERT_EQ(dos_set_attributes(path.c_str(), again.attribute), dos_error::none);
  EXPECT_EQ(dir.status("a.txt").st_mtim.tv_sec, 896702400);  // 1998-06-01 12:00 UTC
  EXPECT_EQ(dir.mode("a.txt"), 0444u);
}

// Between "clear" and the open the run stood still (an answer at the
// prompt, a pipe that took long): the open looks at what it opened again.
TEST_F(SeenFiles, AfterAWaitTheOpenLooksAgain) {
  dir.file("a.txt", "x");
  only_file(dir.dos("A.TXT"));
  std::string path = dir.dos("A.TXT");
  ASSERT_EQ(dos_set_attributes(path.c_str(), 0), dos_error::none);
  ASSERT_EQ(unlink(dir.path("a.txt").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.path("a.txt").c_str(), 0644), 0);
  host_note_wait();
  DosHandle handle;
  // No longer the entry found: reported as gone, and left alone.
  EXPECT_EQ(dos_open_file(path.c_str(), open_read_write_deny_write, &handle), dos_error::file_not_found);
  put_back_left_change();
  EXPECT_TRUE(S_ISFIFO(dir.status("a.txt").st_mode));
}

}  // namespace

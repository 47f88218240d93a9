// Once a change has followed a search, the search reads each file through a
// handle on it and the change takes that handle over: the change reaches the
// file the search read, whatever takes its name meanwhile; where the run
// stood still since the search, the name is looked up again, and what stands
// there then is reported as gone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "dos/dos.h"
#include "dos/host/host_files_test_support.h"
#include "dos/host/host_staleness.h"
#include "dos/change_sequence.h"

namespace {

constexpr DosDate june_1998 = 18 << 9 | 6 << 5 | 1;
constexpr DosTime noon = 12 << 11;

// The steps of a stamped file as the program makes them; the first that
// fails ends them, and the found byte is put back as the program does.
struct StampSteps {
  DosError clear = dos_error::none;
  DosError open = dos_error::none;
  DosError done = dos_error::none;
};

StampSteps stamp(const std::string& path, uint8_t found, void (*between_clear_and_open)(const std::string&) = nullptr,
                 const std::string& root = "") {
  StampSteps steps;
  steps.clear = dos_set_attributes(path.c_str(), 0);
  if (steps.clear != dos_error::none) return steps;
  if (between_clear_and_open != nullptr) between_clear_and_open(root);
  DosHandle handle = 0;
  steps.open = dos_open_file(path.c_str(), open_read_write_deny_write, &handle);
  if (steps.open != dos_error::none) {
    dos_set_attributes(path.c_str(), found);
    return steps;
  }
  EXPECT_EQ(dos_set_file_date_time(handle, noon, june_1998), dos_error::none);
  EXPECT_EQ(dos_close_file(handle), dos_error::none);
  steps.done = dos_set_attributes(path.c_str(), found);
  return steps;
}

time_t mtime_of(const TempDirectory& dir, const char* name) { return dir.status(name).st_mtim.tv_sec; }

class SearchHandle : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC0", 1);
    tzset();
    for (const char* name : {"a.txt", "b.txt"}) {
      dir.file(name, "found");
      const timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, dir.path(name).c_str(), old_times, 0), 0);
    }
    // A.TXT is changed as a run changes each file it finds: from then on
    // changes follow the searches, and B.TXT is read through a handle.
    dos_set_disk_transfer_address(&record);
    ASSERT_EQ(dos_find_first(dir.dos("*.*").c_str(), attr_hidden | attr_system), dos_error::none);
    ASSERT_STREQ(record.name, "A.TXT");
    StampSteps first = stamp(dir.dos("A.TXT"), record.attribute);
    ASSERT_EQ(first.done, dos_error::none);
    ASSERT_EQ(dos_find_next(), dos_error::none);
    ASSERT_STREQ(record.name, "B.TXT");
  }
  void TearDown() override { put_back_left_change(); }

  WorkingDirectory dir;
  FindRecord record{};
};

// B.TXT is renamed and another file takes its name before the change: the
// change reaches the file the search read, under its new name, and nothing
// else.
TEST_F(SearchHandle, ChangeReachesTheFileReadWhateverTakesItsName) {
  ASSERT_EQ(std::rename(dir.path("b.txt").c_str(), dir.path("b.old").c_str()), 0);
  dir.file("b.txt", "newcomer");
  time_t newcomer = mtime_of(dir, "b.txt");

  StampSteps steps = stamp(dir.dos("B.TXT"), record.attribute);

  EXPECT_EQ(steps.done, dos_error::none);
  EXPECT_EQ(mtime_of(dir, "b.old"), 896702400);  // 1998-06-01 12:00 UTC
  EXPECT_EQ(mtime_of(dir, "b.txt"), newcomer);
}

// The same after the run stood still (an answer at a prompt): the name is
// looked up again, the file there now is not the one found, and neither is
// changed.
TEST_F(SearchHandle, AfterAWaitTheNameIsLookedUpAgain) {
  ASSERT_EQ(std::rename(dir.path("b.txt").c_str(), dir.path("b.old").c_str()), 0);
  dir.file("b.txt", "newcomer");
  time_t newcomer = mtime_of(dir, "b.txt");
  host_note_wait();

  StampSteps steps = stamp(dir.dos("B.TXT"), record.attribute);

  EXPECT_EQ(steps.clear, dos_error::file_not_found);
  EXPECT_EQ(mtime_of(dir, "b.old"), 1000000000);
  EXPECT_EQ(mtime_of(dir, "b.txt"), newcomer);
}

// A wait between "clear" and the open: the open looks at the name again and
// finds a FIFO where the file was; the FIFO is never opened or changed, nor
// is the file that was renamed away.
TEST_F(SearchHandle, AWaitAfterClearMakesTheOpenLookAgain) {
  StampSteps steps = stamp(dir.dos("B.TXT"), record.attribute, [](const std::string& root) {
    ASSERT_EQ(std::rename((root + "/b.txt").c_str(), (root + "/b.old").c_str()), 0);
    ASSERT_EQ(mkfifo((root + "/b.txt").c_str(), 0644), 0);
    host_note_wait();
  }, dir.root());

  EXPECT_EQ(steps.clear, dos_error::none);
  EXPECT_EQ(steps.open, dos_error::file_not_found);
  EXPECT_TRUE(S_ISFIFO(dir.status("b.txt").st_mode));
  EXPECT_EQ(mtime_of(dir, "b.old"), 1000000000);
  EXPECT_FALSE(change_under_way());
}

// Descriptors of this process open on `path`.
int handles_on(const std::string& path) {
  int count = 0;
  for (int fd = 0; fd < 1024; ++fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    ssize_t length = readlink(link, target, sizeof target);
    if (length > 0 && std::string(target, static_cast<size_t>(length)) == path) ++count;
  }
  return count;
}

// A file found but not changed (the user answered No) keeps no handle open
// past the next search call.
TEST_F(SearchHandle, AHandleNotTakenIsClosedByTheNextSearchCall) {
  EXPECT_EQ(handles_on(dir.path("b.txt")), 1);
  EXPECT_EQ(dos_find_next(), dos_error::no_more_files);
  EXPECT_EQ(handles_on(dir.path("b.txt")), 0);
}

// A change that needed nothing of its file (read-only set on a file that is
// read-only already writes nothing) makes the next search read by name: a
// handle for the next file would cost two calls and save none.  Once a
// change needs its file again, the search after it reads through a handle.
TEST(SearchHandleUse, OnlyAChangeThatNeededItsFileMakesTheNextSearchOpenOne) {
  setenv("TZ", "UTC0", 1);
  tzset();
  WorkingDirectory dir;
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) dir.file(name, "found", 0444);
  FindRecord record{};
  dos_set_disk_transfer_address(&record);
  ASSERT_EQ(dos_find_first(dir.dos("*.*").c_str(), attr_hidden | attr_system), dos_error::none);
  ASSERT_STREQ(record.name, "A.TXT");
  ASSERT_EQ(stamp(dir.dos("A.TXT"), record.attribute).done, dos_error::none);
  ASSERT_EQ(dos_find_next(), dos_error::none);
  ASSERT_STREQ(record.name, "B.TXT");
  EXPECT_EQ(handles_on(dir.path("b.txt")), 1);
  // B.TXT: "clear", then the byte it has.
  ASSERT_EQ(dos_set_attributes(dir.dos("B.TXT").c_str(), 0), dos_error::none);
  ASSERT_EQ(dos_set_attributes(dir.dos("B.TXT").c_str(), record.attribute), dos_error::none);
  ASSERT_EQ(dos_find_next(), dos_error::none);
  ASSERT_STREQ(record.name, "C.TXT");
  EXPECT_EQ(handles_on(dir.path("c.txt")), 0);
  ASSERT_EQ(stamp(dir.dos("C.TXT"), record.attribute).done, dos_error::none);
  EXPECT_EQ(dir.status("c.txt").st_mtim.tv_sec, 896702400);  // 1998-06-01 12:00 UTC
  ASSERT_EQ(dos_find_next(), dos_error::none);
  ASSERT_STREQ(record.name, "D.TXT");
  EXPECT_EQ(handles_on(dir.path("d.txt")), 1);
  EXPECT_EQ(dos_find_next(), dos_error::no_more_files);
  put_back_left_change();
}

}  // namespace

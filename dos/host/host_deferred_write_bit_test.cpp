// "clear" on a read-only file that a search found: the write bit waits for
// the step that needs it, and every way a change ends leaves the file's mode
// as it was found, with nothing written where nothing was needed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iterator>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/host/host_files_test_support.h"
#include "dos/host/host_mode_rights.h"
#include "dos/host/host_signals.h"
#include "dos/host/host_system_test_support.h"
#include "dos/change_sequence.h"
#include "dos/host/host_attribute_change.h"

namespace {

// The found mode has bits that a careless put-back would lose or add.
constexpr mode_t found_mode = 0404;

bool same_change_time(const struct stat& a, const struct stat& b) {
  return a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The program's steps after "clear", up to where each case stops.  No open
// needs the write bit: the stamps go through the change's handle.
enum class Steps {
  found_byte_again,    // "fix_attr" with nothing to change, or the put-back after a failed step
  opened_for_reading,  // an open for reading, then the found byte
  opened_for_writing,  // the open for the stamps; a failed later step puts the found byte back
  opened_then_left,    // the open for the stamps; the run settles the change at its end
};

struct PutBackCase {
  const char* what;
  Steps steps;
  mode_t mode_between;  // right before the change ends
  bool written;
};

const PutBackCase put_back_cases[] = {
    {"nothing to change", Steps::found_byte_again, found_mode, false},
    {"opened for reading", Steps::opened_for_reading, found_mode, false},
    {"opened for writing", Steps::opened_for_writing, found_mode, false},
    {"opened for writing, left", Steps::opened_then_left, found_mode, false},
};

class DeferredWriteBit : public testing::Test {
 protected:
  WorkingDirectory dir;

  // Files made before the first search, as the program meets them: a name
  // that the directory's listing lacks is looked for again later.
  std::vector<std::string> read_only_files(const char* stem, size_t count) const {
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i) {
      names.push_back(stem + std::to_string(i));
      dir.file(names.back(), "", found_mode);
    }
    return names;
  }
  // A read-only file of its own (a search of the directory again reports a
  // name it reported before from what it saw then), found by a search and
  // cleared; its status as found.
  struct stat found_and_cleared(const std::string& name) {
    struct stat found = dir.status(name);
    std::vector<FoundEntry> entries = search(dos_path(name), 0x06);
    if (entries.size() != 1 || entries[0].attribute != attr_read_only) ADD_FAILURE() << "search";
    if (dos_set_attributes(dos_path(name).c_str(), 0) != dos_error::none) ADD_FAILURE() << "clear";
    return found;
  }
  std::string dos_path(const std::string& name) const { return dir.dos(dos_upper_ascii(name)); }
  bool open_and_close(const std::string& name, uint8_t mode) const {
    DosHandle handle;
    if (dos_open_file(dos_path(name).c_str(), mode, &handle) != dos_error::none) return false;
    return dos_close_file(handle) == dos_error::none;
  }
};

TEST_F(DeferredWriteBit, EveryEndLeavesTheFoundMode) {
  std::vector<std::string> names = read_only_files("locked", std::size(put_back_cases));
  size_t index = 0;
  for (const PutBackCase& c : put_back_cases) {
    SCOPED_TRACE(c.what);
    const std::string& name = names[index++];
    struct stat found = found_and_cleared(name);
    EXPECT_EQ(dir.mode(name), found_mode) << "\"clear\" wrote";
    EXPECT_TRUE(same_change_time(dir.status(name), found)) << "\"clear\" wrote";
    if (c.steps == Steps::opened_for_reading) {
      ASSERT_TRUE(open_and_close(name, open_read_deny_write));
    }
    if (c.steps == Steps::opened_for_writing || c.steps == Steps::opened_then_left) {
      ASSERT_TRUE(open_and_close(name, open_read_write_deny_write));
    }
    EXPECT_EQ(dir.mode(name), c.mode_between);
    EXPECT_TRUE(host_change_in_progress());
    if (c.steps == Steps::opened_then_left) {
      put_back_left_change();
    } else {
      ASSERT_EQ(dos_set_attributes(dos_path(name).c_str(), attr_read_only), dos_error::none);
    }
    EXPECT_FALSE(host_change_in_progress());
    EXPECT_EQ(dir.mode(name), found_mode);
    EXPECT_EQ(!same_change_time(dir.status(name), found), c.written);
    EXPECT_EQ(dir.value(name), std::nullopt);
  }
}

// A signal that ends the run during a change, at a wait for a key or once
// the change is whole, leaves the file as it was found.
TEST_F(DeferredWriteBit, SignalLeavesTheFoundMode) {
  struct Case {
    const char* what;
    bool opened_for_writing;
    bool change_ends;  // else the run ends while the change is under way
  };
  const Case cases[] = {
      {"ended during the change", false, false},
      {"ended during the change, after the open", true, false},
      {"ended after the change", false, true},
      {"ended after the change, after the open", true, true},
  };
  std::vector<std::string> names = read_only_files("signal", std::size(cases));
  size_t index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string& name = names[index++];
    struct stat found = dir.status(name);
    int status = host_test::run_in_child([&] {
      host_install_signal_handlers();
      if (search(dos_path(name), 0x06).size() != 1) return 90;
      if (dos_set_attributes(dos_path(name).c_str(), 0) != dos_error::none) return 91;
      if (c.opened_for_writing && !open_and_close(name, open_read_write_deny_write)) return 92;
      raise(SIGTERM);
      if (c.change_ends && dos_set_attributes(dos_path(name).c_str(), attr_read_only) != dos_error::none) return 93;
      host_end_run_if_signalled();
      return 94;
    });
    EXPECT_TRUE(host_test::killed_by(status, SIGTERM)) << status;
    EXPECT_EQ(dir.mode(name), found_mode);
    EXPECT_TRUE(same_change_time(dir.status(name), found)) << "nothing was to be written";
  }
}

// The search's status comes from statx: it must say what fstatat says, or
// the identity checks before every write would fail.
TEST(EntryStatus, AgreesWithFstatat) {
  TempDirectory dir;
  dir.file("plain", "some bytes", 0640);
  dir.directory("sub", 0750);
  int directory_fd = open(dir.root().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(directory_fd, 0);
  for (const char* name : {"plain", "sub"}) {
    SCOPED_TRACE(name);
    struct stat expected {};
    struct stat got {};
    bool unlocked = false;
    ASSERT_EQ(fstatat(directory_fd, name, &expected, AT_SYMLINK_NOFOLLOW), 0);
    ASSERT_EQ(entry_status_at(directory_fd, name, &got, &unlocked), 0);
    EXPECT_EQ(got.st_dev, expected.st_dev);
    EXPECT_EQ(got.st_ino, expected.st_ino);
    EXPECT_EQ(got.st_mode, expected.st_mode);
    EXPECT_EQ(got.st_uid, expected.st_uid);
    EXPECT_EQ(got.st_size, expected.st_size);
    EXPECT_EQ(got.st_mtim.tv_sec, expected.st_mtim.tv_sec);
    EXPECT_EQ(got.st_mtim.tv_nsec, expected.st_mtim.tv_nsec);
    EXPECT_TRUE(same_change_time(got, expected));
  }
  struct stat status {};
  bool unlocked = true;
  EXPECT_NE(entry_status_at(directory_fd, "missing", &status, &unlocked), 0);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(unlocked);
  close(directory_fd);
}

}  // namespace

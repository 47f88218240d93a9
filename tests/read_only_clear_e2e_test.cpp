// "clear" on a read-only file leaves its write bit to the step that needs it
// wherever adding it could not fail; everywhere else the refusal is reported
// on "clear", as it always was.  Each row is one read-only file, one run and
// the report and file state the user gets: rows where the bit must not wait
// (another user's file, an immutable or append-only one, a read-only mount,
// an owner that the user namespace does not map) and rows where nothing at
// all may be written (the file's change time, which any chmod moves, stays).
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e_support.h"

namespace {

using e2e::RunOptions;
using e2e::RunResult;
using e2e::set_inode_flag;
using e2e::TempTree;

constexpr uid_t nobody_uid = 65534;
// A user that no test namespace maps: inside one it reads as the overflow uid.
constexpr uid_t unmapped_user = 4242;

const char* const found_utc = "1998-03-15 09:05:00";
const std::string found_stamp = "Sun  3-15-1998   9:05:00 am";
const std::string new_stamp = "Mon  6-01-1998   9:05:00 am";
const std::string name_column = "  x.txt         ";

enum class Runner { self, ordinary_user, namespace_root };
enum class Flag { none, immutable, append_only };

struct ClearCase {
  const char* name;
  uid_t owner = 0;  // with Runner::self: the test's own user
  Runner runner = Runner::self;
  Flag flag = Flag::none;
  bool read_only_mount = false;
  std::optional<std::string> dos_attrib = std::nullopt;
  std::vector<std::string> switches = {"/A:+R"};
  int dos_error = 0;  // on "clear"; 0: the change succeeds
  // Afterwards: the new stamp (the found one when not set), the value, and
  // whether anything was written at all.
  const std::string* stamp_after = &found_stamp;
  std::optional<std::string> dos_attrib_after = std::nullopt;
  bool written = false;
};

std::ostream& operator<<(std::ostream& stream, const ClearCase& row) { return stream << row.name; }

const std::string archive = std::string("0x20") + '\0';
const std::string hidden = std::string("0x2") + '\0';

const ClearCase clear_cases[] = {
    // Nothing to change: nothing is written, no handle is opened.
    {.name = "already_read_only"},
    {.name = "already_read_only_with_archive", .dos_attrib = archive, .dos_attrib_after = archive},
    {.name = "own_file_as_an_ordinary_user", .owner = nobody_uid, .runner = Runner::ordinary_user},
    {.name = "another_users_file_as_root", .owner = unmapped_user},
    // The bit is needed and added by the step that needs it.
    {.name = "new_date_keeps_read_only", .switches = {"/D:6-1-98"}, .stamp_after = &new_stamp, .written = true},
    {.name = "hidden_set_by_an_ordinary_user",
     .owner = nobody_uid,
     .runner = Runner::ordinary_user,
     .switches = {"/A:+H"},
     .dos_attrib_after = hidden,
     .written = true},
    // The bit could not be added: the refusal shows on "clear".
    {.name = "another_users_file_as_an_ordinary_user", .runner = Runner::ordinary_user, .dos_error = 5},
    {.name = "immutable", .flag = Flag::immutable, .dos_error = 5},
    {.name = "append_only", .flag = Flag::append_only, .dos_error = 5},
    {.name = "read_only_mount", .read_only_mount = true, .dos_error = 19},
    {.name = "owner_unmapped_in_the_namespace", .owner = unmapped_user, .runner = Runner::namespace_root,
     .dos_error = 5},
};

bool succeeds(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::vector<std::string> wrapper_of(Runner runner) {
  if (runner == Runner::ordinary_user) return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  if (runner == Runner::namespace_root) return {"unshare", "--user", "--map-root-user"};
  return {};
}

// What a row set up and must take away again before the tree goes: an
// append-only file cannot be removed, a mount holds its directory.
struct Undo {
  std::string flagged;
  int flag = 0;
  std::string mount_point;
  ~Undo() {
    if (!mount_point.empty()) ::umount2(mount_point.c_str(), MNT_DETACH);
    if (!flagged.empty()) set_inode_flag(flagged, flag, false);
  }
};

struct timespec change_time(const std::string& path) {
  struct stat status {};
  ::lstat(path.c_str(), &status);
  return status.st_ctim;
}

class ReadOnlyClear : public testing::TestWithParam<ClearCase> {};

TEST_P(ReadOnlyClear, ReportsAndWritesAsTheRowSays) {
  const ClearCase& row = GetParam();
  bool needs_root = row.runner != Runner::self || row.owner != 0 || row.flag != Flag::none || row.read_only_mount;
  if (needs_root && !e2e::running_as_root()) GTEST_SKIP() << "needs root (other owners, flags or mounts)";
  std::vector<std::string> wrapper = wrapper_of(row.runner);
  if (!wrapper.empty()) {
    std::string probe;
    for (const std::string& word : wrapper) probe += word + " ";
    if (!succeeds(probe + "test -x '" + e2e::redat_binary() + "'")) {
      GTEST_SKIP() << "cannot run redat through: " << probe;
    }
  }

  TempTree tree("rcXXXXXX");
  Undo undo;
  tree.file("d/x.txt", "x", found_utc, 0444);
  std::string file = tree.path("d/x.txt");
  if (row.dos_attrib) tree.set_xattr("d/x.txt", "user.DOSATTRIB", *row.dos_attrib);
  uid_t owner = row.runner == Runner::self && row.owner == 0 ? ::geteuid() : row.owner;
  if (owner != ::geteuid() && ::chown(file.c_str(), owner, owner) != 0) FAIL() << "chown: " << std::strerror(errno);
  if (row.flag != Flag::none) {
    int flag = row.flag == Flag::immutable ? FS_IMMUTABLE_FL : FS_APPEND_FL;
    if (!set_inode_flag(file, flag, true)) GTEST_SKIP() << "this file system takes no chattr flags: " << std::strerror(errno);
    undo.flagged = file;
    undo.flag = flag;
  }
  if (row.read_only_mount) {
    std::string point = tree.path("d");
    if (::mount(point.c_str(), point.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      GTEST_SKIP() << "cannot bind-mount a directory: " << std::strerror(errno);
    }
    undo.mount_point = point;
    if (::mount(nullptr, point.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      GTEST_SKIP() << "cannot remount a bind read-only: " << std::strerror(errno);
    }
  }
  struct timespec found_change = change_time(file);

  RunOptions options;
  options.cwd = tree.path("d");
  options.args = {"*.txt"};
  options.args.insert(options.args.end(), row.switches.begin(), row.switches.end());
  options.wrapper = wrapper;
  RunResult run = e2e::run_redat(options);

  std::string header = e2e::header_of(tree, "d");
  std::string line = name_column + found_stamp;
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0);
  if (row.dos_error == 0) {
    EXPECT_EQ(run.out, e2e::crlf({"", header, line + "  -->  " + *row.stamp_after, "",
                                  "Files found: 1; redated: 1 in " + header, "", "Total found: 1; redated: 1"}));
    EXPECT_EQ(run.err, "");
  } else {
    EXPECT_EQ(run.out, e2e::crlf({"", header}) + line);
    EXPECT_EQ(run.err, e2e::crlf({"  DOS error " + std::to_string(row.dos_error) + " dec on \"clear\"", "",
                                  "Files found: 1; redated: 0 in " + header, "", "Total found: 1; redated: 0"}));
  }
  EXPECT_EQ(tree.mode("d/x.txt"), 0444u);
  EXPECT_EQ(tree.mtime_utc("d/x.txt"), row.stamp_after == &new_stamp ? "1998-06-01 09:05:00" : found_utc);
  EXPECT_EQ(tree.xattr("d/x.txt", "user.DOSATTRIB"), row.dos_attrib_after);
  struct timespec after = change_time(file);
  bool written = after.tv_sec != found_change.tv_sec || after.tv_nsec != found_change.tv_nsec;
  EXPECT_EQ(written, row.written) << "the file's change time says whether anything was written";
}

INSTANTIATE_TEST_SUITE_P(ReadOnlyClear, ReadOnlyClear, testing::ValuesIn(clear_cases),
                         [](const testing::TestParamInfo<ClearCase>& row) { return std::string(row.param.name); });

}  // namespace

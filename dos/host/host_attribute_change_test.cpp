// Attribute changes as the program makes them, on real files with real
// user.DOSATTRIB values.
#include "dos/host/host_attribute_change.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <optional>
#include <string>

#include "dos/dos.h"
#include "dos/host/host_attributes.h"
#include "dos/host/host_files_test_support.h"
#include "dos/change_sequence.h"
#include "dos/host/host_signals.h"

namespace {

using namespace std::string_literals;

constexpr uint64_t creation = 0x01D4'5C6A'1234'5678;

// One file changed as the program changes it: search, "clear", open, write
// the stamps back, close, then the new attribute byte.
struct ProgramRun {
  uint8_t mask = 0;
  uint8_t values = 0;
  bool stamps = true;
};

DosError change_like_the_program(const std::string& dos_path, ProgramRun run) {
  FindRecord record{};
  dos_set_disk_transfer_address(&record);
  if (DosError error = dos_find_first(dos_path.c_str(), 0x06)) return error;
  uint8_t found = record.attribute;
  if (DosError error = dos_set_attributes(dos_path.c_str(), 0)) return error;
  if (run.stamps) {
    // After a failed step the program sets the found byte to put the file back.
    DosHandle handle;
    DosError error = dos_open_file(dos_path.c_str(), open_read_write_deny_write, &handle);
    if (error == dos_error::none) {
      error = dos_set_file_date_time(handle, record.time, record.date);
      DosError close_error = dos_close_file(handle);
      if (error == dos_error::none) error = close_error;
    }
    if (error != dos_error::none) {
      dos_set_attributes(dos_path.c_str(), found);
      return error;
    }
  }
  auto wanted = static_cast<uint8_t>((found & ~run.mask) | (run.mask & run.values));
  return dos_set_attributes(dos_path.c_str(), wanted);
}

struct ChangeCase {
  const char* what;
  mode_t mode;
  std::optional<std::string> value;
  ProgramRun run;
  mode_t new_mode;
  std::optional<std::string> new_value;
};

const std::string v5_archive = samba_dos_attrib(0x20, true, creation);
const std::string v3_archive = "0x20\0\0\x03\0\x03\0\0\0"s + "\x11\0\0\0"s + "\x20\0\0\0"s + std::string(20, '\0') +
                               samba_dos_attrib(0, true, creation).substr(16, 8);

const ChangeCase change_cases[] = {
    // Stamps only: modes and values stay exactly as they were.
    {"stamps on read-only", 0444, std::nullopt, {}, 0444, std::nullopt},
    {"stamps on read-only with value", 0444, "0x21"s, {}, 0444, "0x21"s},
    {"stamps keep a hex value without NUL", 0644, "0x22"s, {}, 0644, "0x22"s},
    {"stamps keep a binary value", 0640, v5_archive, {}, 0640, v5_archive},
    // Attribute changes.
    {"+H", 0644, std::nullopt, {attr_hidden, attr_hidden, false}, 0644, "0x2\0"s},
    {"+R", 0664, "0x20"s, {attr_read_only, attr_read_only, true}, 0444, "0x21\0"s},
    {"-R held by mode", 0444, std::nullopt, {attr_read_only, 0, true}, 0644, std::nullopt},
    {"-R held by both", 0444, "0x21"s, {attr_read_only, 0, false}, 0644, "0x20\0"s},
    {"-R held by value", 0644, "0x1"s, {attr_read_only, 0, true}, 0644, std::nullopt},
    {"+H on read-only", 0444, std::nullopt, {attr_hidden, attr_hidden, true}, 0444, "0x2\0"s},
    {"-A removes the last bit", 0644, "0x20\0"s, {attr_archive, 0, true}, 0644, std::nullopt},
    {"-A keeps a binary value", 0644, v5_archive, {attr_archive, 0, true}, 0644,
     samba_dos_attrib(0, true, creation)},
    {"+S rewrites version 3 as 5", 0644, v3_archive, {attr_system, attr_system, true}, 0644,
     samba_dos_attrib(0x24, true, creation)},
    {"high bits stay", 0644, "0x820"s, {attr_system, attr_system, false}, 0644, "0x824\0"s},
    {"bits already so", 0644, "0x22"s, {attr_hidden, attr_hidden, true}, 0644, "0x22"s},
    // A file its owner may not open: changed through a handle that opens nothing.
    {"-R on a file of no permissions", 0000, std::nullopt, {attr_read_only, 0, false}, 0200, std::nullopt},
};

// Files an ordinary user may not read: stamped as touch would, the mode
// changed through the change's handle; the value of one its owner may write
// is read once the owner may read it, and the found mode comes back.
const ChangeCase unreadable_cases[] = {
    {"+R on a file its owner may only write", 0200, std::nullopt, {attr_read_only, attr_read_only, false}, 0000,
     std::nullopt},
    {"stamps on a file its owner may only write", 0200, std::nullopt, {}, 0200, std::nullopt},
    {"stamps on a file of no permissions", 0000, std::nullopt, {}, 0000, std::nullopt},
};

template <typename Cases>
void expect_cases(const TempDirectory& dir, const std::string& dos_dir, const Cases& cases, DosError expected) {
  int index = 0;
  for (const ChangeCase& c : cases) {
    std::string name = "unreadable" + std::to_string(index++);
    dir.file(name, "", c.mode);
    EXPECT_EQ(change_like_the_program(dos_dir + "\\" + dos_upper_ascii(name), c.run), expected) << c.what;
    EXPECT_EQ(dir.mode(name), c.new_mode) << c.what;
    EXPECT_EQ(dir.value(name), c.new_value) << c.what;
    EXPECT_FALSE(host_change_in_progress()) << c.what;
  }
}

void expect_change_cases(const TempDirectory& dir, const std::string& dos_dir) {
  if (geteuid() != 0) expect_cases(dir, dos_dir, unreadable_cases, dos_error::none);
  int index = 0;
  for (const ChangeCase& c : change_cases) {
    std::string name = "file" + std::to_string(index++);
    dir.file(name, "", c.mode);
    if (c.value) dir.set_value(name, *c.value);
  }
  index = 0;
  for (const ChangeCase& c : change_cases) {
    std::string name = "file" + std::to_string(index++);
    EXPECT_EQ(change_like_the_program(dos_dir + "\\" + dos_upper_ascii(name), c.run), dos_error::none) << c.what;
    EXPECT_EQ(dir.mode(name), c.new_mode) << c.what;
    EXPECT_EQ(dir.value(name), c.new_value) << c.what;
    EXPECT_FALSE(host_change_in_progress()) << c.what;
  }
}

class AttributeChanges : public ::testing::Test {
 protected:
  WorkingDirectory dir;
};

TEST_F(AttributeChanges, ChangeOnlyTheBitsAskedFor) { expect_change_cases(dir, dir.dos()); }

// The order matters only for a user whose write permission counts: a root
// process may write any extended attribute.  So the cases run once more as
// an ordinary user, in a child process.
TEST_F(AttributeChanges, ReadOnlyFilesAsAnOrdinaryUser) {
  const uid_t nobody = 65534;
  if (geteuid() != 0) {
    expect_change_cases(dir, dir.dos());
    return;
  }
  ASSERT_EQ(chown(dir.root().c_str(), nobody, nobody), 0);
  std::string dos_dir = dir.dos();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child must never return into the test runner.
    try {
      if (setgid(nobody) != 0 || setuid(nobody) != 0) _exit(2);
      expect_change_cases(dir, dos_dir);
      _exit(::testing::Test::HasFailure() ? 1 : 0);
    } catch (...) {
      _exit(3);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "see the failures above, from the child";
}

// "clear" and the found byte again: the program's way to put a file back.
TEST_F(AttributeChanges, ClearThenTheFoundByteRestoresTheFile) {
  dir.file("locked", "", 0444);
  dir.set_value("locked", "0x21");
  std::vector<FoundEntry> found = search(dir.dos("LOCKED"), 0x06);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].attribute, 0x21);
  ASSERT_EQ(dos_set_attributes(dir.dos("LOCKED").c_str(), 0), dos_error::none);
  EXPECT_TRUE(host_change_in_progress());
  EXPECT_EQ(dir.mode("locked"), 0444u);
  DosHandle handle;
  ASSERT_EQ(dos_open_file(dir.dos("LOCKED").c_str(), open_read_write_deny_write, &handle), dos_error::none);
  EXPECT_EQ(dir.mode("locked"), 0444u);  // no step of a stamp needs the write bit
  dos_close_file(handle);
  EXPECT_EQ(dir.value("locked"), "0x21"s);
  ASSERT_EQ(dos_set_attributes(dir.dos("LOCKED").c_str(), found[0].attribute), dos_error::none);
  EXPECT_FALSE(host_change_in_progress());
  EXPECT_EQ(dir.mode("locked"), 0444u);
  EXPECT_EQ(dir.value("locked"), "0x21"s);
}

TEST_F(AttributeChanges, ClearOnAWritableFileTouchesNothing) {
  dir.file("open", "");
  dir.set_value("open", "0x20");
  ASSERT_EQ(search(dir.dos("OPEN"), 0x06).size(), 1u);
  struct stat before = dir.status("open");
  ASSERT_EQ(dos_set_attributes(dir.dos("OPEN").c_str(), 0), dos_error::none);
  struct stat after = dir.status("open");
  EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
  put_back_left_change();
  EXPECT_EQ(dir.value("open"), "0x20"s);
}

// A change that the program leaves after "clear" is put back by whatever
// comes next.
TEST_F(AttributeChanges, LeftChangeIsPutBack) {
  struct Case {
    const char* what;
    std::function<void()> next_call;
  };
  dir.file("other", "");
  const Case cases[] = {
      {"find first", [&] { search(dir.dos("*"), 0x06); }},
      {"find next", [&] { dos_find_next(); }},
      {"another file's attributes", [&] { EXPECT_EQ(dos_set_attributes(dir.dos("OTHER").c_str(), 0x20), 0); }},
      {"another file opened", [&] {
         DosHandle handle;
         ASSERT_EQ(dos_open_file(dir.dos("OTHER").c_str(), open_read_deny_write, &handle), 0);
         dos_close_file(handle);
       }},
      {"current directory", [&] {
         char buffer[200];
         dos_get_current_directory(0, buffer, sizeof buffer);
       }},
      {"the end of the run", [] { put_back_left_change(); }},
  };
  for (const Case& c : cases) {
    dir.file("locked", "", 0444);
    ASSERT_EQ(search(dir.dos("LOCKED"), 0x06).size(), 1u);
    ASSERT_EQ(dos_set_attributes(dir.dos("LOCKED").c_str(), 0), dos_error::none) << c.what;
    DosHandle handle;
    ASSERT_EQ(dos_open_file(dir.dos("LOCKED").c_str(), open_read_write_deny_write, &handle), dos_error::none);
    dos_close_file(handle);
    ASSERT_TRUE(host_change_in_progress()) << c.what;
    c.next_call();
    EXPECT_FALSE(host_change_in_progress()) << c.what;
    EXPECT_EQ(dir.mode("locked"), 0444u) << c.what;
  }
  EXPECT_EQ(dir.value("other"), "0x20\0"s);
}

// A signal during a change is held back until the file is whole again and
// the program goes on to its next call (after the file's line), and then
// ends the run.
TEST_F(AttributeChanges, SignalTakesEffectWhenTheChangeEnds) {
  dir.file("locked", "", 0444);
  std::string path = dir.dos("LOCKED");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    host_install_signal_handlers();
    if (dos_set_attributes(path.c_str(), 0) != dos_error::none) _exit(2);
    raise(SIGTERM);
    if (dir.mode("locked") != 0644) _exit(3);  // still under way
    if (dos_set_attributes(path.c_str(), attr_read_only) != dos_error::none) _exit(4);
    if (dir.mode("locked") != 0444) _exit(5);  // the change is whole
    dos_find_next();
    _exit(6);  // not reached: the signal ends the run here
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(dir.mode("locked"), 0444u);
}

// The line of the file changed last is complete when a signal held back
// during its change ends the run: the program prints it before its next
// call, the look for a key.
TEST_F(AttributeChanges, ReportOfTheLastChangeIsComplete) {
  dir.file("locked", "", 0444);
  std::string path = dir.dos("LOCKED");
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(output[0]);
    dup2(output[1], stdout_handle);
    host_install_signal_handlers();
    if (dos_set_attributes(path.c_str(), 0) != dos_error::none) _exit(2);
    raise(SIGTERM);
    if (dos_set_attributes(path.c_str(), attr_read_only) != dos_error::none) _exit(3);
    dos_display_string("  locked  -->  done\r\n");
    bios_key_waiting();
    _exit(4);  // not reached
  }
  close(output[1]);
  std::string printed;
  char chunk[256];
  for (ssize_t got; (got = read(output[0], chunk, sizeof chunk)) > 0;) printed.append(chunk, static_cast<size_t>(got));
  close(output[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(printed, "  locked  -->  done\r\n");
  EXPECT_EQ(dir.mode("locked"), 0444u);
}

// What changed since the search is kept: only the bits asked for change.
TEST_F(AttributeChanges, ChangeSinceTheSearchIsKept) {
  for (bool stamps : {false, true}) {
    dir.file("busy", "");
    ASSERT_EQ(search(dir.dos("BUSY"), 0x06).size(), 1u);
    dir.set_value("busy", "0x21");  // someone else, after the search
    EXPECT_EQ(change_like_the_program(dir.dos("BUSY"), {attr_hidden, attr_hidden, stamps}), dos_error::none);
    EXPECT_EQ(dir.value("busy"), "0x23\0"s) << stamps;
    EXPECT_EQ(dir.mode("busy"), 0644u) << stamps;
  }
}

// A file system without extended attributes: changes that need the value
// fail and leave the file as it was; read-only alone works through the mode.
TEST_F(AttributeChanges, NoExtendedAttributes) {
  dir.directory("ram");
  if (mount("none", dir.path("ram").c_str(), "ramfs", 0, nullptr) != 0) {
    GTEST_SKIP() << "cannot mount a file system without extended attributes here";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{dir.path("ram")};
  struct Case {
    const char* what;
    mode_t mode;
    ProgramRun run;
    DosError error;
    mode_t new_mode;
  };
  const Case cases[] = {
      {"stamps", 0444, {}, dos_error::none, 0444},
      {"+R", 0644, {attr_read_only, attr_read_only, true}, dos_error::none, 0444},
      {"-R", 0444, {attr_read_only, 0, true}, dos_error::none, 0644},
      {"+H", 0644, {attr_hidden, attr_hidden, true}, dos_error::access_denied, 0644},
      {"+A on read-only", 0444, {attr_archive, attr_archive, false}, dos_error::access_denied, 0444},
  };
  int index = 0;
  for (const Case& c : cases) dir.file("ram/f" + std::to_string(index++), "", c.mode);
  index = 0;
  for (const Case& c : cases) {
    std::string name = "ram/f" + std::to_string(index++);
    EXPECT_EQ(change_like_the_program(dir.dos(dos_upper_ascii(name.substr(0, 3)) + "\\" +
                                              dos_upper_ascii(name.substr(4))),
                                      c.run),
              c.error)
        << c.what;
    EXPECT_EQ(dir.mode(name), c.new_mode) << c.what;
    EXPECT_FALSE(host_change_in_progress()) << c.what;
  }
}

}  // namespace

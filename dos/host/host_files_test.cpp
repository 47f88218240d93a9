// The DOS file calls on real temporary directories.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "dos/dos.h"
#include "dos/dos_names.h"
#include "dos/flat_block.h"
#include "dos/host/host_directory_drive.h"
#include "dos/host/host_files_test_support.h"
#include "dos/host/host_stamps.h"
#include "dos/change_sequence.h"
#include "dos/host/host_attribute_change.h"

namespace {

using namespace std::string_literals;

using Names = std::vector<std::string>;

// Gives each test a fresh temporary directory that is also the working directory, so relative DOS
// names resolve in it. On teardown the previous working directory is restored first, and then the
// tree is removed.
class HostFiles : public ::testing::Test {
 protected:
  WorkingDirectory dir;
};

// --- drives and the current directory ------------------------------------

TEST_F(HostFiles, CurrentDriveIsCAndItsDirectoryIsTheWorkingDirectory) {
  // Drives count from 0 in this call, so C is 2. dos_get_current_directory counts from 1 and takes
  // 0 as the current drive, so there C is 3.
  EXPECT_EQ(dos_get_current_drive(), 2);
  // mkdtemp's name is no 8.3 name, so the directory reads by its alias;
  // its parent's name is one.
  std::string parent = temp_parent().substr(temp_parent().rfind('/') + 1);
  // Only the start is compared, since the number after the tilde depends on the sibling names.
  EXPECT_EQ(dir.dos().rfind("C:\\TMP\\" + dos_upper(parent) + "\\REDAT-~", 0), 0u) << dir.dos();
  EXPECT_NE(dir.dos().find('~'), std::string::npos) << dir.dos();
  char by_default[200], by_letter[200];
  ASSERT_EQ(dos_get_current_directory(0, by_default, sizeof by_default), dos_error::none);
  ASSERT_EQ(dos_get_current_directory(3, by_letter, sizeof by_letter), dos_error::none);
  EXPECT_STREQ(by_default, by_letter);
  // Filled beforehand to show that a refused drive number leaves the caller's buffer as it was.
  char other[200] = "untouched";
  EXPECT_NE(dos_get_current_directory(4, other, sizeof other), dos_error::none);
  EXPECT_NE(dos_get_current_directory(27, other, sizeof other), dos_error::none);
  EXPECT_STREQ(other, "untouched");
}

TEST_F(HostFiles, DeepDirectoryFillsTheBufferInsteadOfBeingCut) {
  dir.directory("a long directory name");
  dir.directory("a long directory name/second level");
  ASSERT_EQ(chdir(dir.path("a long directory name/second level").c_str()), 0);
  char full[300];
  ASSERT_EQ(dos_get_current_directory(3, full, sizeof full), dos_error::none);
  // Each alias here is the first six characters and ~1: "a long" becomes A LONG~1 and "second"
  // becomes SECOND~1.
  EXPECT_EQ("C:\\"s + full, dir.dos("A LONG~1\\SECOND~1"));  // blanks are name characters
  char small[12];
  // With no zero byte left in the buffer, strlen below gives 11 only if the call writes its own
  // terminator into the last of the 12 bytes. The cut path still counts as success.
  std::memset(small, 'x', sizeof small);
  ASSERT_EQ(dos_get_current_directory(3, small, sizeof small), dos_error::none);
  EXPECT_EQ(std::strlen(small), sizeof small - 1);
  EXPECT_EQ(std::string(small), std::string(full).substr(0, sizeof small - 1));
}

TEST_F(HostFiles, RemovedWorkingDirectoryMatchesNothing) {
  dir.file("victim.txt");
  dir.directory("gone");
  ASSERT_EQ(chdir(dir.path("gone").c_str()), 0);
  // The process still stands in the directory when it goes, so the host has no path left to
  // report. The call succeeds all the same and gives a fixed path that no search can enter.
  ASSERT_EQ(rmdir(dir.path("gone").c_str()), 0);
  char current[200];
  ASSERT_EQ(dos_get_current_directory(3, current, sizeof current), dos_error::none);
  std::string unknown = current;
  EXPECT_EQ(unknown, HostDirectoryDrive::unknown_directory);
  EXPECT_EQ(search("C:\\" + unknown + "\\*.*", 0x16).size(), 0u);
  DosError error;
  search("C:\\" + unknown + "\\*.*", 0x16, &error);
  EXPECT_EQ(error, dos_error::path_not_found);
  search("*.*", 0x16, &error);
  EXPECT_EQ(error, dos_error::path_not_found);
  // Deep enough that the dots a relative name of the program could hold
  // (it keeps paths to 79 characters) never climb out of it.
  size_t levels = 1 + static_cast<size_t>(std::count(unknown.begin(), unknown.end(), '\\'));
  // The characters left after "C:\", the unknown path and one backslash. A path of 60 characters
  // leaves 79 - 3 - 60 - 1 = 15, so the check below would then ask for at least 15 levels, one for
  // each character that could be a dot.
  size_t room_for_rest = 79 - std::strlen("C:\\") - unknown.size() - 1;
  EXPECT_GT(levels + 1, room_for_rest);
}

// --- searches -------------------------------------------------------------

TEST_F(HostFiles, SearchesListDotsFirstThenByDosName) {
  // "a.TXT" and "A.TXT" are two host files with one DOS name, so one of them must take the alias
  // A~1.TXT. "longfilename.txt" needs an alias because its base is longer than eight characters.
  for (const char* name : {"zeta.txt", "Alpha.txt", "longfilename.txt", "b", "a.TXT", "A.TXT"}) {
    dir.file(name);
  }
  dir.directory("sub");
  struct Case {
    const char* pattern;
    uint16_t attributes;
    Names names;
  };
  // 0x16 asks for directories (0x10), system (0x04) and hidden (0x02) entries; 0x06 drops the
  // directories, and the dot entries with them. "*" without a dot takes only names that have no
  // extension. In "a?.txt" the question mark may stand for no character, so A.TXT matches, while
  // A~1.TXT is one character too long.
  const Case cases[] = {
      {"*.*", 0x16, {".", "..", "A.TXT", "ALPHA.TXT", "A~1.TXT", "B", "LONGFI~1.TXT", "SUB", "ZETA.TXT"}},
      {"*.*", 0x06, {"A.TXT", "ALPHA.TXT", "A~1.TXT", "B", "LONGFI~1.TXT", "ZETA.TXT"}},
      {"*", 0x16, {".", "..", "B", "SUB"}},
      {"*.TXT", 0x06, {"A.TXT", "ALPHA.TXT", "A~1.TXT", "LONGFI~1.TXT", "ZETA.TXT"}},
      {"a?.txt", 0x06, {"A.TXT"}},
      {"LONGFI~1.TXT", 0x06, {"LONGFI~1.TXT"}},
      {"SUB", 0x16, {"SUB"}},
      {"SUB", 0x06, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(names_of(search(dir.dos(c.pattern), c.attributes)), c.names) << c.pattern;
  }
  std::vector<FoundEntry> found = search(dir.dos("*.*"), 0x16);
  EXPECT_EQ(found[0].attribute, attr_directory);
  // Two dot entries and five files sort before SUB, which puts it at index 7.
  EXPECT_EQ(found[7].name, "SUB");
  EXPECT_EQ(found[7].attribute, attr_directory);
  EXPECT_EQ(found[7].size, 0u);
}

// "." carries the stamp of the directory searched and ".." that of its
// parent, the one ".." leads to: through a link, the target's own parent.
TEST_F(HostFiles, DotEntriesCarryTheStampsOfTheirDirectories) {
  dir.directory("outer");
  dir.directory("outer/inner");
  dir.link("outer/inner", "hop");
  const time_t outer_time = 920542830;  // March 1999
  const time_t inner_time = 1057665600;  // July 2003
  const time_t own_time = 1262347200;    // January 2010
  // ASSERT_EQ returns from the lambda only: a failure marks the test as failed, but the test body
  // goes on.
  auto set_time = [&](const std::string& path, time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  };
  // Making an entry changes the modification time of the directory that holds it, so the stamps
  // are set only after the whole tree and the link exist.
  set_time(dir.path("outer/inner"), inner_time);
  set_time(dir.path("outer"), outer_time);
  set_time(dir.root(), own_time);
  struct Case {
    const char* pattern;
    time_t dot;
    time_t dot_dot;
  };
  const Case cases[] = {
      {"OUTER\\INNER\\*.*", inner_time, outer_time},
      {"OUTER\\*.*", outer_time, 0},  // ".." is the test's parent: not checked
      {"HOP\\*.*", inner_time, outer_time},
  };
  for (const Case& c : cases) {
    std::vector<FoundEntry> found = search(dir.dos(c.pattern), 0x16);
    // Stops the test before the first two entries are indexed.
    ASSERT_GE(found.size(), 2u) << c.pattern;
    ASSERT_EQ(found[0].name, ".");
    ASSERT_EQ(found[1].name, "..");
    DosStamp dot = dos_stamp_from_time(c.dot);
    EXPECT_EQ(found[0].date, dot.date) << c.pattern;
    EXPECT_EQ(found[0].time, dot.time) << c.pattern;
    if (c.dot_dot != 0) {
      DosStamp dot_dot = dos_stamp_from_time(c.dot_dot);
      EXPECT_EQ(found[1].date, dot_dot.date) << c.pattern;
      EXPECT_EQ(found[1].time, dot_dot.time) << c.pattern;
    }
  }
  // The working directory's own ".": its stamp too.
  std::vector<FoundEntry> here = search(dir.dos("*.*"), 0x16);
  ASSERT_FALSE(here.empty());
  EXPECT_EQ(here[0].date, dos_stamp_from_time(own_time).date);
}

TEST_F(HostFiles, RootHasNoDotEntries) {
  std::vector<FoundEntry> found = search("C:\\*.*", 0x16);
  ASSERT_FALSE(found.empty());
  EXPECT_NE(found[0].name, ".");
  EXPECT_NE(found[0].name, "..");
}

TEST_F(HostFiles, SearchAttributesSelectHiddenSystemAndDirectories) {
  dir.file("normal");
  // No stored value here: the read-only attribute comes from the missing write permission alone.
  dir.file("readonly", "", 0444);
  dir.file("archive");
  // This value ends in a zero byte and the two below do not; both forms must be read.
  dir.set_value("archive", "0x20"s + '\0');
  dir.file("hidden");
  dir.set_value("hidden", "0x22");
  dir.file("system");
  dir.set_value("system", "0x4");
  dir.directory("folder");
  struct Case {
    uint16_t attributes;
    Names names;
  };
  // Hidden, system and directory entries appear only when their bit is asked for, next to the
  // normal files. The read-only bit 0x01 selects nothing: its row equals that of 0x00.
  const Case cases[] = {
      {0x00, {"ARCHIVE", "NORMAL", "READONLY"}},
      {0x01, {"ARCHIVE", "NORMAL", "READONLY"}},
      {0x02, {"ARCHIVE", "HIDDEN", "NORMAL", "READONLY"}},
      {0x04, {"ARCHIVE", "NORMAL", "READONLY", "SYSTEM"}},
      {0x10, {".", "..", "ARCHIVE", "FOLDER", "NORMAL", "READONLY"}},
      {0x16, {".", "..", "ARCHIVE", "FOLDER", "HIDDEN", "NORMAL", "READONLY", "SYSTEM"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(names_of(search(dir.dos("*"), c.attributes)), c.names) << c.attributes;
  }
  std::vector<FoundEntry> found = search(dir.dos("*"), 0x16);
  // In the order of the last row above: the two dots, ARCHIVE, FOLDER, HIDDEN, NORMAL, READONLY,
  // SYSTEM. HIDDEN is 0x22, archive 0x20 with hidden 0x02.
  const uint8_t expected[] = {0x10, 0x10, 0x20, 0x10, 0x22, 0x00, 0x01, 0x04};
  ASSERT_EQ(found.size(), std::size(expected));
  for (size_t i = 0; i < found.size(); ++i) EXPECT_EQ(found[i].attribute, expected[i]) << found[i].name;
}

TEST_F(HostFiles, SearchErrors) {
  dir.file("file.txt");
  dir.directory("empty");
  struct Case {
    std::string path;
    DosError error;
  };
  // A directory part that cannot be entered gives path_not_found, be it missing, a file, a
  // wildcard, another drive, a share or a step above the root. A directory that can be entered but
  // has nothing more to match gives no_more_files.
  const Case cases[] = {
      {dir.dos("missing\\*.*"), dos_error::path_not_found},
      {dir.dos("file.txt\\*.*"), dos_error::path_not_found},
      {dir.dos("empty\\*.*"), dos_error::no_more_files},
      {dir.dos("*.doc"), dos_error::no_more_files},
      {dir.dos("?MPTY\\*.*"), dos_error::path_not_found},
      {dir.dos() + "\\", dos_error::path_not_found},
      {"D:\\*.*", dos_error::path_not_found},
      {"Q:FOO.*", dos_error::path_not_found},
      {"\\\\SERVER\\SHARE\\*.*", dos_error::path_not_found},
      {"C:\\..\\*.*", dos_error::path_not_found},
  };
  for (const Case& c : cases) {
    DosError error = dos_error::none;
    // The empty directory still yields "." and ".." under 0x16 before its search ends, so an empty
    // result is required only of the cases that fail with another error.
    EXPECT_TRUE(search(c.path, 0x16, &error).empty() || c.error == dos_error::no_more_files) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
  }
  DosError end;
  // 0x06 leaves out the directory "empty", so FILE.TXT is the one match.
  EXPECT_EQ(search(dir.dos("*.*"), 0x06, &end).size(), 1u);
  EXPECT_EQ(end, dos_error::no_more_files);
  EXPECT_EQ(dos_find_next(), dos_error::no_more_files);
}

TEST_F(HostFiles, RelativeAndDottedPaths) {
  dir.directory("sub");
  dir.file("sub/inner.txt");
  dir.file("top.txt");
  EXPECT_EQ(names_of(search("SUB\\*.*", 0x06)), Names{"INNER.TXT"});
  // Without a backslash after the colon the path starts at the current directory of C:, not at its
  // root.
  EXPECT_EQ(names_of(search("C:SUB\\*.*", 0x06)), Names{"INNER.TXT"});
  EXPECT_EQ(names_of(search("sub\\..\\top.txt", 0x06)), Names{"TOP.TXT"});
  EXPECT_EQ(names_of(search(dir.dos("SUB\\.\\*.*"), 0x06)), Names{"INNER.TXT"});
}

TEST_F(HostFiles, RecordCarriesStampAndSize) {
  // DOS stamps are in local time. The zone is fixed so that the expected fields below hold on
  // every machine, and tzset makes the library take it up.
  setenv("TZ", "UTC0", 1);
  tzset();
  dir.file("three", "abc");
  const timespec times[2] = {{0, UTIME_OMIT}, {889952701, 0}};  // 3-15-1998 9:05:01
  ASSERT_EQ(utimensat(AT_FDCWD, dir.path("three").c_str(), times, 0), 0);
  dir.file("huge");
  // Gives the file a length of 5 GiB without writing any data.
  ASSERT_EQ(truncate(dir.path("huge").c_str(), 5LL << 30), 0);
  std::vector<FoundEntry> found = search(dir.dos("*"), 0x06);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].name, "HUGE");
  // The record's size field has 32 bits. 5 GiB is 5368709120, which is reported as the largest
  // value the field holds and not wrapped round to 1073741824.
  EXPECT_EQ(found[0].size, 4294967295u);
  EXPECT_EQ(found[1].size, 3u);
  // A date packs years since 1980, month and day: 1998 is 18, above 3 and 15.
  EXPECT_EQ(found[1].date, (18 << 9 | 3 << 5 | 15));
  // A time packs hours, minutes and seconds halved, so the odd second of 9:05:01 is lost and the
  // field is 0.
  EXPECT_EQ(found[1].time, (9 << 11 | 5 << 5 | 0));
}

TEST_F(HostFiles, LinksAndSpecialFilesAreNotInTheView) {
  dir.directory("real");
  dir.file("real/inside.txt");
  dir.file("target.txt", "secret");
  dir.link("target.txt", "alink.txt");
  dir.link("real", "linkdir");
  dir.link("nowhere", "dangling");
  ASSERT_EQ(mkfifo(dir.path("pipe").c_str(), 0644), 0);
  // Both kinds of link, the dangling one and the FIFO are left out even though hidden, system and
  // directory entries are asked for.
  EXPECT_EQ(names_of(search(dir.dos("*.*"), 0x16)), (Names{".", "..", "REAL", "TARGET.TXT"}));
  // A link may stand inside a path the user names.
  EXPECT_EQ(names_of(search(dir.dos("LINKDIR\\*.*"), 0x06)), Names{"INSIDE.TXT"});
  DosHandle handle;
  EXPECT_EQ(dos_open_file(dir.dos("ALINK.TXT").c_str(), open_read_deny_write, &handle), dos_error::file_not_found);
  EXPECT_EQ(dos_open_file(dir.dos("PIPE").c_str(), open_read_deny_write, &handle), dos_error::file_not_found);
  EXPECT_EQ(dos_set_attributes(dir.dos("ALINK.TXT").c_str(), 0x01), dos_error::file_not_found);
  // The refused call must not have reached the file behind the link either: its write permission
  // is still there.
  EXPECT_EQ(dir.mode("target.txt"), 0644u);
  DosError error;
  search(dir.dos("DANGLING\\*.*"), 0x06, &error);
  EXPECT_EQ(error, dos_error::path_not_found);
  // The working directory may lie below a link: it reads as the real path.
  ASSERT_EQ(chdir(dir.path("linkdir").c_str()), 0);
  char current[200];
  ASSERT_EQ(dos_get_current_directory(3, current, sizeof current), dos_error::none);
  EXPECT_EQ("C:\\"s + current, dir.dos("REAL"));
  EXPECT_EQ(names_of(search("*.*", 0x06)), Names{"INSIDE.TXT"});
}

TEST_F(HostFiles, NameMissingFromTheListingIsLookedForOnceMore) {
  dir.directory("sub");
  dir.file("sub/old.txt");
  ASSERT_EQ(names_of(search(dir.dos("SUB\\*.*"), 0x06)), Names{"OLD.TXT"});
  // Made after the search above listed SUB, so a listing kept from that search does not hold the
  // name. The open below must find it nevertheless.
  dir.file("sub/new.txt", "fresh");
  dir.directory("later");
  dir.file("later/deep.txt");
  DosHandle handle;
  ASSERT_EQ(dos_open_file(dir.dos("SUB\\NEW.TXT").c_str(), open_read_deny_write, &handle), dos_error::none);
  EXPECT_EQ(dos_close_file(handle), dos_error::none);
  EXPECT_EQ(names_of(search(dir.dos("LATER\\*.*"), 0x06)), Names{"DEEP.TXT"});
  // The second look does not invent a file. As SUB itself exists, the error is about the file and
  // not the path.
  EXPECT_EQ(dos_set_attributes(dir.dos("SUB\\GHOST.TXT").c_str(), 0x20), dos_error::file_not_found);
}

// The file a search found last is no shortcut for one of the same DOS name
// in another directory, listed at another place there.
TEST_F(HostFiles, SameNameInAnotherDirectoryIsThatDirectorysFile) {
  dir.directory("one");
  dir.file("one/same.txt");
  dir.directory("two");
  dir.file("two/aaa.txt");
  dir.file("two/same.txt");
  ASSERT_EQ(names_of(search(dir.dos("ONE\\*.*"), 0x06)), Names{"SAME.TXT"});
  // SAME.TXT is first in ONE but second in TWO, after AAA.TXT. A remembered position would change
  // two/aaa.txt and a remembered directory one/same.txt, so all three files are checked below.
  ASSERT_EQ(dos_set_attributes(dir.dos("TWO\\SAME.TXT").c_str(), 0x01), dos_error::none);
  auto writable = [&](const char* name) {
    struct stat status {};
    // The DOS read-only attribute shows on the host as a cleared owner write bit.
    return stat(dir.path(name).c_str(), &status) == 0 && (status.st_mode & S_IWUSR) != 0;
  };
  EXPECT_FALSE(writable("two/same.txt"));
  EXPECT_TRUE(writable("two/aaa.txt"));
  EXPECT_TRUE(writable("one/same.txt"));
}

TEST_F(HostFiles, OpenNeverGoesThroughWhatTookTheFilesPlace) {
  dir.file("was_file", "x");
  dir.file("was_pipe", "x");
  dir.file("target", "secret");
  // Reports TARGET, WAS_FILE and WAS_PIPE in this order, which makes WAS_PIPE the entry found
  // last; the first check on the pipe below depends on that.
  ASSERT_EQ(search(dir.dos("*"), 0x06).size(), 3u);
  ASSERT_EQ(unlink(dir.path("was_file").c_str()), 0);
  dir.link("target", "was_file");
  ASSERT_EQ(unlink(dir.path("was_pipe").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.path("was_pipe").c_str(), 0666), 0);
  DosHandle handle;
  // Any error will do here. What counts is that the open does not follow the link and hand out
  // "target" for writing.
  EXPECT_NE(dos_open_file(dir.dos("WAS_FILE").c_str(), open_read_write_deny_write, &handle), dos_error::none);
  // Opened without waiting for a writer, and refused: it is no longer the
  // entry the search found last.
  EXPECT_EQ(dos_open_file(dir.dos("WAS_PIPE").c_str(), open_read_deny_write, &handle), dos_error::file_not_found);
  // One the search did not just report is refused as no file.
  ASSERT_EQ(search(dir.dos("TARGET"), 0x06).size(), 1u);
  EXPECT_EQ(dos_open_file(dir.dos("WAS_PIPE").c_str(), open_read_deny_write, &handle), dos_error::access_denied);
}

// --- open, read, close, stamps --------------------------------------------

TEST_F(HostFiles, OpenReadClose) {
  dir.file("list.txt", "one two");
  dir.directory("folder");
  DosHandle handle = 0;
  ASSERT_EQ(dos_open_file(dir.dos("LIST.TXT").c_str(), open_read_deny_write, &handle), dos_error::none);
  // DOS keeps handles 0 to 4 for the standard devices, so a program's own files start at 5.
  EXPECT_GE(handle, 5);
  uint8_t buffer[16];
  uint16_t count = 0;
  ASSERT_EQ(dos_read_file(handle, flat_block(buffer), 4, &count), dos_error::none);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), count), "one ");
  // The read goes on where the last one stopped. Fewer bytes than asked for is no error, and at
  // the end of the file the call succeeds with a count of 0.
  ASSERT_EQ(dos_read_file(handle, flat_block(buffer), sizeof buffer, &count), dos_error::none);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), count), "two");
  ASSERT_EQ(dos_read_file(handle, flat_block(buffer), sizeof buffer, &count), dos_error::none);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(dos_close_file(handle), dos_error::none);
  EXPECT_EQ(dos_close_file(handle), dos_error::invalid_handle);
  EXPECT_EQ(dos_read_file(handle, flat_block(buffer), 1, &count), dos_error::invalid_handle);
  // 0x21 is a valid date, 1 January 1980, so it is the closed handle that is refused.
  EXPECT_EQ(dos_set_file_date_time(handle, 0, 0x21), dos_error::invalid_handle);

  struct Case {
    std::string path;
    uint8_t mode;
    DosError error;
  };
  // A directory is refused in either mode. A missing last name gives file_not_found, while a
  // missing directory, another drive or a share gives path_not_found.
  const Case cases[] = {
      {dir.dos("FOLDER"), open_read_deny_write, dos_error::access_denied},
      {dir.dos("FOLDER"), open_read_write_deny_write, dos_error::access_denied},
      {dir.dos("MISSING.TXT"), open_read_deny_write, dos_error::file_not_found},
      {dir.dos("MISSING\\LIST.TXT"), open_read_deny_write, dos_error::path_not_found},
      {"D:\\LIST.TXT", open_read_deny_write, dos_error::path_not_found},
      {"\\\\SERVER\\SHARE\\LIST.TXT", open_read_deny_write, dos_error::path_not_found},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos_open_file(c.path.c_str(), c.mode, &handle), c.error) << c.path;
  }
}

TEST_F(HostFiles, SetFileDateTimeWritesModificationTimeOnly) {
  setenv("TZ", "UTC0", 1);
  tzset();
  dir.file("notes.txt", "x");
  // Both times start at one known value, so that a changed access time would show at the end.
  const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir.path("notes.txt").c_str(), times, 0), 0);
  DosHandle handle;
  ASSERT_EQ(dos_open_file(dir.dos("NOTES.TXT").c_str(), open_read_write_deny_write, &handle), dos_error::none);
  const DosDate june_1998 = 18 << 9 | 6 << 5 | 1;
  const DosTime noon = 12 << 11;
  EXPECT_EQ(dos_set_file_date_time(handle, noon, june_1998), dos_error::none);
  // Month 13 and minute 60 are no stamp: refused, nothing written.
  EXPECT_EQ(dos_set_file_date_time(handle, noon, 18 << 9 | 13 << 5 | 1), dos_error::invalid_data);
  EXPECT_EQ(dos_set_file_date_time(handle, 12 << 11 | 60 << 5, june_1998), dos_error::invalid_data);
  EXPECT_EQ(dos_close_file(handle), dos_error::none);
  struct stat status = dir.status("notes.txt");
  // Still the stamp of the first call, after two refused ones and the close.
  EXPECT_EQ(status.st_mtim.tv_sec, 896702400);  // 1998-06-01 12:00:00 UTC
  EXPECT_EQ(status.st_atim.tv_sec, 1000000000);
}

}  // namespace

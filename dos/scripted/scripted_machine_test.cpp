/*
 * Checks the scripted DOS from the caller's side: a test fills the machine, makes the same DOS and
 * BIOS calls the program would, then looks at the returned errors, the search record and the
 * machine's own fields. The fixture owns the two things its tests share, the machine and the
 * transfer record that searches write into. The machine has to be installed before a call is made,
 * because the calls reach it through one current-machine pointer. Tests may go on changing its
 * fields after that, since the calls look at the installed object itself.
 */
#include "dos/scripted/scripted_machine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dos/flat_block.h"

namespace {

// GoogleTest builds a new fixture for each test, so drives, injected failures, open handles and
// the call log never carry over from one test to the next.
class ScriptedMachineTest : public ::testing::Test {
 protected:
  // The order matters: the transfer address is kept in the machine, so it can be set only once a
  // machine is current. Without it, searches would fill the machine's default area and `record`
  // would stay empty.
  void SetUp() override {
    install_scripted_machine(&machine);
    dos_set_disk_transfer_address(&record);
  }
  // Runs before the fixture's members are destroyed, so the current-machine pointer does not
  // outlive the machine it names.
  void TearDown() override { install_scripted_machine(nullptr); }

  // C:\WORK with entries deliberately out of alphabetical order, one of each
  // kind of attribute.
  void add_work_directory() {
    // The stamps differ from the defaults (date 0x0021, time 0), so that a test can tell this
    // directory's own stamps from those of the root or a plain entry.
    machine.add_directory("C:\\WORK").date = 0x1234;
    machine.entry("C:\\WORK")->time = 0x5678;
    machine.add("C:\\WORK\\B.TXT", attr_archive);
    machine.add("C:\\WORK\\A.TXT", attr_read_only);
    machine.add("C:\\WORK\\H.TXT", attr_hidden);
    machine.add("C:\\WORK\\S.SYS", attr_system);
    machine.add_directory("C:\\WORK\\SUB");
    machine.add_directory("C:\\WORK\\HSUB", attr_directory | attr_hidden);
    machine.add("C:\\WORK\\LABEL", attr_volume);
    machine.add_directory("C:\\EMPTY");
  }

  // The names in the order found and the error that ended the search. A `final_error` of none
  // means the search was still giving matches when the limit was reached.
  struct SearchResult {
    std::vector<std::string> names;
    DosError final_error;
  };

  // Runs one search to its end through the shared `record`, which keeps the last match afterwards.
  // If Find First fails, the loop is skipped and its error becomes the final one with no names. A
  // search stopped at 100 names leaves the error at none, so a caller expecting no_more_files
  // notices it.
  SearchResult search_all(const char* path, uint16_t attributes) {
    SearchResult result;
    DosError error = dos_find_first(path, attributes);
    // Bounded, so that a search that never ends fails instead of hanging.
    while (error == dos_error::none && result.names.size() < 100) {
      result.names.push_back(record.name);
      error = dos_find_next();
    }
    result.final_error = error;
    return result;
  }

  ScriptedMachine machine;
  // The machine writes matches here and reads its search position back from here, so a test can
  // save a search, or switch to another, by copying the whole structure.
  FindRecord record = {};
};

using Names = std::vector<std::string>;

// `attributes` is the search mask passed to Find First, not the attribute of an entry.
struct SearchCase {
  const char* path;
  uint16_t attributes;
  Names expected;
};

TEST_F(ScriptedMachineTest, SearchesKeepDirectoryOrderAndFilterByAttributes) {
  add_work_directory();
  // Hidden (0x02), system (0x04) and directory (0x10) bits add entries to the plain files;
  // read-only (0x01) and archive (0x20) change nothing, and A.TXT is found though read-only. An
  // entry needs all its special bits in the mask: HSUB is 0x12, so 0x10 misses it and 0x16 finds
  // it. The volume bit alone (0x08) gives the label and no files. A pattern of "*" has no
  // extension part, so it matches SUB and the dot entries but not B.TXT.
  const SearchCase cases[] = {
      {"C:\\WORK\\*.*", 0x00, {"B.TXT", "A.TXT"}},
      {"C:\\WORK\\*.*", 0x01, {"B.TXT", "A.TXT"}},
      {"C:\\WORK\\*.*", 0x20, {"B.TXT", "A.TXT"}},
      {"C:\\WORK\\*.*", 0x02, {"B.TXT", "A.TXT", "H.TXT"}},
      {"C:\\WORK\\*.*", 0x04, {"B.TXT", "A.TXT", "S.SYS"}},
      {"C:\\WORK\\*.*", 0x06, {"B.TXT", "A.TXT", "H.TXT", "S.SYS"}},
      {"C:\\WORK\\*.*", 0x10, {".", "..", "B.TXT", "A.TXT", "SUB"}},
      {"C:\\WORK\\*.*", 0x16, {".", "..", "B.TXT", "A.TXT", "H.TXT", "S.SYS", "SUB", "HSUB"}},
      {"C:\\WORK\\*.TXT", 0x16, {"B.TXT", "A.TXT", "H.TXT"}},
      {"C:\\WORK\\*", 0x10, {".", "..", "SUB"}},
      {"C:\\WORK\\?.TXT", 0x00, {"B.TXT", "A.TXT"}},
      {"C:\\WORK\\A.TXT", 0x00, {"A.TXT"}},
      {"C:\\WORK\\*.*", 0x08, {"LABEL"}},
      {"C:\\*.*", 0x10, {"WORK", "EMPTY"}},  // no dot entries in the root
      {"C:\\WORK\\SUB\\..\\.\\*.*", 0x00, {"B.TXT", "A.TXT"}},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " attributes " + std::to_string(c.attributes));
    SearchResult result = search_all(c.path, c.attributes);
    EXPECT_EQ(result.names, c.expected);
    EXPECT_EQ(result.final_error, dos_error::no_more_files);
  }
}

// Both dot entries carry the stamps of the directory being searched. For ".." that means WORK's
// date 0x1234, not the root's.
TEST_F(ScriptedMachineTest, DotEntriesAreTheDirectoryItself) {
  add_work_directory();
  ASSERT_EQ(dos_find_first("C:\\WORK\\*.*", attr_directory), dos_error::none);
  EXPECT_STREQ(record.name, ".");
  EXPECT_EQ(record.attribute, attr_directory);
  EXPECT_EQ(record.date, 0x1234);
  EXPECT_EQ(record.time, 0x5678);
  ASSERT_EQ(dos_find_next(), dos_error::none);
  EXPECT_STREQ(record.name, "..");
  EXPECT_EQ(record.date, 0x1234);

  // Turning the switch off removes just the two dot entries; SUB is still found, because the mask
  // still asks for directories.
  machine.dot_entries = false;
  EXPECT_EQ(search_all("C:\\WORK\\*.*", attr_directory).names,
            (Names{"B.TXT", "A.TXT", "SUB"}));
}

// The size is given without content, so 1234 is kept as it is. The read-only file is found with a
// mask of 0, and its record shows the entry's full attribute, not the mask.
TEST_F(ScriptedMachineTest, RecordCarriesNameStampsAndSize) {
  machine.add("C:\\NOTES.TXT", attr_archive | attr_read_only, 0x2C61, 0x7BE0, 1234);
  ASSERT_EQ(dos_find_first("C:\\NOTES.TXT", 0), dos_error::none);
  EXPECT_STREQ(record.name, "NOTES.TXT");
  EXPECT_EQ(record.attribute, attr_archive | attr_read_only);
  EXPECT_EQ(record.date, 0x2C61);
  EXPECT_EQ(record.time, 0x7BE0);
  EXPECT_EQ(uint32_t{record.size}, 1234u);  // a copy: the field of the packed record is not aligned
}

struct ErrorCase {
  const char* path;
  DosError expected;
};

// no_more_files means that the directory exists but nothing in it fits; path_not_found means that
// a step before the last one does not lead to a directory. Going above the root with ".." and an
// empty step between two backslashes both count as a wrong path.
TEST_F(ScriptedMachineTest, FindFirstTellsNoMatchFromWrongPath) {
  add_work_directory();
  const ErrorCase cases[] = {
      {"C:\\WORK\\*.XYZ", dos_error::no_more_files},
      {"C:\\EMPTY\\*.*", dos_error::no_more_files},
      {"C:\\WORK\\SUB", dos_error::no_more_files},  // directories not asked for
      {"C:\\NOPE\\*.*", dos_error::path_not_found},
      {"C:\\WORK\\B.TXT\\*.*", dos_error::path_not_found},  // a file is no directory
      {"C:\\work\\*.*", dos_error::path_not_found},         // names compare exactly
      {"D:\\*.*", dos_error::path_not_found},
      {"\\\\SRV\\SH\\F", dos_error::path_not_found},
      {"C:\\..\\*.*", dos_error::path_not_found},
      {"C:\\WORK\\\\*.*", dos_error::path_not_found},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.path);
    // The mask 0x06 leaves out directories, which is why C:\WORK\SUB gives no match although it
    // exists, and why C:\EMPTY does not even give its dot entries.
    EXPECT_EQ(dos_find_first(c.path, 0x06), c.expected);
  }
}

// Reaching the end does not rewind the search: a caller that asks once more gets the same error,
// not A.TXT again.
TEST_F(ScriptedMachineTest, FindNextAfterTheLastMatchKeepsFailing) {
  machine.add("C:\\A.TXT");
  ASSERT_EQ(dos_find_first("C:\\*.*", 0), dos_error::none);
  EXPECT_EQ(dos_find_next(), dos_error::no_more_files);
  EXPECT_EQ(dos_find_next(), dos_error::no_more_files);
}

// Nested searches, such as a walk through subdirectories, depend on this: the position travels in
// the record, so putting a saved record back resumes that search whatever was searched in between.
TEST_F(ScriptedMachineTest, FindNextContinuesFromTheRecordItIsGiven) {
  machine.add("C:\\A\\1");
  machine.add("C:\\A\\2");
  machine.add("C:\\A\\3");
  machine.add("C:\\B\\X");
  machine.add("C:\\B\\Y");
  ASSERT_EQ(dos_find_first("C:\\A\\*.*", 0), dos_error::none);
  // Taken after "1" was found, so this copy continues with "2" each time it is put back.
  FindRecord saved_outer = record;

  // A second search in between, in the same record.
  ASSERT_EQ(dos_find_first("C:\\B\\*.*", 0), dos_error::none);
  EXPECT_STREQ(record.name, "X");
  FindRecord saved_inner = record;

  record = saved_outer;
  ASSERT_EQ(dos_find_next(), dos_error::none);
  EXPECT_STREQ(record.name, "2");

  record = saved_inner;
  ASSERT_EQ(dos_find_next(), dos_error::none);
  EXPECT_STREQ(record.name, "Y");

  // An old copy of a record goes on from where that copy was.
  record = saved_outer;
  // This copy was already continued once above, yet it gives "2" again and not "3". The earlier
  // call moved on the position in `record`, not in the saved copy.
  ASSERT_EQ(dos_find_next(), dos_error::none);
  EXPECT_STREQ(record.name, "2");

  // A record that no Find First has filled names no search, so Find Next has to report the end
  // instead of continuing the latest search.
  FindRecord blank = {};
  record = blank;
  EXPECT_EQ(dos_find_next(), dos_error::no_more_files);
}

TEST_F(ScriptedMachineTest, InjectedFailureHitsTheNthCallAndChangesNothing) {
  machine.add("C:\\A");
  machine.add("C:\\B");
  machine.add("C:\\C");
  // Counting is per kind of call, so the Find First below does not count. The second Find Next
  // fails without moving on or touching the record: "B" stays there, and the third call gives "C",
  // the name the failed one would have found.
  machine.fail_call(DosCall::find_next, dos_error::general_failure, 2);
  ASSERT_EQ(dos_find_first("C:\\*.*", 0), dos_error::none);
  ASSERT_EQ(dos_find_next(), dos_error::none);
  EXPECT_STREQ(record.name, "B");
  EXPECT_EQ(dos_find_next(), dos_error::general_failure);
  EXPECT_STREQ(record.name, "B");
  ASSERT_EQ(dos_find_next(), dos_error::none);
  EXPECT_STREQ(record.name, "C");
  // Failed calls are counted and logged like the others, so three calls were made although two
  // succeeded.
  EXPECT_EQ(machine.count_calls(DosCall::find_next), 3);
  EXPECT_EQ(machine.calls, (Names{"find_first C:\\*.* 00", "find_next",
                                  "find_next -> error 31", "find_next"}));
}

TEST_F(ScriptedMachineTest, InjectedFailureOnAPathCountsOnlyThatPath) {
  machine.add("C:\\A.TXT");
  machine.add("C:\\B.TXT");
  // The call on B.TXT in between is not counted, so the failure hits the second call on A.TXT, the
  // third overall. It strikes once: the same request succeeds right afterwards.
  machine.fail_call(DosCall::set_attributes, dos_error::access_denied, 2, "C:\\A.TXT");
  EXPECT_EQ(dos_set_attributes("C:\\A.TXT", attr_read_only), dos_error::none);
  EXPECT_EQ(dos_set_attributes("C:\\B.TXT", attr_read_only), dos_error::none);
  EXPECT_EQ(dos_set_attributes("C:\\A.TXT", attr_hidden), dos_error::access_denied);
  EXPECT_EQ(machine.entry("C:\\A.TXT")->attribute, attr_read_only);
  EXPECT_EQ(dos_set_attributes("C:\\A.TXT", attr_hidden), dos_error::none);
  EXPECT_EQ(machine.entry("C:\\A.TXT")->attribute, attr_hidden);
}

// A call on a handle names no path, so the failure is matched against the path the handle was
// opened by. The call on `a` is therefore neither counted nor refused.
TEST_F(ScriptedMachineTest, InjectedFailureOnAHandleCountsByTheOpenedPath) {
  machine.add("C:\\A.TXT");
  machine.add("C:\\B.TXT");
  machine.fail_call(DosCall::set_file_date_time, dos_error::write_protected, 1, "C:\\B.TXT");
  DosHandle a = 0, b = 0;
  ASSERT_EQ(dos_open_file("C:\\A.TXT", open_read_write_deny_write, &a), dos_error::none);
  ASSERT_EQ(dos_open_file("C:\\B.TXT", open_read_write_deny_write, &b), dos_error::none);
  // Time comes before date in this call, so 0x2222 is the date checked below.
  EXPECT_EQ(dos_set_file_date_time(a, 0x1111, 0x2222), dos_error::none);
  EXPECT_EQ(dos_set_file_date_time(b, 0x1111, 0x2222), dos_error::write_protected);
  EXPECT_EQ(machine.entry("C:\\A.TXT")->date, 0x2222);
  EXPECT_EQ(machine.entry("C:\\B.TXT")->date, 0x0021);
}

TEST_F(ScriptedMachineTest, CallsAreLoggedInOrder) {
  machine.add("C:\\WORK\\A.TXT", attr_read_only);
  machine.current_directories['C'] = "WORK";
  char directory[64];
  DosHandle handle = 0;
  // Drives are numbered from 1 = A here, and 0 means the current one. 4 is D, which has no current
  // directory, hence error 15; 0 is C, because the machine starts with `current_drive` 2, counted
  // from 0 = A.
  EXPECT_EQ(dos_get_current_directory(4, directory, sizeof directory), 15);
  EXPECT_EQ(dos_get_current_directory(0, directory, sizeof directory), dos_error::none);
  EXPECT_EQ(dos_find_first("C:\\WORK\\*.*", 0x16), dos_error::none);
  // The file is read-only, so opening it for writing is refused until its attributes are cleared.
  // The same open then succeeds.
  EXPECT_EQ(dos_open_file("C:\\WORK\\A.TXT", open_read_write_deny_write, &handle),
            dos_error::access_denied);
  EXPECT_EQ(dos_set_attributes("C:\\WORK\\A.TXT", 0), dos_error::none);
  EXPECT_EQ(dos_open_file("C:\\WORK\\A.TXT", open_read_write_deny_write, &handle),
            dos_error::none);
  uint16_t bytes = 0;
  uint8_t buffer[4];
  EXPECT_EQ(dos_read_file(handle, flat_block(buffer), sizeof buffer, &bytes), dos_error::none);
  EXPECT_EQ(dos_set_file_date_time(handle, 0x5A0F, 0x2C61), dos_error::none);
  EXPECT_EQ(dos_close_file(handle), dos_error::none);
  EXPECT_EQ(dos_close_file(handle), dos_error::invalid_handle);
  // Refused calls keep their place in the log with the error appended. Modes, attributes, times
  // and dates are in hexadecimal, but handles, drives and errors are decimal: mode 22 is 0x22,
  // error 15 is fifteen.
  EXPECT_EQ(machine.calls, (Names{
                               "get_current_directory 4 -> error 15",
                               "get_current_directory 0",
                               "find_first C:\\WORK\\*.* 16",
                               "open_file C:\\WORK\\A.TXT 22 -> error 5",
                               "set_attributes C:\\WORK\\A.TXT 00",
                               "open_file C:\\WORK\\A.TXT 22",
                               "read_file 5",
                               "set_file_date_time 5 5A0F 2C61",
                               "close_file 5",
                               "close_file 5 -> error 6",
                           }));
}

// A read-only file still opens for reading, and a directory is refused in the same way as a
// forbidden write. A missing last name gives file_not_found, while a missing directory or drive
// before it gives path_not_found.
TEST_F(ScriptedMachineTest, OpenRefusesWhatIsNoReadableFile) {
  machine.add("C:\\WORK\\A.TXT");
  machine.add("C:\\WORK\\R.TXT", attr_read_only);
  struct OpenCase {
    const char* path;
    uint8_t mode;
    DosError expected;
  };
  const OpenCase cases[] = {
      {"C:\\WORK\\A.TXT", open_read_write_deny_write, dos_error::none},
      {"C:\\WORK\\R.TXT", open_read_deny_write, dos_error::none},
      {"C:\\WORK\\R.TXT", open_read_write_deny_write, dos_error::access_denied},
      {"C:\\WORK", open_read_deny_write, dos_error::access_denied},
      {"C:\\WORK\\NONE.TXT", open_read_deny_write, dos_error::file_not_found},
      {"C:\\NONE\\A.TXT", open_read_deny_write, dos_error::path_not_found},
      {"D:\\A.TXT", open_read_deny_write, dos_error::path_not_found},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.path);
    DosHandle handle = 0;
    DosError error = dos_open_file(c.path, c.mode, &handle);
    EXPECT_EQ(error, c.expected);
    if (error == dos_error::none) {
      EXPECT_EQ(dos_close_file(handle), dos_error::none);
    }
  }
}

// DOS gives a program handles 0 to 4 for its standard devices, so the first file gets 5. A new
// open takes the lowest free number: 5 is given out again while 6 is still open.
TEST_F(ScriptedMachineTest, HandlesStartAtFiveAndAreReused) {
  machine.add("C:\\A.TXT");
  DosHandle first = 0, second = 0, third = 0;
  ASSERT_EQ(dos_open_file("C:\\A.TXT", open_read_deny_write, &first), dos_error::none);
  ASSERT_EQ(dos_open_file("C:\\A.TXT", open_read_deny_write, &second), dos_error::none);
  EXPECT_EQ(first, 5);
  EXPECT_EQ(second, 6);
  ASSERT_EQ(dos_close_file(first), dos_error::none);
  ASSERT_EQ(dos_open_file("C:\\A.TXT", open_read_deny_write, &third), dos_error::none);
  EXPECT_EQ(third, 5);
}

TEST_F(ScriptedMachineTest, ReadReturnsTheContentInPiecesThenZero) {
  machine.add("C:\\LIST.TXT", attr_archive, 0x0021, 0, 0, "ABCDEFG");
  EXPECT_EQ(machine.entry("C:\\LIST.TXT")->size, 7u);
  DosHandle handle = 0;
  ASSERT_EQ(dos_open_file("C:\\LIST.TXT", open_read_deny_write, &handle), dos_error::none);
  char buffer[8] = {};
  // Starts non-zero, so the loop below can end only after a read has stored a count of 0.
  uint16_t bytes = 99;
  std::string read;
  // Seven bytes in pieces of three arrive as 3, 3 and 1. The next read succeeds with a count of 0,
  // which is how DOS reports the end of a file; it is not an error.
  for (;;) {
    ASSERT_EQ(dos_read_file(handle, flat_block(buffer), 3, &bytes),
              dos_error::none);
    if (bytes == 0) break;
    read.append(buffer, bytes);
  }
  EXPECT_EQ(read, "ABCDEFG");
  EXPECT_EQ(dos_read_file(77, flat_block(buffer), 3, &bytes),
            dos_error::invalid_handle);
}

TEST_F(ScriptedMachineTest, SetAttributesChangesOnlyTheChangeableBits) {
  machine.add("C:\\A.TXT");
  machine.add_directory("C:\\DIR");
  struct AttributeCase {
    const char* path;
    uint8_t attributes;
    DosError expected;
    uint8_t result;
  };
  // The cases run in order on the same two entries, so a refused one expects what the case before
  // it left: 0x00 for A.TXT. The directory bit cannot be given to a file or taken from a
  // directory, so setting hidden (0x02) on DIR gives 0x12 and setting 0 gives 0x10.
  const AttributeCase cases[] = {
      {"C:\\A.TXT", attr_hidden | attr_read_only, dos_error::none, 0x03},
      {"C:\\A.TXT", 0, dos_error::none, 0x00},
      {"C:\\A.TXT", attr_directory, dos_error::access_denied, 0x00},
      {"C:\\A.TXT", attr_volume, dos_error::access_denied, 0x00},
      {"C:\\DIR", attr_hidden, dos_error::none, 0x12},
      {"C:\\DIR", attr_directory | attr_system, dos_error::none, 0x14},
      {"C:\\DIR", 0, dos_error::none, 0x10},
  };
  for (const AttributeCase& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.attributes));
    EXPECT_EQ(dos_set_attributes(c.path, c.attributes), c.expected);
    EXPECT_EQ(machine.entry(c.path)->attribute, c.result);
  }
  EXPECT_EQ(dos_set_attributes("C:\\B.TXT", 0), dos_error::file_not_found);
  EXPECT_EQ(dos_set_attributes("C:\\X\\B.TXT", 0), dos_error::path_not_found);
}

// `stdout_console_word` tells whether handle 1 should look like the console after the optional
// duplication.
struct DeviceCase {
  bool stdout_is_console;
  bool stderr_is_console;
  bool duplicate;
  bool stdout_console_word;
};

TEST_F(ScriptedMachineTest, StandardOutputFollowsStandardErrorOnceDuplicated) {
  const DeviceCase cases[] = {
      {true, true, false, true},   {false, true, false, false},
      {false, true, true, true},   {true, false, true, false},
      {true, false, false, true},
  };
  for (const DeviceCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stdout_is_console << c.stderr_is_console
                                    << c.duplicate);
    // Each case needs its own machine, because a duplication stays in force on the machine it was
    // made on.
    ScriptedMachine fresh;
    install_scripted_machine(&fresh);
    fresh.stdout_is_console = c.stdout_is_console;
    fresh.stderr_is_console = c.stderr_is_console;
    if (c.duplicate) {
      // Makes handle 1 refer to whatever handle 2 refers to. From then on it is the standard error
      // setting that decides the answer for standard output.
      ASSERT_EQ(dos_force_duplicate(2, 1), dos_error::none);
    }
    // Starts with all bits set, so a call that stored nothing would show up in the cases that
    // expect no console.
    uint16_t word = 0xFFFF;
    ASSERT_EQ(dos_get_device_info(1, &word), dos_error::none);
    // Bit 0x80 marks a character device and 0x02 the console output. The second check also
    // requires 0x80 to be clear for redirected output, which the first alone would not: a word of
    // 0x80 would pass it.
    EXPECT_EQ((word & 0x82) == 0x82, c.stdout_console_word);
    EXPECT_EQ(word & 0x80, c.stdout_console_word ? 0x80 : 0);
  }
  // The last `fresh` has been destroyed by now, so the fixture's machine must become current again
  // before another DOS call is made.
  install_scripted_machine(&machine);
}

TEST_F(ScriptedMachineTest, OutputGoesToTheErrorStreamAfterDuplication) {
  // Display String stops at the '$' and does not print it, so "ignored" never reaches the output.
  dos_display_string("Hello$ignored");
  dos_display_output('!');
  EXPECT_FALSE(machine.stdout_duplicated_to_stderr);
  ASSERT_EQ(dos_force_duplicate(2, 1), dos_error::none);
  EXPECT_TRUE(machine.stdout_duplicated_to_stderr);
  dos_display_string("Error\r\n");
  dos_display_output('x');
  EXPECT_EQ(machine.out, "Hello!");
  EXPECT_EQ(machine.err, "Error\r\nx");
}

// A refused duplication must change neither the flag nor the target, so the character still goes
// to standard output.
TEST_F(ScriptedMachineTest, FailedDuplicationLeavesOutputAlone) {
  machine.fail_call(DosCall::force_duplicate, dos_error::invalid_handle);
  EXPECT_EQ(dos_force_duplicate(2, 1), dos_error::invalid_handle);
  dos_display_output('a');
  EXPECT_EQ(machine.out, "a");
  EXPECT_FALSE(machine.stdout_duplicated_to_stderr);
}

TEST_F(ScriptedMachineTest, TimedKeysArriveOnceEnoughOutputIsWritten) {
  // The key needs 3 bytes of output from both streams together: "ab" makes 2 on standard output,
  // and the 'c' sent to standard error makes 3.
  machine.timed_keys.push_back({3, key_of('x')});
  machine.answers.push_back(key_of('y'));
  EXPECT_FALSE(bios_key_waiting());  // answers never show as waiting
  dos_display_string("ab");
  EXPECT_FALSE(bios_key_waiting());
  dos_force_duplicate(2, 1);
  dos_display_output('c');  // counts although it went to the error stream
  EXPECT_TRUE(bios_key_waiting());
  EXPECT_EQ(bios_read_key(), key_of('x'));
  EXPECT_FALSE(bios_key_waiting());
  EXPECT_EQ(bios_read_key(), key_of('y'));
  // A read with no key left throws instead of blocking the test, and it does not add to
  // `keys_read`, which stays at 2.
  EXPECT_THROW(bios_read_key(), ScriptedKeyboardExhausted);
  EXPECT_EQ(machine.keys_read, 2);
}

TEST_F(ScriptedMachineTest, TypedAheadKeysComeBeforeAnswers) {
  machine.typed_ahead = {key_escape};
  machine.answers = {key_enter};
  EXPECT_TRUE(bios_key_waiting());
  EXPECT_TRUE(bios_key_waiting());  // looking does not take the key
  EXPECT_EQ(bios_read_key(), key_escape);
  EXPECT_EQ(bios_read_key(), key_enter);
}

// A buffer of n bytes gets at most n - 1 characters and the ending zero, and the call still
// succeeds. The 9 characters fit whole into 10 bytes; a size of 9 leaves 8 of them, and 4 leaves
// "ABC".
TEST_F(ScriptedMachineTest, CurrentDirectoryIsNeverCutToSomethingShorter) {
  machine.add_directory("C:\\ABCDEF\\GH");
  machine.current_directories['C'] = "ABCDEF\\GH";  // 9 characters
  struct BufferCase {
    size_t size;
    const char* expected;
  };
  const BufferCase cases[] = {{64, "ABCDEF\\GH"}, {10, "ABCDEF\\GH"}, {9, "ABCDEF\\G"},
                              {4, "ABC"}};
  for (const BufferCase& c : cases) {
    SCOPED_TRACE(c.size);
    char buffer[65];  // one beyond the largest size, to see nothing is written past it
    std::memset(buffer, '#', sizeof buffer);
    ASSERT_EQ(dos_get_current_directory(3, buffer, c.size), dos_error::none);
    EXPECT_STREQ(buffer, c.expected);
    // The byte just behind the stated size must still hold its filler. For size 64 that is index
    // 64, the last of the 65.
    EXPECT_EQ(buffer[c.size], '#');
  }
  char buffer[8] = "keep";
  // D has no current directory, and a failed call must leave the caller's buffer as it was.
  EXPECT_NE(dos_get_current_directory(4, buffer, sizeof buffer), dos_error::none);
  EXPECT_STREQ(buffer, "keep");
}

TEST_F(ScriptedMachineTest, RelativePathsStartInTheCurrentDirectory) {
  machine.add("C:\\WORK\\SUB\\A.TXT");
  machine.current_directories['C'] = "WORK";
  // C is the current drive at the start, so the path with and without the drive letter lead to the
  // same C:\WORK\SUB.
  EXPECT_EQ(search_all("SUB\\*.*", 0).names, Names{"A.TXT"});
  EXPECT_EQ(search_all("C:SUB\\*.*", 0).names, Names{"A.TXT"});
  // Without a current directory for C a relative path has nowhere to start, although the directory
  // itself still exists.
  machine.current_directories.erase('C');
  EXPECT_EQ(dos_find_first("C:SUB\\*.*", 0), dos_error::path_not_found);
}

TEST_F(ScriptedMachineTest, AllocationFailsBeyondTheFreeParagraphs) {
  machine.free_paragraphs = 0x1100;
  DosBlock block;
  ASSERT_EQ(dos_allocate_memory(0x1000, &block), dos_error::none);
  ASSERT_NE(block.reference, 0u);
  // A paragraph is 16 bytes, so 0x1000 of them make 65536 bytes, and 65535 is the last valid
  // offset.
  block_set_byte(block, 0x1000 * 16 - 1, 1);  // the whole block is there
  EXPECT_EQ(machine.free_paragraphs, 0x100u);
  DosBlock second;
  // 0x1100 less 0x1000 leaves 0x100 free paragraphs. One more than that fails and leaves the
  // reference at 0; exactly 0x100 still succeeds.
  EXPECT_EQ(dos_allocate_memory(0x101, &second), dos_error::not_enough_memory);
  EXPECT_EQ(second.reference, 0u);
  EXPECT_EQ(dos_allocate_memory(0x100, &second), dos_error::none);
}

TEST_F(ScriptedMachineTest, UnavailableServicesLeaveTheirRecordsAlone) {
  CountryInfo country = {};
  // A marker that differs from the US value 0, so that both an untouched record and a filled one
  // can be recognised.
  country.date_format = 7;
  machine.country_available = false;
  EXPECT_NE(dos_get_country_info(&country), dos_error::none);
  EXPECT_EQ(country.date_format, 7);
  machine.country_available = true;
  ASSERT_EQ(dos_get_country_info(&country), dos_error::none);
  EXPECT_EQ(country.date_format, 0);
  EXPECT_STREQ(country.date_separator, "-");
  EXPECT_STREQ(country.thousands_separator, ",");
  EXPECT_EQ(country.time_format, 0);

  uint8_t state[64];
  std::memset(state, 0x77, sizeof state);
  machine.screen_rows = 0;
  // The BIOS answers 0x1B when it supports this service, so another value means that the buffer
  // holds nothing usable. The number of screen rows is at offset 0x22.
  EXPECT_NE(bios_video_state(state), 0x1B);
  EXPECT_EQ(state[0x22], 0x77);
  machine.screen_rows = 43;
  EXPECT_EQ(bios_video_state(state), 0x1B);
  EXPECT_EQ(state[0x22], 43);
}

// Terminate must not return, so the machine throws, and FAIL is reached only if it did return. The
// old form of Terminate takes no exit code and counts as 0.
TEST_F(ScriptedMachineTest, TerminateHandsTheExitCodeBack) {
  try {
    dos_terminate(21);
    FAIL() << "dos_terminate returned";
  } catch (const ScriptedExit& exit) {
    EXPECT_EQ(exit.exit_code, 21);
  }
  try {
    dos_terminate_old();
    FAIL() << "dos_terminate_old returned";
  } catch (const ScriptedExit& exit) {
    EXPECT_EQ(exit.exit_code, 0);
  }
}

TEST_F(ScriptedMachineTest, CommandTailAlwaysEndsWithCarriageReturn) {
  machine.command_tail = " *.TXT /D";
  EXPECT_STREQ(dos_command_tail(), " *.TXT /D\r");
  // The second call checks that a carriage return is added only when it is missing, and not once
  // per call.
  EXPECT_STREQ(dos_command_tail(), " *.TXT /D\r");
}

TEST_F(ScriptedMachineTest, AddMakesMissingDirectoriesAndUpdatesExistingEntries) {
  // One call creates drive E with the root as its current directory, then ONE and TWO as plain
  // directories, and last the file.
  machine.add("E:\\ONE\\TWO\\F.TXT", attr_archive, 0x0042);
  ASSERT_NE(machine.entry("E:\\ONE"), nullptr);
  EXPECT_EQ(machine.entry("E:\\ONE")->attribute, attr_directory);
  EXPECT_EQ(machine.entry("E:\\ONE\\TWO")->attribute, attr_directory);
  EXPECT_EQ(machine.entry("E:\\ONE\\TWO\\F.TXT")->date, 0x0042);
  EXPECT_EQ(machine.current_directories.at('E'), "");
  // Adding an existing name updates that entry in place, so TWO still has one child and a search
  // would not find the file twice.
  machine.add("E:\\ONE\\TWO\\F.TXT", attr_hidden);
  EXPECT_EQ(machine.entry("E:\\ONE\\TWO")->children.size(), 1u);
  EXPECT_EQ(machine.entry("E:\\ONE\\TWO\\F.TXT")->attribute, attr_hidden);
  EXPECT_EQ(machine.entry("E:\\ONE\\NONE"), nullptr);
  // The root is the drive's own entry in the map, not a copy, so changes made through the pointer
  // change the drive.
  EXPECT_EQ(machine.entry("E:\\"), &machine.drives['E']);
}

}  // namespace

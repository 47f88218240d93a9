// Every DOS call of a change run, a listing, a file list and a /S walk made
// to fail, with every error code that the host maps file failures to.  Each
// row says where the failure shows (a line of the report or a message), what
// the totals then are, and what each file looks like afterwards: a file whose
// change did not complete keeps its found attribute byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/scripted/scripted_machine.h"
#include "run/test_support.h"

namespace {

using test_support::dos_date;
using test_support::dos_time;

const std::vector<DosError> host_error_codes = {2, 3, 4, 5, 6, 13, 19, 31, 32, 39};

const char* const notes_path = "C:\\WORK\\NOTES.TXT";
const char* const readme_path = "C:\\WORK\\README.TXT";
const char* const later_path = "C:\\WORK\\SUB\\LATER.TXT";
const char* const list_path = "C:\\WORK\\FILES.LST";

// The change asked for in the change runs: /A:+H-A on top of a new date and
// time.
const std::string change_switches = " /D:6-1-1998 /T:12:00 /A:+H-A";
constexpr DosDate new_date = dos_date(1998, 6, 1);
constexpr DosTime new_time = dos_time(12, 0, 0);

struct FileState {
  const char* path;
  uint8_t found_attribute;
  DosDate found_date;
  DosTime found_time;
  uint8_t changed_attribute;  // found AND NOT 22h, OR 02h
};

const FileState notes = {notes_path, attr_archive | attr_read_only, dos_date(1998, 3, 15), dos_time(9, 5, 0),
                         attr_hidden | attr_read_only};
const FileState readme = {readme_path, attr_archive, dos_date(1997, 5, 2), dos_time(14, 31, 58), attr_hidden};
const FileState later = {later_path, attr_archive, dos_date(2000, 1, 1), dos_time(0, 0, 0), attr_hidden};

ScriptedMachine fault_machine(const std::string& arguments) {
  ScriptedMachine m;
  for (const FileState* file : {&notes, &readme, &later}) {
    m.add(file->path, file->found_attribute, file->found_date, file->found_time, 1234);
  }
  m.add(list_path, attr_archive, dos_date(2026, 12, 1), 0, 0, "NOTES.TXT README.TXT\r\n");
  m.current_directories['C'] = "WORK";
  m.command_tail = arguments + "\r";
  return m;
}

// What a file looks like after the run.
enum class After {
  unchanged,     // found attributes and stamps
  changed,       // new attributes and stamps
  stamped_only,  // new stamps (Set File Date and Time succeeded), found attributes
};

struct FaultRow {
  const char* what;
  std::string arguments;
  DosCall call;
  int nth;
  std::string path;  // empty: any path
  // A text that the console shows (standard output, then standard error,
  // where the output goes after a DOS error line); "%E" stands for the error
  // code.  A line with "  DOS error " must break there from standard output
  // to standard error.
  std::string shown;
  int exit_code;
  int total_found, total_redated;  // -1: the run ends before the totals
  After notes_after, readme_after, later_after;
  size_t handles_left_open;
};

const std::string notes_line = "  notes.txt     Sun  3-15-1998   9:05:00 am";
const std::string readme_line = "  readme.txt    Fri  5-02-1997   2:31:58 pm";
const std::string later_line = "  later.txt     Sat  1-01-2000  12:00:00 am";
const std::string arrow = "  -->  Mon  6-01-1998  12:00:00 pm\r\n";
const std::string dos_error_on = "  DOS error %E dec on ";

const std::string change_run = "*.TXT" + change_switches;
const std::string listing_run = "*.TXT";
const std::string list_run = "@FILES.LST" + change_switches;
const std::string walk_run = "*.TXT /S" + change_switches;

constexpr After same = After::unchanged;
constexpr After done = After::changed;

const std::vector<FaultRow> fault_rows = {
    // A change of date, time and attributes together.
    {"memory cannot be shrunk", change_run, DosCall::resize_memory, 1, "",
     "\r\nError:  Not enough memory!\r\n", 17, -1, -1, same, same, same, 0},
    {"the list buffer cannot be allocated", change_run, DosCall::allocate_memory, 1, "",
     "\r\nError:  Not enough memory!\r\n", 17, -1, -1, same, same, same, 0},
    {"the current directory cannot be read: the search starts at the root", change_run,
     DosCall::get_current_directory, 1, "C:", "\r\nTotal found: 0; redated: 0\r\n", 0, 0, 0, same, same, same, 0},
    {"the directory test fails: not a directory, as without the failure", change_run, DosCall::find_first, 1,
     "C:\\WORK\\*.TXT\\*.*", notes_line + arrow, 0, 2, 2, done, done, same, 0},
    {"the search for the files fails: nothing is found", change_run, DosCall::find_first, 1, "C:\\WORK\\*.TXT",
     "\r\nTotal found: 0; redated: 0\r\n", 0, 0, 0, same, same, same, 0},
    {"the search ends after the first file", change_run, DosCall::find_next, 1, "C:\\WORK\\*.TXT",
     "\r\nFiles found: 1; redated: 1 in C:\\WORK\\\r\n", 0, 1, 1, done, same, same, 0},
    {"clear", change_run, DosCall::set_attributes, 1, notes_path, notes_line + dos_error_on + "\"clear\"\r\n", 0,
     2, 1, same, done, same, 0},
    {"open", change_run, DosCall::open_file, 1, notes_path, notes_line + dos_error_on + "\"open\"\r\n", 0, 2, 1,
     same, done, same, 0},
    {"redat: the file is closed", change_run, DosCall::set_file_date_time, 1, notes_path,
     notes_line + dos_error_on + "\"redat\"\r\n", 0, 2, 1, same, done, same, 0},
    {"close", change_run, DosCall::close_file, 1, notes_path, notes_line + dos_error_on + "\"close\"\r\n", 0, 2, 1,
     After::stamped_only, done, same, 1},
    {"fix_attr", change_run, DosCall::set_attributes, 2, notes_path,
     notes_line + dos_error_on + "\"fix_attr\"\r\n", 0, 2, 1, After::stamped_only, done, same, 0},
    {"the output device cannot be asked: the run goes on", change_run, DosCall::get_device_info, 1, "",
     readme_line + arrow, 0, 2, 2, done, done, same, 0},

    // A listing changes nothing, whatever fails.
    {"listing: the current directory cannot be read", listing_run, DosCall::get_current_directory, 1, "C:",
     "\r\nTotal found: 0; redated: 0   (Type REDAT /? if you need syntax info)\r\n", 0, 0, 0, same, same, same, 0},
    {"listing: the directory test fails", listing_run, DosCall::find_first, 1, "C:\\WORK\\*.TXT\\*.*",
     notes_line + "    [A..R]         1,234 bytes\r\n", 0, 2, 0, same, same, same, 0},
    {"listing: the search for the files fails", listing_run, DosCall::find_first, 1, "C:\\WORK\\*.TXT",
     "\r\nTotal found: 0; redated: 0   (Type REDAT /? if you need syntax info)\r\n", 0, 0, 0, same, same, same, 0},
    {"listing: the search ends after the first file", listing_run, DosCall::find_next, 1, "C:\\WORK\\*.TXT",
     "\r\nFiles found: 1; redated: 0 in C:\\WORK\\\r\n", 0, 1, 0, same, same, same, 0},

    // A file list naming both files, with the change.
    {"list: the list's directory cannot be read", list_run, DosCall::get_current_directory, 1, "C:",
     "Unable to open file list:  C:\\FILES.LST\r\n", 0, 0, 0, same, same, same, 0},
    {"list: the list cannot be opened", list_run, DosCall::open_file, 1, list_path,
     "Unable to open file list:  C:\\WORK\\FILES.LST\r\n", 0, 0, 0, same, same, same, 0},
    {"list: the list cannot be read", list_run, DosCall::read_file, 1, list_path,
     "\r\nError:  Problem reading from file list!", 19, -1, -1, same, same, same, 1},
    {"list: the first spec's directory cannot be read", list_run, DosCall::get_current_directory, 2, "C:",
     readme_line + arrow, 0, 1, 1, same, done, same, 0},
    {"list: a file of the list cannot be opened for its change", list_run, DosCall::open_file, 1, notes_path,
     notes_line + dos_error_on + "\"open\"\r\n", 0, 2, 1, same, done, same, 0},
    {"list: closing the list fails, which is not tested", list_run, DosCall::close_file, 1, list_path,
     "\r\nTotal found: 2; redated: 2\r\n", 0, 2, 2, done, done, same, 1},

    // The walk into SUB with /S.
    {"walk: the queue cannot be allocated", walk_run, DosCall::allocate_memory, 1, "",
     "\r\nError:  Not enough memory!\r\n", 17, -1, -1, same, same, same, 0},
    {"walk: the search for subdirectories fails", walk_run, DosCall::find_first, 1, "C:\\WORK\\*.*",
     "\r\nTotal found: 2; redated: 2\r\n", 0, 2, 2, done, done, same, 0},
    {"walk: the search for subdirectories ends at the first entry", walk_run, DosCall::find_next, 1,
     "C:\\WORK\\*.*", "\r\nTotal found: 2; redated: 2\r\n", 0, 2, 2, done, done, same, 0},
    {"walk: the search in the subdirectory fails", walk_run, DosCall::find_first, 1, "C:\\WORK\\SUB\\*.TXT",
     "\r\nTotal found: 2; redated: 2\r\n", 0, 2, 2, done, done, same, 0},
    {"walk: clear fails in the subdirectory", walk_run, DosCall::set_attributes, 1, later_path,
     "\r\nC:\\WORK\\SUB\\\r\n" + later_line + dos_error_on + "\"clear\"\r\n", 0, 3, 2, done, done, same, 0},
    {"walk: fix_attr fails in the subdirectory", walk_run, DosCall::set_attributes, 2, later_path,
     later_line + dos_error_on + "\"fix_attr\"\r\n", 0, 3, 2, done, done, After::stamped_only, 0},
};

std::string with_code(std::string text, DosError code) {
  for (size_t at = text.find("%E"); at != std::string::npos; at = text.find("%E")) {
    text.replace(at, 2, std::to_string(code));
  }
  return text;
}

void expect_file(ScriptedMachine& m, const FileState& file, After after) {
  SCOPED_TRACE(file.path);
  const ScriptedEntry* entry = m.entry(file.path);
  ASSERT_NE(entry, nullptr);
  bool stamped = after != After::unchanged;
  EXPECT_EQ(entry->attribute, after == After::changed ? file.changed_attribute : file.found_attribute);
  EXPECT_EQ(entry->date, stamped ? new_date : file.found_date);
  EXPECT_EQ(entry->time, stamped ? new_time : file.found_time);
}

TEST(FaultInjection, EveryCallFailingWithEveryHostErrorCode) {
  for (const FaultRow& row : fault_rows) {
    for (DosError code : host_error_codes) {
      SCOPED_TRACE(std::string(row.what) + ", error " + std::to_string(code) + ", command " + row.arguments);
      ScriptedMachine m = fault_machine(row.arguments);
      m.fail_call(row.call, code, row.nth, row.path);

      int exit_code = run_scripted_program(m);

      EXPECT_EQ(exit_code, row.exit_code);
      std::string console = m.out + m.err;
      std::string shown = with_code(row.shown, code);
      EXPECT_NE(console.find(shown), std::string::npos) << "shown:\n" << console;
      if (size_t error_at = shown.find("  DOS error "); error_at != std::string::npos) {
        // The file's line stays on standard output; the error text and all
        // that follows go to standard error.
        EXPECT_TRUE(m.out.size() >= error_at && m.out.compare(m.out.size() - error_at, error_at,
                                                              shown, 0, error_at) == 0)
            << m.out;
        EXPECT_EQ(m.err.rfind(shown.substr(error_at), 0), 0u) << m.err;
      }
      if (row.total_found < 0) {
        EXPECT_EQ(console.find("Total found: "), std::string::npos);
      } else {
        std::string totals = "\r\nTotal found: " + std::to_string(row.total_found) +
                             "; redated: " + std::to_string(row.total_redated);
        EXPECT_NE(console.find(totals), std::string::npos) << console;
      }
      expect_file(m, notes, row.notes_after);
      expect_file(m, readme, row.readme_after);
      expect_file(m, later, row.later_after);
      EXPECT_EQ(m.open_files.size(), row.handles_left_open);
    }
  }
}

// Without a failure the same runs change every file they name and leave no
// handle open, so that each row above shows only its failure.
TEST(FaultInjection, RunsWithoutFailureChangeEveryFileNamed) {
  struct Clean {
    std::string arguments;
    int found;
    After later_after;
  };
  for (const Clean& clean : {Clean{change_run, 2, same}, Clean{list_run, 2, same}, Clean{walk_run, 3, done}}) {
    SCOPED_TRACE(clean.arguments);
    ScriptedMachine m = fault_machine(clean.arguments);
    EXPECT_EQ(run_scripted_program(m), 0);
    std::string totals = "\r\nTotal found: " + std::to_string(clean.found) + "; redated: " + std::to_string(clean.found);
    EXPECT_NE((m.out + m.err).find(totals), std::string::npos) << m.out;
    EXPECT_TRUE(m.err.empty()) << m.err;
    expect_file(m, notes, done);
    expect_file(m, readme, done);
    expect_file(m, later, clean.later_after);
    EXPECT_TRUE(m.open_files.empty());
  }
}

}  // namespace

// The scripted DOS machine: an in-memory DOS that the unit tests set up, run
// the program on, and inspect afterwards.
//
// A test fills a ScriptedMachine, makes it the current one with
// install_scripted_machine(), and runs the program (run_scripted_program()).
// Every DOS and BIOS call of dos/dos.h then works on the machine: its drives
// with their entries in the order given, its version, memory, country record,
// clock, screen rows and keystrokes.  The machine records each call in
// `calls`, writes the two output streams into `out` and `err`, and can make any
// single call fail with a chosen DOS error code.
//
// Paths are compared exactly as given (the program upper-cases everything);
// "." and ".." inside a path step within the drive as DOS resolves them, a path
// without a drive is on the current drive and one without a leading backslash
// starts in that drive's current directory.  Network paths ("\\SRV\SH\F")
// name nothing: error 3.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dos/dos.h"

// One directory entry of a scripted drive.
struct ScriptedEntry {
  std::string name;           // the DOS name, upper case
  uint8_t attribute = attr_archive;
  DosTime time = 0;
  DosDate date = 0x0021;
  uint32_t size = 0;
  std::string content;        // what Read File returns
  std::vector<ScriptedEntry> children;  // for directories, in directory order
};

// The DOS calls that can be made to fail and that `calls` records.
enum class DosCall {
  get_version,
  resize_memory,
  allocate_memory,
  resize_block,
  get_country_info,
  get_current_drive,
  get_current_directory,
  find_first,
  find_next,
  open_file,
  close_file,
  read_file,
  set_attributes,
  set_file_date_time,
  get_device_info,
  force_duplicate,
};

// A key as the BIOS returns it: scan code in the high byte, character code in
// the low byte.
constexpr uint16_t key_of(char c) { return static_cast<uint8_t>(c); }
constexpr uint16_t key_enter = 0x1C0D;
constexpr uint16_t key_escape = 0x011B;
constexpr uint16_t key_up_arrow = 0x4800;  // no character code

// Thrown by Terminate on the scripted machine, so that a test regains control
// where the program would end.
struct ScriptedExit {
  int exit_code;
};

// Thrown when the program waits for a key and the script has none left: on a
// real machine it would wait forever.
struct ScriptedKeyboardExhausted {};

struct ScriptedMachine {
  // --- set by the test -----------------------------------------------------
  std::string command_tail = "\r";  // the text after the program name, ended by CR
  uint16_t version = 0x0710;         // major << 8 | minor
  uint16_t initial_stack_top = 0xFFFE;
  bool resize_succeeds = true;
  uint32_t free_paragraphs = 0xA000;  // free memory for Allocate Memory
  CountryInfo country = us_country();
  bool country_available = true;
  uint16_t year = 2026, month = 12, day = 22;
  uint8_t hour = 10, minute = 30, second = 44, hundredths = 50;
  uint8_t screen_rows = 25;    // 0: the video state service is not supported
  bool stdout_is_console = true;
  bool stderr_is_console = true;

  // Drives by letter ('A'..'Z'); the root directory's entries are `children`.
  std::map<char, ScriptedEntry> drives;
  uint8_t current_drive = 2;  // 0 = A
  // Current directory by drive letter, without drive and leading backslash
  // ("" for the root).  A drive missing here fails Get Current Directory.
  std::map<char, std::string> current_directories;
  // Searches that ask for directories find "." and ".." first in every
  // directory but the root, as DOS does.
  bool dot_entries = true;

  // Keys already typed when the program starts: visible to Is Key Waiting.
  std::deque<uint16_t> typed_ahead;
  // Keys typed only once the program waits for a key (Read Key with nothing
  // typed ahead); never visible to Is Key Waiting before that.
  std::deque<uint16_t> answers;
  // Keys that become typed-ahead once the program has written at least
  // `after_output_bytes` bytes to the two streams together.
  struct TimedKey {
    size_t after_output_bytes;
    uint16_t key;
  };
  std::deque<TimedKey> timed_keys;

  // Makes the n-th call (counting from 1) of `call` fail with `error`: the
  // call returns that error and does nothing else.  With a non-empty `path`,
  // only calls on that path are counted; the path of a call is the one it
  // names, for Find Next the path of the Find First it continues, for calls on
  // a handle the path the file was opened by, for Get Current Directory the
  // drive letter and a colon ("C:").  Get Version and Get Current Drive have no
  // error result: a failure makes them return `error` as their value.
  void fail_call(DosCall call, DosError error, int nth = 1, std::string path = "");

  // --- filled by the machine ---------------------------------------------
  std::string out;            // bytes written to standard output
  std::string err;            // bytes written to standard error
  bool stdout_duplicated_to_stderr = false;
  // One line per call that names a path, a handle or a drive, in order:
  //   find_first PATH ATTR        ATTR: search attributes, two hex digits
  //   find_next
  //   open_file PATH MODE         MODE: open mode, two hex digits
  //   close_file HANDLE           HANDLE: decimal
  //   read_file HANDLE
  //   set_attributes PATH ATTR
  //   set_file_date_time HANDLE TIME DATE   TIME, DATE: four hex digits
  //   get_current_directory DRIVE           DRIVE: as passed, decimal (1 = A)
  // Hex digits are upper case.  A call that fails gets " -> error N" appended
  // (N decimal), e.g. "open_file C:\WORK\A.TXT 22 -> error 5".
  std::vector<std::string> calls;
  int keys_read = 0;

  // Entry by full DOS path ("C:\WORK\NOTES.TXT"), or nullptr.  "C:\" is the
  // root of C:.
  ScriptedEntry* entry(const std::string& path);
  // Adds an entry below the directory named by its path, creating the drive
  // (with the root as its current directory) and missing directories
  // (attribute 10h); returns it.  An entry of that name already there is
  // given the new values instead.  A size of 0 with content takes the size of
  // the content.  The reference stays valid until the next entry is added to
  // the same directory.
  ScriptedEntry& add(const std::string& path, uint8_t attribute = attr_archive,
                     DosDate date = 0x0021, DosTime time = 0, uint32_t size = 0,
                     std::string content = "");
  // The directory bit is always set on what add_directory makes.
  ScriptedEntry& add_directory(const std::string& path, uint8_t attribute = attr_directory);

  // How many calls of one kind were made.
  int count_calls(DosCall call) const;

  static CountryInfo us_country();  // US order, '-', ':', ',', 12-hour clock

  // --- machine internals -------------------------------------------------
  struct Failure {
    DosCall call;
    DosError error;
    int nth;
    std::string path;
    int seen = 0;
  };
  std::vector<Failure> failures;
  std::map<DosCall, int> call_counts;
  // Until the program sets its own, searches fill this record, as DOS has a
  // transfer area of its own at the start.
  FindRecord default_transfer_area = {};
  FindRecord* disk_transfer_address = nullptr;
  struct OpenFile {
    ScriptedEntry* entry;
    size_t position;
    std::string path;  // as opened
    uint8_t mode;
  };
  std::map<DosHandle, OpenFile> open_files;
  struct Block {
    uint32_t paragraphs = 0;
    std::vector<uint8_t> bytes;
  };
  std::vector<Block> blocks;
  // A search's candidates are "." and ".." (when the search gets them), then
  // the directory's children.
  struct Search {
    ScriptedEntry* directory = nullptr;
    std::string pattern;
    uint16_t attributes = 0;
    size_t next = 0;  // index into the candidates of the directory
    bool root = false;
    std::string path;  // as given to Find First
  };
  // The reserved bytes of a record name one of these and hold their own
  // position, so that a record saved and given back continues where it was,
  // as on DOS.
  std::vector<Search> searches;
};

// Makes `machine` the one that the DOS calls work on.
void install_scripted_machine(ScriptedMachine* machine);

// Resets the program's run state, runs the whole program on `machine` and
// returns its exit code.
int run_scripted_program(ScriptedMachine& machine);

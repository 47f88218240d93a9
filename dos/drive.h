// The seam between the DOS file calls and what holds the files: each drive
// letter is served by one Drive.  A host decides which drive serves which
// letter (a host directory tree, a disk image, nothing); the DOS file calls
// of dos.h are made on top of them once, in drive_calls.cpp, for every host.
#pragma once

#include <string>
#include <string_view>

#include "dos/dos.h"
#include "dos/dos_stamp.h"

// The first of the reserved bytes of a find record names the drive whose
// search it belongs to; the drive owns the others.
constexpr size_t find_record_drive_byte = 0;

class Drive {
 public:
  // A change under way on a drive that goes is forgotten with it.
  virtual ~Drive();

  // Paths are upper case and begin after the drive and its colon: either with
  // a backslash (from the root) or not (from the drive's current directory).

  // The current directory without leading backslash ("" for the root).
  virtual DosError current_directory(std::string* dos_path) = 0;
  virtual DosError find_first(std::string_view path, uint16_t search_attributes, FindRecord* record) = 0;
  virtual DosError find_next(FindRecord* record) = 0;
  // `file` is the drive's own number for the open file.
  virtual DosError open_file(std::string_view path, uint8_t mode, int* file) = 0;
  virtual DosError close_file(int file) = 0;
  virtual DosError read_file(int file, uint8_t* buffer, uint16_t count, uint16_t* bytes_read) = 0;
  virtual DosError set_file_date_time(int file, DosStamp stamp) = 0;

  // The steps of one attribute change (change_sequence.h says when each
  // comes; a drive knows nothing of that order).  Each works on the entry
  // that `path` names, as the search that reported it found it.  A step that
  // fails leaves the entry as found.
  //
  // Begins the change.  With `clear` ("clear", Set File Attributes with 0)
  // the file is made ready to be opened for writing; without, the change's
  // byte follows at once.
  virtual DosError begin_change(std::string_view path, bool clear) = 0;
  // Opens the file of the change under way (its middle step).
  virtual DosError open_change_file(std::string_view path, uint8_t mode, int* file) = 0;
  // Ends the change with the attribute byte wanted: the bits of A, S, H and
  // R that differ from the byte the search reported are set.
  virtual DosError finish_change(std::string_view path, uint8_t attributes) = 0;
  // The program left the change: the entry gets back the attributes it was
  // found with.  Safe in a signal handler, and from a thread of its own;
  // harmless when nothing is to be put back.
  virtual void put_back_change() = 0;
};

// What a drive's current directory reads as when the host's has no DOS view
// (removed, unreadable, a network path): a path that names nothing, deep
// enough that no run of dots within the program's 79 characters climbs out
// of it to the root.
extern const char* const unknown_current_directory;

// A path of a drive split at its last backslash.
struct DrivePathParts {
  std::string_view directory_part;  // "\" for the root, "" for the current directory
  std::string_view name;
};
DrivePathParts split_drive_path(std::string_view path);

// The directory names of a directory part, one at a time: the text up to the
// next backslash, which is taken off `*rest` with it.
std::string_view next_path_component(std::string_view* rest);
// A name a path may walk through: not empty (two backslashes in a row) and
// without wildcards.
bool is_path_component(std::string_view component);

// A drive letter that holds nothing: every path on it is not found.
class EmptyDrive final : public Drive {
 public:
  DosError current_directory(std::string* dos_path) override;
  DosError find_first(std::string_view path, uint16_t search_attributes, FindRecord* record) override;
  DosError find_next(FindRecord* record) override;
  DosError open_file(std::string_view path, uint8_t mode, int* file) override;
  DosError close_file(int file) override;
  DosError read_file(int file, uint8_t* buffer, uint16_t count, uint16_t* bytes_read) override;
  DosError set_file_date_time(int file, DosStamp stamp) override;
  DosError begin_change(std::string_view path, bool clear) override;
  DosError open_change_file(std::string_view path, uint8_t mode, int* file) override;
  DosError finish_change(std::string_view path, uint8_t attributes) override;
  void put_back_change() override {}
};

// Provided by each host: the drive that serves a letter ('A' to 'Z'; never
// null), and the letter of the current drive.
Drive& drive_for_letter(char letter);
char current_drive_letter();

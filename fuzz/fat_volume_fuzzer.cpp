// The FAT volume and directory parsers, and the drive on top of them, on
// any bytes as a disk image.  Every directory reachable from the root is
// searched (bounded), every file found is opened and read, and one of them
// is changed as the program changes a file.  Beyond not crashing or reading
// outside the image, the change may alter nothing but the attribute byte
// and the write stamp of that one entry.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dos/change_sequence.h"
#include "dos/fat/fat_drive.h"
#include "dos/fat/fat_memory_image_test_support.h"

namespace {

constexpr int max_directories = 32;
constexpr int max_entries_per_directory = 256;

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

struct Walk {
  std::vector<std::string> directories{"\\"};
  std::string changed_file;
};

void search_directory(FatDrive& drive, const std::string& directory, Walk& walk) {
  FindRecord record{};
  DosError error = drive.find_first(directory + "*.*", attr_hidden | attr_system | attr_directory, &record);
  for (int entries = 0; error == dos_error::none && entries < max_entries_per_directory; ++entries) {
    std::string name = record.name;
    if (name.find('\\') != std::string::npos || name.size() > 12) finding("a name that no 8.3 entry holds");
    if (name != "." && name != "..") {
      std::string path = directory + name;
      if ((record.attribute & attr_directory) != 0) {
        if (walk.directories.size() < max_directories) walk.directories.push_back(path + "\\");
      } else if (walk.changed_file.empty() && (record.attribute & attr_volume) == 0) {
        walk.changed_file = path;
      }
    }
    error = drive.find_next(&record);
  }
}

void read_file(FatDrive& drive, const std::string& path) {
  int file = -1;
  if (drive.open_file(path, open_read_deny_write, &file) != dos_error::none) return;
  uint8_t buffer[4096];
  for (int reads = 0; reads < 64; ++reads) {
    uint16_t length = 0;
    if (drive.read_file(file, buffer, sizeof buffer, &length) != dos_error::none || length == 0) break;
    if (length > sizeof buffer) finding("read more than asked for");
  }
  drive.close_file(file);
}

void change_file(FatDrive& drive, const std::string& path) {
  if (sequence_set_attributes(drive, path, 0) != dos_error::none) return;
  int file = -1;
  if (sequence_open_file(drive, path, open_read_write_deny_write, &file) != dos_error::none) return;
  drive.set_file_date_time(file, DosStamp{0xFFFF, 0xFFFF});
  if (drive.close_file(file) != dos_error::none) return;
  sequence_set_attributes(drive, path, attr_hidden | attr_read_only);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  auto owned = std::make_unique<MemoryFatImage>(bytes);
  MemoryFatImage* image = owned.get();
  FatDrive drive(std::move(owned));
  Walk walk;
  for (size_t i = 0; i < walk.directories.size(); ++i) {
    std::string directory = walk.directories[i];  // the list grows meanwhile
    search_directory(drive, directory, walk);
  }
  if (walk.changed_file.empty()) {
    if (image->bytes() != bytes) finding("a search wrote to the image");
    return 0;
  }
  read_file(drive, walk.changed_file);
  change_file(drive, walk.changed_file);
  // Every changed byte lies in one entry, at 0Bh or 16h-19h.  Entries lie
  // on 32-byte boundaries of the image: volumes start on a sector.
  const std::vector<uint8_t>& after = image->bytes();
  if (after.size() != bytes.size()) finding("the image changed its size");
  size_t entry = SIZE_MAX;
  for (size_t i = 0; i < size; ++i) {
    if (after[i] == bytes[i]) continue;
    if (entry == SIZE_MAX) entry = i & ~size_t{31};
    if (i - entry >= 32) finding("a change wrote to a second entry");
    size_t field = i - entry;
    if (field != 0x0B && (field < 0x16 || field > 0x19)) finding("a change wrote outside its entry's fields");
  }
  return 0;
}

// The whole FAT drive on any image: the partition tables, the volume, every
// directory reachable from the root searched, each name a search reported
// looked up again by itself, the names the input gives looked up and
// opened, a file read as a file list is, and changes made as the program
// makes them, in each of the code pages.
//
// Beyond not crashing: no call reads more often than the image has sectors
// (every walk is bounded by what the image holds), no file reads more bytes
// than the image holds, nothing but a change writes, a change writes once,
// and only the attribute byte and the write stamp of a live 8.3 entry; one
// made by a name that a search reported writes the entry of that name.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dos/change_sequence.h"
#include "dos/codepage.h"
#include "dos/fat/fat_drive.h"
#include "sparse_fat_image.h"

namespace {

constexpr size_t max_directories = 16;
constexpr uint32_t max_search_results = 65536 + 2;
constexpr size_t max_lookups = 8;
constexpr int max_reads = 1 << 17;

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

struct Run {
  SparseFatImage* image = nullptr;
  FatDrive* drive = nullptr;
  uint64_t read_bound = 0;
  std::vector<std::string> directories{"\\"};
  struct Found {
    std::string path;
    FindRecord record;
  };
  std::vector<Found> files;
};

// Paths reach a drive upper-cased by the code page, as the DOS calls pass them on.
std::string upper(const std::string& text) { return active_code_page().upper(text); }

// Each drive call reads the image a bounded number of times.
template <typename Call>
DosError bounded(Run& run, const char* what, Call call) {
  uint64_t reads = run.image->reads();
  DosError error = call();
  if (run.image->reads() - reads > run.read_bound) {
    std::fprintf(stderr, "%s: %llu reads\n", what, static_cast<unsigned long long>(run.image->reads() - reads));
    finding("a call read the image more often than it has sectors");
  }
  return error;
}

void search_directory(Run& run, const std::string& directory) {
  FindRecord record{};
  DosError error = bounded(run, "find first", [&] {
    return run.drive->find_first(directory + "*.*", attr_hidden | attr_system | attr_directory, &record);
  });
  for (uint32_t results = 0; error == dos_error::none; ++results) {
    if (results >= max_search_results) finding("a search ran past the entries a directory may hold");
    std::string name = record.name;
    if (name.empty() || name.find('\\') != std::string::npos || name.size() > 12) {
      finding("a name that no path names again");
    }
    if (name != "." && name != "..") {
      std::string path = directory + upper(name);
      if ((record.attribute & attr_directory) != 0) {
        if (run.directories.size() < max_directories) run.directories.push_back(path + "\\");
      } else {
        run.files.push_back({path, record});
      }
    }
    error = bounded(run, "find next", [&] { return run.drive->find_next(&record); });
  }
}

// A name a search reported finds its entry again by itself.
void look_up_again(Run& run, const Run::Found& found) {
  FindRecord record{};
  DosError error = bounded(run, "find by name", [&] {
    return run.drive->find_first(found.path, attr_hidden | attr_system | attr_directory, &record);
  });
  bool again = false;
  for (uint32_t results = 0; error == dos_error::none && results < max_search_results; ++results) {
    again = again || upper(record.name) == upper(found.record.name);
    error = bounded(run, "find next by name", [&] { return run.drive->find_next(&record); });
  }
  if (!again) finding("a name a search reported does not find its entry");
}

void read_file(Run& run, const std::string& path) {
  int file = -1;
  if (bounded(run, "open", [&] { return run.drive->open_file(path, open_read_deny_write, &file); }) !=
      dos_error::none) {
    return;
  }
  uint64_t total = 0;
  uint8_t buffer[4096];
  for (int reads = 0;; ++reads) {
    if (reads == max_reads) finding("a file read on and on");
    uint16_t length = 0;
    DosError error = bounded(run, "read", [&] { return run.drive->read_file(file, buffer, sizeof buffer, &length); });
    if (error != dos_error::none || length == 0) break;
    if (length > sizeof buffer) finding("read more than asked for");
    total += length;
    if (total > run.image->size()) finding("a file read more bytes than the image holds");
  }
  run.drive->close_file(file);
}

// The 11 name bytes that an upper-case name without wildcards lays out to.
bool fields_of(const std::string& name, uint8_t fields[11]) {
  std::memset(fields, ' ', 11);
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.size() > 8 || extension.size() > 3) return false;
  std::memcpy(fields, base.data(), base.size());
  std::memcpy(fields + 8, extension.data(), extension.size());
  return true;
}

// A change as the program makes it; then what it wrote.  `reported` is the
// name a search reported for the entry, or null.
void change(Run& run, const std::string& path, bool stamps, uint8_t attributes, const char* reported) {
  size_t writes_before = run.image->writes().size();
  auto step = [&](const char* what, auto call) { return bounded(run, what, call) == dos_error::none; };
  bool cleared = step("clear", [&] { return sequence_set_attributes(*run.drive, path, 0); });
  if (cleared && stamps) {
    int file = -1;
    if (step("open", [&] { return sequence_open_file(*run.drive, path, open_read_write_deny_write, &file); })) {
      run.drive->set_file_date_time(file, DosStamp{0xFFFF, 0xFFFF});
      step("close", [&] { return run.drive->close_file(file); });
    }
  }
  if (cleared) step("fix_attr", [&] { return sequence_set_attributes(*run.drive, path, attributes); });
  const std::vector<SparseFatImage::Write>& writes = run.image->writes();
  if (writes.size() - writes_before > 1) finding("a change wrote more than once");
  if (writes.size() == writes_before) return;
  const SparseFatImage::Write& write = writes.back();
  uint64_t entry = write.offset & ~uint64_t{31};
  uint64_t first = write.offset - entry;
  uint64_t end = first + write.bytes.size();
  if (end > 32) finding("a change wrote past its entry");
  // Bytes 0Ch-15h may be written back as they stand, never changed.
  for (uint64_t field = first; field < end; ++field) {
    bool allowed = field == 0x0B || (field >= 0x16 && field <= 0x19);
    if (!allowed && write.bytes[field - first] != write.entry_before[field]) {
      finding("a change wrote outside the attribute byte and the write stamp");
    }
  }
  uint8_t lead = write.entry_before[0];
  uint8_t attribute = write.entry_before[0x0B];
  if (lead == 0x00 || lead == 0xE5 || (attribute & 0x3F) == 0x0F || (attribute & 0x18) == 0x08) {
    finding("a change wrote an entry that is no file or directory");
  }
  if (reported == nullptr) return;
  uint8_t fields[11];
  if (!fields_of(upper(reported), fields)) finding("a reported name that fits no 8.3 entry");
  for (int i = 0; i < 11; ++i) {
    uint8_t stored = write.entry_before[i];
    if (i == 0 && stored == 0x05) stored = 0xE5;
    if (static_cast<uint8_t>(active_code_page().upper(static_cast<char>(stored))) != fields[i]) {
      finding("a change wrote an entry of another name");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SparseInput input;
  if (!parse_sparse_input(data, size, &input)) return 0;
  set_active_code_page(dos_code_pages()[input.code_page_index % dos_code_pages().size()]);
  auto owned = std::make_unique<SparseFatImage>(input);
  SparseFatImage* image = owned.get();
  FatDrive drive(std::move(owned));
  Run run;
  run.image = image;
  run.drive = &drive;
  run.read_bound = 16 * (image->size() / SparseFatImage::block_size + 16);

  std::string current;
  drive.current_directory(&current);
  for (size_t i = 0; i < run.directories.size(); ++i) {
    std::string directory = run.directories[i];  // the list grows meanwhile
    search_directory(run, directory);
  }
  FindRecord label{};
  bounded(run, "label", [&] { return drive.find_first("\\*.*", attr_volume, &label); });
  for (size_t i = 0; i < run.files.size() && i < max_lookups; ++i) look_up_again(run, run.files[i]);
  for (const std::string& name : input.names) {
    FindRecord record{};
    bounded(run, "find a given name", [&] { return drive.find_first(upper(name), attr_hidden | attr_system, &record); });
  }
  if (!run.files.empty()) read_file(run, run.files.front().path);
  if (!input.names.empty()) read_file(run, upper(input.names.front()));
  if (!image->writes().empty()) finding("a search, a lookup or a read wrote to the image");

  if (!run.files.empty()) {
    const Run::Found& first = run.files.front();
    // Right after the search that reports it, as the program changes a file.
    FindRecord record{};
    std::string directory = first.path.substr(0, first.path.rfind('\\') + 1);
    DosError error = drive.find_first(directory + "*.*", attr_hidden | attr_system, &record);
    while (error == dos_error::none && upper(record.name) != upper(first.record.name)) error = drive.find_next(&record);
    if (error == dos_error::none) change(run, first.path, true, attr_read_only | attr_archive, record.name);
  }
  if (run.directories.size() > 1) change(run, run.directories[1].substr(0, run.directories[1].size() - 1), false,
                                         attr_hidden, nullptr);
  for (const std::string& name : input.names) change(run, upper(name), true, attr_system, nullptr);
  return 0;
}

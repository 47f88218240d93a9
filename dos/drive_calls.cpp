// The DOS file calls of a host: each goes to the drive its path names.
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dos/change_sequence.h"
#include "dos/codepage.h"
#include "dos/dos.h"
#include "dos/dos_names.h"
#include "dos/drive.h"
#include "dos/flat_block.h"

namespace {

FindRecord default_transfer_area;
FindRecord* transfer_area = &default_transfer_area;

// DOS hands out the lowest free handle from 5 on, above the standard ones.
constexpr DosHandle first_file_handle = 5;

struct OpenHandle {
  Drive* drive = nullptr;
  int file = -1;
};
std::vector<OpenHandle> open_handles;

OpenHandle* handle_entry(DosHandle handle) {
  if (handle < first_file_handle || handle - first_file_handle >= static_cast<int>(open_handles.size())) {
    return nullptr;
  }
  OpenHandle* entry = &open_handles[handle - first_file_handle];
  return entry->drive != nullptr ? entry : nullptr;
}

struct DrivePath {
  Drive* drive = nullptr;  // null: a network path, which names nothing here
  char letter = 0;
  // Upper case, after the drive and its colon; valid until the next call of
  // drive_path, whose room it shares, so that a call costs no allocation.
  std::string_view path;
};

// How many leading bytes two texts of `length` bytes share: eight at a time.
size_t common_prefix(const char* a, const char* b, size_t length) {
  size_t at = 0;
  for (; at + sizeof(uint64_t) <= length; at += sizeof(uint64_t)) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a + at, sizeof x);
    std::memcpy(&y, b + at, sizeof y);
    if (x != y) {
      int bits = std::endian::native == std::endian::little ? std::countr_zero(x ^ y) : std::countl_zero(x ^ y);
      return at + static_cast<size_t>(bits / 8);
    }
  }
  while (at < length && a[at] == b[at]) ++at;
  return at;
}

// The last path named and what it names.  The steps on one file name it
// four to six times, and the next file's path shares all of it but the
// name.  It holds while the code page is the one that upper-cased it (the
// drives are set at start-up and the current drive never changes).  With the
// directory drive's last entry (host_directory_drive.h), it took processor
// time for stamping 100,000 files from 1.47-1.65 s to 1.29-1.33 s
// (bench/RESULTS.md).
struct LastDrivePath {
  std::string text;
  std::string upper;  // `text` upper-cased by `code_page`
  const CodePage* code_page = nullptr;
  DrivePath result;   // its path points into `upper`
};

DrivePath drive_path(const char* text) {
  static LastDrivePath last;
  // As DOS does with its country case map: bytes of 80h and above too.
  const CodePage& code_page = active_code_page();
  size_t length = std::strlen(text);
  // What the path shares with the last one is upper-cased already.
  size_t same = 0;
  if (last.code_page == &code_page) {
    if (last.result.drive != nullptr && length == last.text.size() && std::memcmp(last.text.data(), text, length) == 0) {
      return last.result;
    }
    same = common_prefix(last.text.data(), text, length < last.text.size() ? length : last.text.size());
  }
  last.result = DrivePath();
  last.code_page = &code_page;
  last.text.assign(text, length);
  last.upper.resize(length);
  for (size_t i = same; i < length; ++i) last.upper[i] = code_page.upper(text[i]);
  DrivePath result;
  std::string_view upper = last.upper;
  if (upper.size() >= 2 && upper[0] == '\\' && upper[1] == '\\') return result;
  result.letter = current_drive_letter();
  result.path = upper;
  if (upper.size() >= 2 && upper[1] == ':') {
    if (upper[0] < 'A' || upper[0] > 'Z') return DrivePath();
    result.letter = upper[0];
    result.path.remove_prefix(2);
  }
  result.drive = &drive_for_letter(result.letter);
  last.result = result;
  return result;
}

}  // namespace

void dos_set_disk_transfer_address(FindRecord* record) {
  transfer_area = record != nullptr ? record : &default_transfer_area;
}

uint8_t dos_get_current_drive() { return static_cast<uint8_t>(current_drive_letter() - 'A'); }

DosError dos_get_current_directory(uint8_t drive, char* buffer, size_t size) {
  end_left_change();
  if (drive > 26) return dos_error::invalid_drive;
  char letter = drive == 0 ? current_drive_letter() : static_cast<char>('A' + drive - 1);
  std::string directory;
  if (DosError error = drive_for_letter(letter).current_directory(&directory)) return error;
  if (size == 0) return dos_error::none;
  // Too long a directory fills the buffer to the last byte, so that the
  // caller's own length check refuses it instead of using a cut path.
  size_t length = directory.size() < size - 1 ? directory.size() : size - 1;
  directory.copy(buffer, length);
  buffer[length] = '\0';
  return dos_error::none;
}

DosError dos_find_first(const char* path, uint16_t search_attributes) {
  end_left_change();
  DrivePath target = drive_path(path);
  if (target.drive == nullptr) return dos_error::path_not_found;
  transfer_area->reserved[find_record_drive_byte] = static_cast<uint8_t>(target.letter);
  return target.drive->find_first(target.path, search_attributes, transfer_area);
}

DosError dos_find_next() {
  end_left_change();
  auto letter = static_cast<char>(transfer_area->reserved[find_record_drive_byte]);
  if (letter < 'A' || letter > 'Z') return dos_error::no_more_files;
  return drive_for_letter(letter).find_next(transfer_area);
}

DosError dos_open_file(const char* path, uint8_t mode, DosHandle* handle) {
  DrivePath target = drive_path(path);
  if (target.drive == nullptr) {
    end_left_change();
    return dos_error::path_not_found;
  }
  size_t slot = 0;
  while (slot < open_handles.size() && open_handles[slot].drive != nullptr) ++slot;
  if (slot + first_file_handle > UINT16_MAX) return dos_error::too_many_open_files;
  int file;
  if (DosError error = sequence_open_file(*target.drive, target.path, mode, &file)) return error;
  if (slot == open_handles.size()) open_handles.emplace_back();
  open_handles[slot] = {target.drive, file};
  *handle = static_cast<DosHandle>(slot + first_file_handle);
  return dos_error::none;
}

DosError dos_close_file(DosHandle handle) {
  OpenHandle* entry = handle_entry(handle);
  if (entry == nullptr) return dos_error::invalid_handle;
  DosError error = entry->drive->close_file(entry->file);
  *entry = OpenHandle();
  return error;
}

DosError dos_read_file(DosHandle handle, DosBlock buffer, uint16_t count, uint16_t* bytes_read) {
  OpenHandle* entry = handle_entry(handle);
  if (entry == nullptr) return dos_error::invalid_handle;
  return entry->drive->read_file(entry->file, flat_memory(buffer), count, bytes_read);
}

DosError dos_set_attributes(const char* path, uint8_t attributes) {
  DrivePath target = drive_path(path);
  if (target.drive == nullptr) {
    end_left_change();
    return dos_error::path_not_found;
  }
  return sequence_set_attributes(*target.drive, target.path, attributes);
}

DosError dos_set_file_date_time(DosHandle handle, DosTime time, DosDate date) {
  OpenHandle* entry = handle_entry(handle);
  if (entry == nullptr) return dos_error::invalid_handle;
  return entry->drive->set_file_date_time(entry->file, DosStamp{date, time});
}

/*
 * Serves DOS file calls on one Windows drive by turning DOS paths into host paths through cached
 * directory views. A path is walked from the root component by component, and a name missing from
 * a cached view is looked for once more after a fresh read. Searches collect their matches up
 * front and hand them out one at a time, tied to the caller's record by a serial number. Opens and
 * attribute changes start from the entry as the view recorded it, with its file ID, so an entry
 * replaced since then is refused. Open files live in a table whose index is the DOS-side file
 * number.
 */
#include "dos/win/win_directory_drive.h"

#include <cstring>

#include "dos/dos_names.h"
#include "dos/win/win_drives.h"
#include "dos/win/win_errors.h"
#include "dos/win/win_stamps.h"
#include "dos/wildcard.h"

const char* const WinDirectoryDrive::unknown_directory = unknown_current_directory;

namespace {

constexpr size_t search_serial_byte = 1;
// Path lookups use this mask, so hidden and system entries can be named in a path although a
// search leaves them out unless asked.
constexpr uint16_t every_entry = attr_hidden | attr_system | attr_directory;


// A directory that is missing or is no directory is a path not found.
DosError directory_error(DWORD error) {
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_DIRECTORY) return dos_error::path_not_found;
  return dos_error_from_win32(error);
}

void fill_record(FindRecord* record, const WinEntry& entry, uint8_t attribute) {
  DosStamp stamp = dos_stamp_from_filetime(entry.last_write_time);
  record->attribute = attribute;
  record->time = stamp.time;
  record->date = stamp.date;
  // The record's size has 32 bits. A file of 5,368,709,120 bytes is reported as 4,294,967,295
  // rather than as the remainder that a plain cast would give.
  record->size = entry.is_directory() ? 0 : entry.size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(entry.size);
  // The field is cleared first and at most its size less one is copied, so the name always ends in
  // a null.
  std::memset(record->name, 0, sizeof record->name);
  std::memcpy(record->name, entry.dos_name.data(),
              entry.dos_name.size() < sizeof record->name ? entry.dos_name.size() : sizeof record->name - 1);
}

// Packs what identifies the entry (volume, file ID, stamp, size) for open_found_entry and
// begin_attribute_change, which work from the host path and must be able to tell whether the same
// file is still there.
FoundEntry found_entry_of(const WinEntry& entry) {
  return {entry.dos_attributes(), entry.attributes, {entry.volume, entry.file_id}, entry.last_write_time, entry.size};
}

// The directory `full` ("C:\...") names, as it lies on its volume: a
// working directory reached through a junction or a link reads as the
// directory it leads to, which the view holds.  As given when Windows cannot say.
std::wstring real_path_of(const std::wstring& full) {
  HANDLE directory = CreateFileW((L"\\\\?\\" + full).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (directory == INVALID_HANDLE_VALUE) return full;
  wchar_t buffer[32768];
  DWORD length = GetFinalPathNameByHandleW(directory, buffer, 32768, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  CloseHandle(directory);
  // A failure gives length 0 and a buffer too small gives the size needed, 32768 or more. Both end
  // as an empty view, which fails the prefix test below and returns the path as given.
  std::wstring_view real(buffer, length < 32768 ? length : 0);
  if (real.substr(0, 4) != L"\\\\?\\") return full;
  real.remove_prefix(4);
  // A network target reads "UNC\..." once the prefix is gone and has no colon in second place.
  // That, or a target on another drive, cannot be expressed under this drive's root, so the given
  // path stands.
  if (real.size() < 3 || real[1] != L':' || towupper(real[0]) != towupper(full[0])) return full;
  return std::wstring(real);
}

// With root "\\?\C:\" (7 characters), "\\?\C:\DIR" has its last backslash at 6, inside the root,
// and gives the root itself with its backslash. "\\?\C:\DIR\SUB" has it at 10 and gives
// "\\?\C:\DIR".
std::wstring parent_of(const std::wstring& host_path, const std::wstring& root) {
  size_t last = host_path.rfind(L'\\');
  if (last == std::wstring::npos || last < root.size()) return root;
  return host_path.substr(0, last);
}

}  // namespace

// cache_ is built from root_, since the parameter has been moved from by then; this needs root_
// declared before cache_. The letter must be upper case, because windows_current_directory
// compares it with an upper-cased one.
WinDirectoryDrive::WinDirectoryDrive(char letter, std::wstring root)
    : letter_(letter), root_(std::move(root)), cache_(root_) {}

WinDirectoryDrive::~WinDirectoryDrive() {
  for (OpenFile& file : files_) {
    if (file.handle != INVALID_HANDLE_VALUE) CloseHandle(file.handle);
  }
}

DosError WinDirectoryDrive::windows_current_directory(std::wstring* host_path) {
  if (!win_current_directory_is_known(letter_)) return dos_error::path_not_found;
  // "C:." without a backslash means the directory that is current on that drive, even when another
  // drive is the active one.
  wchar_t relative[] = {static_cast<wchar_t>(letter_), L':', L'.', L'\0'};
  // With no buffer the call returns the size including the terminating null; the second call
  // returns the length without it, hence the resize.
  DWORD length = GetFullPathNameW(relative, 0, nullptr, nullptr);
  if (length == 0) return last_dos_error();
  std::wstring full(length, L'\0');
  length = GetFullPathNameW(relative, length, full.data(), nullptr);
  full.resize(length);
  // "C:\..." of this drive only: the root names the drive as "\\?\C:\".
  if (full.size() < 3 || full[1] != L':' || full[2] != L'\\' || towupper(full[0]) != static_cast<wchar_t>(letter_)) {
    return dos_error::path_not_found;
  }
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  // Links are resolved before the path is walked, because the views leave links out and a
  // component that is one would not be found.
  full = real_path_of(full);
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  *host_path = root_ + full.substr(3);
  // For "C:\" nothing follows the root, and host_path equals root_, whose backslash has to stay.
  // The size test protects it.
  if (host_path->size() > root_.size() && host_path->back() == L'\\') host_path->pop_back();
  return dos_error::none;
}

// The result is always dos_error::none: a directory that cannot be expressed is reported through
// the text unknown_directory. The root gives an empty string, and other directories a path without
// a leading backslash.
DosError WinDirectoryDrive::current_directory(std::string* dos_path) {
  std::wstring host_path;
  if (windows_current_directory(&host_path) != dos_error::none) {
    *dos_path = unknown_directory;
    return dos_error::none;
  }
  std::string dos;
  std::wstring walked = root_;
  std::wstring_view rest = std::wstring_view(host_path).substr(root_.size());
  while (!rest.empty()) {
    size_t separator = rest.find(L'\\');
    std::wstring_view component = rest.substr(0, separator);
    rest = separator == std::wstring_view::npos ? std::wstring_view() : rest.substr(separator + 1);
    std::shared_ptr<WinDirectory> parent;
    const WinEntry* entry = nullptr;
    if (cache_.get(walked, &parent) == ERROR_SUCCESS) entry = parent->find_host_name(component);
    // A component missing from the cached view may have been created since, so the parent is read
    // once more before giving up.
    if (entry == nullptr && cache_.reread(walked, &parent) == ERROR_SUCCESS) entry = parent->find_host_name(component);
    if (entry == nullptr || !entry->is_directory()) {
      *dos_path = unknown_directory;
      return dos_error::none;
    }
    if (!dos.empty()) dos += '\\';
    dos += entry->dos_name;
    // The walk goes on by host name, not DOS name, because the cache is keyed by host path.
    walked = parent->path_of(*entry);
  }
  *dos_path = std::move(dos);
  return dos_error::none;
}

// Resolves the directory part of a path to its view. "\X" starts at the root; with "SUB" current,
// "A" becomes "\SUB\A" and an empty part becomes "\SUB".
DosError WinDirectoryDrive::windows_directory_of(std::string_view directory_part,
                                              std::shared_ptr<WinDirectory>* directory) {
  std::string absolute;
  if (directory_part.empty() || directory_part[0] != '\\') {
    std::string current;
    current_directory(&current);
    absolute = "\\" + current;
    if (!directory_part.empty()) {
      if (!current.empty()) absolute += '\\';
      absolute += directory_part;
    }
    // directory_part now views absolute, which is declared outside the block so that it lasts
    // through the walk.
    directory_part = absolute;
  }
  directory_part.remove_prefix(1);
  std::wstring host_path = root_;
  std::shared_ptr<WinDirectory> current;
  // From here on current is the view of host_path whenever the loop starts a component; the get()
  // at the loop's end restores that after each step.
  if (DWORD error = cache_.get(host_path, &current)) return directory_error(error);
  while (!directory_part.empty()) {
    std::string_view component = next_path_component(&directory_part);
    if (!is_path_component(component)) return dos_error::path_not_found;
    if (component == ".") continue;
    if (component == "..") {
      // The root has no parent: "\.." is an error and does not stay at the root.
      if (host_path == root_) return dos_error::path_not_found;
      host_path = parent_of(host_path, root_);
    } else {
      const WinEntry* entry = current->find_first_of(component, every_entry);
      if (entry == nullptr) {
        // Not there when the directory was read: it may have come since.
        if (DWORD error = cache_.reread(host_path, &current)) return directory_error(error);
        entry = current->find_first_of(component, every_entry);
      }
      // A file in the middle of a path fails in the same way as a missing directory.
      if (entry == nullptr || !entry->is_directory()) return dos_error::path_not_found;
      host_path = current->path_of(*entry);
    }
    if (DWORD error = cache_.get(host_path, &current)) return directory_error(error);
  }
  *directory = current;
  return dos_error::none;
}

// On success *entry points into *directory, so the caller must hold both. found_path_ is set as
// well, and it lasts only until the next successful lookup overwrites it.
DosError WinDirectoryDrive::find_entry(std::string_view path, std::shared_ptr<WinDirectory>* directory,
                                       const WinEntry** entry) {
  DrivePathParts split = split_drive_path(path);
  if (DosError error = windows_directory_of(split.directory_part, directory)) return error;
  if (split.name.empty() || split.name == "." || split.name == ".." || has_wildcard(split.name)) {
    return dos_error::file_not_found;
  }
  *entry = (*directory)->find_first_of(split.name, every_entry);
  if (*entry == nullptr) {
    // The path is copied because reread() replaces the view that owns the string.
    std::wstring host_path = (*directory)->host_path;
    if (DWORD error = cache_.reread(host_path, directory)) return directory_error(error);
    *entry = (*directory)->find_first_of(split.name, every_entry);
  }
  if (*entry == nullptr) return dos_error::file_not_found;
  found_path_ = (*directory)->path_of(**entry);
  return dos_error::none;
}

DosError WinDirectoryDrive::find_first(std::string_view path, uint16_t search_attributes, FindRecord* record) {
  // The earlier search is dropped before anything can fail, so a failed find_first leaves no
  // search to continue.
  search_ = Search();
  DrivePathParts split = split_drive_path(path);
  std::shared_ptr<WinDirectory> directory;
  if (DosError error = windows_directory_of(split.directory_part, &directory)) return error;
  if (split.name.empty()) return dos_error::path_not_found;
  // A search reports the directory as it is now, not as a path lookup
  // remembered it.
  std::wstring host_path = directory->host_path;
  if (DWORD error = cache_.reread(host_path, &directory)) return directory_error(error);
  // matches holds bare pointers into this view. Keeping the shared_ptr here lets the search go on
  // even after the cache has replaced the view.
  search_.directory = directory;
  bool wants_directories = (search_attributes & attr_directory) != 0;
  if (wants_directories) {
    for (const WinEntry& dot : directory->dot_entries) {
      if (dos_name_matches(split.name, dot.dos_name)) search_.matches.push_back(&dot);
    }
  }
  if (has_wildcard(split.name)) {
    for (const WinEntry& entry : directory->entries) {
      if (dos_name_matches(split.name, entry.dos_name) && search_admits(search_attributes, entry.dos_attributes())) {
        search_.matches.push_back(&entry);
      }
    }
  } else if (split.name != "." && split.name != "..") {
    // Without wildcards the lookup takes long host names too, which the wildcard branch does not
    // compare.
    for (const WinEntry* entry : directory->find(split.name, search_attributes)) search_.matches.push_back(entry);
  }
  // The first search gets serial 1, so a record whose serial bytes are zero does not match it.
  search_.serial = ++last_serial_;
  std::memcpy(record->reserved + search_serial_byte, &search_.serial, sizeof search_.serial);
  // The first match is delivered in the same way as the later ones, so a search with no match ends
  // here as no_more_files.
  return find_next(record);
}

DosError WinDirectoryDrive::find_next(FindRecord* record) {
  uint32_t serial;
  std::memcpy(&serial, record->reserved + search_serial_byte, sizeof serial);
  // One search is kept per drive, and a new find_first makes older records stale. A stale record
  // or an exhausted list also clears search_, which releases the directory view.
  if (search_.directory == nullptr || serial != search_.serial || search_.next >= search_.matches.size()) {
    search_ = Search();
    return dos_error::no_more_files;
  }
  const WinEntry& entry = *search_.matches[search_.next++];
  bool is_dot = entry.dos_name == "." || entry.dos_name == "..";
  // The dot entries carry the directory bit alone, as in a FAT directory.
  fill_record(record, entry, is_dot ? attr_directory : entry.dos_attributes());
  return dos_error::none;
}

// The low three bits of mode choose the access and bits 4 to 6 the sharing: 0x21 means write
// access while others may only read. Both are checked before the path, so a bad mode is reported
// even for a path that does not exist.
DosError WinDirectoryDrive::open_file(std::string_view path, uint8_t mode, int* file) {
  DWORD access;
  switch (mode & 0x07) {
    case 0: access = GENERIC_READ; break;
    case 1: access = GENERIC_WRITE; break;
    case 2: access = GENERIC_READ | GENERIC_WRITE; break;
    default: return dos_error::invalid_access_code;
  }
  DWORD share;
  switch (mode >> 4 & 0x07) {
    case 0:  // compatibility mode: others may do as they like, as on DOS
    case 4: share = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
    case 1: share = 0; break;
    case 2: share = FILE_SHARE_READ; break;
    case 3: share = FILE_SHARE_WRITE; break;
    default: return dos_error::invalid_access_code;
  }
  std::shared_ptr<WinDirectory> directory;
  const WinEntry* entry = nullptr;
  if (DosError error = find_entry(path, &directory, &entry)) return error;
  if (entry->is_directory()) return dos_error::access_denied;
  HANDLE handle;
  BY_HANDLE_FILE_INFORMATION info;
  if (DosError error = open_found_entry(found_path_, found_entry_of(*entry), access, share, &handle, &info)) {
    return error;
  }
  // The first free slot is used again, so file numbers stay small; the table grows only when each
  // slot is taken.
  size_t slot = 0;
  while (slot < files_.size() && files_[slot].handle != INVALID_HANDLE_VALUE) ++slot;
  if (slot == files_.size()) files_.emplace_back();
  // The write time at opening is kept for set_file_date_time, which needs it to preserve what a
  // DOS stamp cannot hold.
  files_[slot] = {handle, info.ftLastWriteTime};
  *file = static_cast<int>(slot);
  return dos_error::none;
}

DosError WinDirectoryDrive::close_file(int file) {
  if (file < 0 || static_cast<size_t>(file) >= files_.size()) return dos_error::invalid_handle;
  OpenFile& open = files_[static_cast<size_t>(file)];
  if (open.handle == INVALID_HANDLE_VALUE) return dos_error::invalid_handle;
  BOOL closed = CloseHandle(open.handle);
  // The slot is freed even when CloseHandle reports an error, so the number cannot be closed
  // twice.
  open = OpenFile();
  return closed ? dos_error::none : last_dos_error();
}

// At the end of the file ReadFile succeeds with 0 bytes, so the caller sees success and a count of
// 0. On an error *bytes_read is left as it was. The count fits 16 bits because no more than
// `count` bytes are asked for.
DosError WinDirectoryDrive::read_file(int file, uint8_t* buffer, uint16_t count, uint16_t* bytes_read) {
  if (file < 0 || static_cast<size_t>(file) >= files_.size()) return dos_error::invalid_handle;
  OpenFile& open = files_[static_cast<size_t>(file)];
  DWORD read = 0;
  if (open.handle == INVALID_HANDLE_VALUE) return dos_error::invalid_handle;
  if (!ReadFile(open.handle, buffer, count, &read, nullptr)) return last_dos_error();
  *bytes_read = static_cast<uint16_t>(read);
  return dos_error::none;
}

DosError WinDirectoryDrive::set_file_date_time(int file, DosStamp stamp) {
  if (file < 0 || static_cast<size_t>(file) >= files_.size()) return dos_error::invalid_handle;
  OpenFile& open = files_[static_cast<size_t>(file)];
  if (open.handle == INVALID_HANDLE_VALUE) return dos_error::invalid_handle;
  FILETIME time;
  if (DosError error = filetime_for_stamp(stamp, open.last_write, &time)) return error;
  // The last-write time only: creation and access times stay.
  if (!SetFileTime(open.handle, nullptr, nullptr, &time)) return last_dos_error();
  // A second call on the same file then works from the time just written, not from the one found
  // at opening.
  open.last_write = time;
  return dos_error::none;
}

DosError WinDirectoryDrive::open_change_file(std::string_view path, uint8_t mode, int* file) {
  return open_file(path, mode, file);
}

DosError WinDirectoryDrive::begin_change(std::string_view path, bool clear) {
  std::shared_ptr<WinDirectory> directory;
  const WinEntry* entry = nullptr;
  // The lookup uses the view already in the cache, normally that of the search that found the
  // file. Its recorded file ID is what exposes a file put in its place since.
  if (DosError error = find_entry(path, &directory, &entry)) return error;
  // "clear": the file only becomes writable; the call that follows says
  // what the change is.
  return begin_attribute_change(found_path_, found_entry_of(*entry), clear);
}

DosError WinDirectoryDrive::finish_change(std::string_view path, uint8_t attributes) {
  // The volume and directory bits are refused before the lookup, whatever the path names.
  if ((attributes & (attr_volume | attr_directory)) != 0) return dos_error::access_denied;
  std::shared_ptr<WinDirectory> directory;
  const WinEntry* entry = nullptr;
  // The entry found is not passed on; the lookup only makes sure that the path still resolves. The
  // new byte goes to the change that begin_change started.
  if (DosError error = find_entry(path, &directory, &entry)) return error;
  return finish_attribute_change(attributes);
}

void WinDirectoryDrive::put_back_change() { win_settle_pending_change(); }

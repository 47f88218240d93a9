// The searches of a host directory drive: Find First and Find Next over
// the DOS view of a directory, and what each reports of the files it finds.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "dos/host/host_attribute_change.h"
#include "dos/host/host_directory_drive.h"
#include "dos/host/host_handles.h"
#include "dos/host/host_mode_rights.h"
#include "dos/host/host_staleness.h"
#include "dos/host/host_stamps.h"
#include "dos/host/host_view_lookup.h"
#include "dos/wildcard.h"

namespace {

using namespace host_view_lookup;

constexpr size_t search_serial_byte = 1;

uint32_t record_size(const struct stat& status) {
  if (S_ISDIR(status.st_mode)) return 0;
  return status.st_size > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(status.st_size);
}

void fill_record(FindRecord* record, std::string_view name, uint8_t attribute, DosStamp stamp, uint32_t size) {
  record->attribute = attribute;
  record->time = stamp.time;
  record->date = stamp.date;
  record->size = size;
  std::memset(record->name, 0, sizeof record->name);
  std::memcpy(record->name, name.data(), name.size() < sizeof record->name ? name.size() : sizeof record->name - 1);
}

void fill_record(FindRecord* record, std::string_view name, uint8_t attribute, const struct stat& status) {
  fill_record(record, name, attribute, dos_stamp_from_time(status.st_mtim.tv_sec), record_size(status));
}

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

const FoundState& HostDirectoryDrive::found_state_for(const ViewDirectory* directory, const ViewEntry* entry) {
  if (last_found_.entry == entry && last_found_.directory.get() == directory) return last_found_.state;
  unknown_found_ = FoundState();
  return unknown_found_;
}

void HostDirectoryDrive::drop_search_handle() { close_entry_handle(&last_found_.handle); }

void HostDirectoryDrive::end_search() {
  drop_search_handle();
  close_entry_handle(&search_.read_handle);
  if (search_.directory != nullptr) search_.directory->searched = false;
  search_ = Search();
}

bool HostDirectoryDrive::read_found_entry(ViewDirectory& directory, const ViewEntry& entry, FoundState* found,
                                          EntryHandle* handle) {
  const char* name = directory.host_name(entry);
  struct stat status;
  bool mode_unlocked = false;
  bool locked = false;
  bool through_handle = changes_follow_ && host_last_change_held_entry() && !entry.is_directory &&
                        open_search_handle(search_.fd, name, handle) == 0;
  if (through_handle) {
    if (handle_status(handle->fd, &status, &locked, &mode_unlocked) != 0 || !S_ISREG(status.st_mode)) {
      close_entry_handle(handle);
      return false;
    }
  } else {
    if (entry_status_at(search_.fd, name, &status, &mode_unlocked) != 0) return false;
    // Something else may have taken the name since the directory was read.
    if (entry.is_directory ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode)) return false;
  }
  DosAttribValue value;
  if (directory.extended_attributes_unsupported) {
    value.form = DosAttribForm::unsupported;
  } else {
    value = through_handle ? read_dos_attrib_of(*handle) : read_dos_attrib_at(search_.fd, name);
    if (value.form == DosAttribForm::unsupported) directory.extended_attributes_unsupported = true;
  }
  fill_found_state(status, std::move(value), found);
  found->mode_unlocked = mode_unlocked;
  found->locked = locked;
  return true;
}

DosError HostDirectoryDrive::find_first(std::string_view path, uint16_t search_attributes, FindRecord* record) {
  end_search();
  DrivePathParts split = split_drive_path(path);
  std::shared_ptr<ViewDirectory> directory;
  uint64_t reads_before = cache_.reads();
  if (DosError error = resolve_directory(split.directory_part, &directory)) return error;
  if (split.name.empty()) return dos_error::path_not_found;
  // A name without wildcards that a listing read earlier does not hold is a
  // miss like any other: the directory is read again once.
  if (!has_wildcard(split.name) && directory->read_number <= reads_before && directory->find(split.name) == nullptr &&
      split.name != "." && split.name != "..") {
    if (int error = cache_.reread(&directory)) return directory_error(error);
  }
  int fd = cache_.handle(*directory);
  if (fd < 0) return directory_error(errno);
  search_.serial = ++last_serial_;
  search_.directory = std::move(directory);
  search_.directory->searched = true;
  search_.fd = fd;
  search_.pattern = std::string(split.name);
  search_.matcher = DosPattern(search_.pattern);
  search_.attributes = search_attributes;
  search_.root = search_.directory->parent == nullptr;
  search_.next = (search_attributes & attr_directory) != 0 && !search_.root ? -2 : 0;
  if (seen_directory_ != search_.directory) {
    // Its times when its listing was read come before anything seen of it.
    seen_directory_ = search_.directory;
    seen_.assign(search_.directory->entries.size(), SeenFile());
    seen_directory_modified_ = search_.directory->read_modification_time;
    seen_directory_changed_ = search_.directory->read_change_time;
  } else {
    struct stat now;
    bool times_known = fstat(fd, &now) == 0;
    if (!times_known || !same_time(now.st_mtim, seen_directory_modified_) ||
        !same_time(now.st_ctim, seen_directory_changed_)) {
      seen_.assign(search_.directory->entries.size(), SeenFile());
      seen_directory_modified_ = times_known ? now.st_mtim : timespec{};
      seen_directory_changed_ = times_known ? now.st_ctim : timespec{};
    }
  }
  if (!has_wildcard(search_.pattern) && search_.pattern != "." && search_.pattern != "..") restrict_to_name();
  std::memcpy(record->reserved + search_serial_byte, &search_.serial, sizeof search_.serial);
  return next_match(record);
}

bool HostDirectoryDrive::admitted_by_search(const ViewEntry& entry) {
  constexpr uint8_t selective_bits = attr_hidden | attr_system | attr_directory;
  ViewDirectory& directory = *search_.directory;
  FoundState found;
  EntryHandle handle;
  if (!read_found_entry(directory, entry, &found, &handle)) return false;
  if ((found.byte & selective_bits & ~search_.attributes) != 0) {
    close_entry_handle(&handle);
    return false;
  }
  if (search_.read_index == UINT32_MAX) {
    search_.read_index = static_cast<uint32_t>(&entry - directory.entries.data());
    search_.read_state = std::move(found);
    search_.read_handle = handle;
  } else {
    close_entry_handle(&handle);
  }
  return true;
}

// A name without wildcards finds what Windows would find for it: the entry
// whose DOS name it is; else every entry whose host name it is; else what
// DOS matching finds.  The first of these that the search admits decides.
void HostDirectoryDrive::restrict_to_name() {
  ViewDirectory& directory = *search_.directory;
  const std::string& name = search_.pattern;
  if (ViewEntry* exact = directory.find(name); exact != nullptr && admitted_by_search(*exact)) {
    search_.only = {static_cast<uint32_t>(exact - directory.entries.data())};
    search_.restricted = true;
    return;
  }
  for (uint32_t index = 0; index < directory.entries.size(); ++index) {
    if (is_host_name_of(directory, directory.entries[index], name) && admitted_by_search(directory.entries[index])) {
      search_.only.push_back(index);
    }
  }
  search_.restricted = !search_.only.empty();
}

DosError HostDirectoryDrive::find_next(FindRecord* record) {
  uint32_t serial;
  std::memcpy(&serial, record->reserved + search_serial_byte, sizeof serial);
  if (search_.fd < 0 || serial != search_.serial) return dos_error::no_more_files;
  return next_match(record);
}

DosError HostDirectoryDrive::next_match(FindRecord* record) {
  constexpr uint8_t selective_bits = attr_hidden | attr_system | attr_directory;
  drop_search_handle();
  ViewDirectory& directory = *search_.directory;
  // The dot entries carry the directory bit alone, as in a FAT directory,
  // whatever the directory they name holds.
  while (search_.next < 0) {
    bool dot = search_.next == -2;
    const char* dot_name = dot ? "." : "..";
    ++search_.next;
    if (!search_.matcher.matches(dot_name)) continue;
    // Their stamps are those of the directory and of its parent as they
    // were read; a directory reached through a link has another parent.
    const ViewDirectory* named = dot ? &directory : directory.parent.get();
    if (named != nullptr && (dot || !directory.reached_through_link)) {
      fill_record(record, dot_name, attr_directory, dos_stamp_from_time(named->modified), 0);
      return dos_error::none;
    }
    struct stat status;
    if (fstatat(search_.fd, dot_name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
      fill_record(record, dot_name, attr_directory, status);
      return dos_error::none;
    }
  }
  for (;;) {
    size_t index;
    if (search_.restricted) {
      if (search_.only_next >= search_.only.size()) break;
      index = search_.only[search_.only_next++];
    } else {
      if (static_cast<size_t>(search_.next) >= directory.entries.size()) break;
      index = static_cast<size_t>(search_.next++);
    }
    ViewEntry& entry = directory.entries[index];
    if (!search_.restricted && !search_.matcher.matches(entry.dos_name())) continue;
    if (entry.is_directory && (search_.attributes & attr_directory) == 0) continue;
    SeenFile& seen = seen_[index];
    if (seen.known && seen.staleness == static_cast<uint16_t>(host_staleness())) {
      if ((seen.byte & selective_bits & ~search_.attributes) != 0) continue;
      // A change of this file starts from what the program was shown and
      // reaches only the file of that inode; the rest of its state is taken
      // from the host again.
      last_found_.directory = search_.directory;
      last_found_.entry = &entry;
      last_found_.state = FoundState();
      last_found_.state.identity_known = true;
      last_found_.state.device = directory.device;
      last_found_.state.inode = seen.inode();
      last_found_.state.byte = seen.byte;
      last_found_.state.byte_shown = true;
      fill_record(record, entry.dos_name(), seen.byte, seen.stamp, seen.size);
      return dos_error::none;
    }
    seen.known = false;
    // Read in place: the state kept is the entry's that is returned.
    last_found_.entry = nullptr;
    FoundState& found = last_found_.state;
    EntryHandle handle;
    if (index == search_.read_index && search_.read_state.staleness == host_staleness()) {
      // Read by the lookup of the name a moment ago.
      found = std::move(search_.read_state);
      handle = search_.read_handle;
      search_.read_handle = EntryHandle();
      search_.read_index = UINT32_MAX;
    } else {
      if (index == search_.read_index) close_entry_handle(&search_.read_handle);
      if (!read_found_entry(directory, entry, &found, &handle)) continue;
    }
    DosStamp stamp = dos_stamp_from_time(found.modification_time.tv_sec);
    uint32_t size = entry.is_directory                                  ? 0
                    : found.size > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX
                                                                  : static_cast<uint32_t>(found.size);
    if (!entry.is_directory && found.device == directory.device) {
      auto inode = static_cast<uint64_t>(found.inode);
      seen = {size, stamp, static_cast<uint32_t>(inode), static_cast<uint32_t>(inode >> 32),
              static_cast<uint16_t>(found.staleness), found.byte, true};
    }
    if ((found.byte & selective_bits & ~search_.attributes) != 0) {
      close_entry_handle(&handle);
      continue;
    }
    if (entry.is_directory) reported_.note(directory, entry, {found.device, found.inode});
    last_found_.directory = search_.directory;
    last_found_.entry = &entry;
    last_found_.handle = handle;
    fill_record(record, entry.dos_name(), found.byte, stamp, size);
    return dos_error::none;
  }
  end_search();
  return dos_error::no_more_files;
}

#include "dos/host/host_directory_drive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "dos/host/host_attribute_change.h"
#include "dos/host/host_errors.h"
#include "dos/host/host_handles.h"
#include "dos/host/host_mode_rights.h"
#include "dos/host/host_stamps.h"
#include "dos/host/host_view_lookup.h"
#include "dos/host/host_staleness.h"
#include "dos/wildcard.h"

const char* const HostDirectoryDrive::unknown_directory = unknown_current_directory;

namespace {

using namespace host_view_lookup;

constexpr uint8_t access_code_mask = 0x07;
constexpr size_t search_serial_byte = 1;

// What an open of an entry that was read as a regular file meets when
// something else took its name: a link, a directory, a FIFO without reader.
bool means_entry_gone(int host_errno) {
  return host_errno == ENOENT || host_errno == ELOOP || host_errno == EISDIR || host_errno == ENXIO ||
         host_errno == ENOTDIR;
}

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

bool same_identity(const FoundState& found, const struct stat& status) {
  return found.device == status.st_dev && found.inode == status.st_ino;
}

// "clear" may leave a read-only file's write bit to the step that needs it
// only where adding it now could not fail, so that a refusal still shows on
// "clear": the search read the entry, this process may change its mode, no
// flag locks it and its file system takes writes.
bool write_bit_may_wait(const FoundState& found) {
  constexpr mode_t all_write_bits = S_IWUSR | S_IWGRP | S_IWOTH;
  if (!found.known || (found.mode & all_write_bits) != 0) return false;
  return found.mode_unlocked && may_change_mode_of(found.owner);
}

}  // namespace

bool HostDirectoryDrive::on_read_only_mount_of(ViewDirectory& directory, int directory_fd) {
  if (directory.read_only_mount < 0) {
    auto known = directory.mount != 0 ? read_only_mounts_.find(directory.mount) : read_only_mounts_.end();
    if (known != read_only_mounts_.end()) {
      directory.read_only_mount = known->second ? 1 : 0;
    } else {
      directory.read_only_mount = on_read_only_mount(directory_fd) ? 1 : 0;
      if (directory.mount != 0) read_only_mounts_[directory.mount] = directory.read_only_mount == 1;
    }
  }
  return directory.read_only_mount == 1;
}

HostDirectoryDrive::HostDirectoryDrive(std::string root, bool follows_working_directory)
    : root_path_(std::move(root)), follows_working_directory_(follows_working_directory) {
  while (root_path_.size() > 1 && root_path_.back() == '/') root_path_.pop_back();
  // The root itself is what the user named: a link there is followed.
  root_fd_ = open(root_path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root_fd_ < 0) root_error_ = errno;
}

HostDirectoryDrive::~HostDirectoryDrive() {
  end_search();
  if (working_fd_ >= 0) close(working_fd_);
  if (root_fd_ >= 0) close(root_fd_);
}

HostDirectoryDrive::SeenFile* HostDirectoryDrive::seen_file(const std::shared_ptr<ViewDirectory>& directory,
                                                            const ViewEntry* entry) {
  if (directory != seen_directory_) return nullptr;
  return &seen_[static_cast<size_t>(entry - directory->entries.data())];
}

HostDirectoryDrive::OpenedFile* HostDirectoryDrive::opened_file(int fd) {
  for (OpenedFile& opened : opened_) {
    if (opened.fd == fd) return &opened;
  }
  return nullptr;
}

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

DosError HostDirectoryDrive::open_file(std::string_view path, uint8_t mode, int* file) {
  return open_entry(path, mode, false, file);
}

DosError HostDirectoryDrive::open_change_file(std::string_view path, uint8_t mode, int* file) {
  return open_entry(path, mode, true, file);
}

DosError HostDirectoryDrive::open_entry(std::string_view path, uint8_t mode, bool of_change, int* file) {
  int access;
  switch (mode & access_code_mask) {
    case 0:
      access = O_RDONLY;
      break;
    case 1:
      access = O_WRONLY;
      break;
    case 2:
      access = O_RDWR;
      break;
    default:
      return dos_error::invalid_access_code;
  }
  std::shared_ptr<ViewDirectory> directory;
  ViewEntry* entry = nullptr;
  if (DosError error = find_entry(path, &directory, &entry)) return error;
  if (entry->is_directory) return dos_error::access_denied;
  int directory_fd = cache_.handle(*directory);
  if (directory_fd < 0) return directory_error(errno);
  if (of_change && access != O_RDONLY) {
    // The step "open" of a change: the change's own handle on the entry
    // serves, so that one name lookup serves every step.
    bool read_only_mount = on_read_only_mount_of(*directory, directory_fd);
    EntryHandle handle;
    timespec modification_time{};
    if (DosError error = ::open_change_file(directory_fd, read_only_mount, &handle, &modification_time)) {
      return error;
    }
    *file = handle.fd;
    opened_.push_back({handle.fd, directory, entry, modification_time, handle});
    return dos_error::none;
  }
  const FoundState& found = found_state_for(directory.get(), entry);
  bool identity_known = of_change || found.known || found.identity_known;
  // Never through a link, and never waiting on a FIFO or device that took
  // the file's place.
  int fd = openat(directory_fd, directory->host_name(*entry), access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    return identity_known && means_entry_gone(error) ? dos_error::file_not_found : dos_error_from_errno(error);
  }
  struct stat status;
  if (status_of_open(fd, &status) != 0) {
    int error = errno;
    close(fd);
    return dos_error_from_errno(error);
  }
  DosError refused = dos_error::none;
  if (of_change) {
    if (!is_entry_of_change(status)) refused = dos_error::file_not_found;
  } else if ((found.known || found.identity_known) && (!same_identity(found, status) || !S_ISREG(status.st_mode))) {
    refused = dos_error::file_not_found;
  } else if (!S_ISREG(status.st_mode)) {
    refused = dos_error::access_denied;
  }
  if (refused != dos_error::none) {
    close(fd);
    return refused;
  }
  *file = fd;
  opened_.push_back({fd, directory, entry, status.st_mtim, EntryHandle()});
  return dos_error::none;
}

DosError HostDirectoryDrive::close_file(int file) {
  for (size_t i = 0; i < opened_.size(); ++i) {
    if (opened_[i].fd == file) {
      bool of_change = opened_[i].handle.fd >= 0;
      opened_.erase(opened_.begin() + static_cast<long>(i));
      // The change's handle stays with the change while it goes on.
      if (of_change && close_change_file(file)) return dos_error::none;
      break;
    }
  }
  return close(file) == 0 || errno == EINTR ? dos_error::none : dos_error_from_errno(errno);
}

DosError HostDirectoryDrive::read_file(int file, uint8_t* buffer, uint16_t count, uint16_t* bytes_read) {
  ssize_t length;
  do {
    length = read(file, buffer, count);
  } while (length < 0 && errno == EINTR);
  if (length < 0) return dos_error_from_errno(errno);
  *bytes_read = static_cast<uint16_t>(length);
  return dos_error::none;
}

DosError HostDirectoryDrive::set_file_date_time(int file, DosStamp stamp) {
  OpenedFile* opened = opened_file(file);
  timespec found{};
  if (opened != nullptr) {
    found = opened->modification_time;
  } else {
    struct stat status;
    if (status_of_open(file, &status) != 0) return dos_error_from_errno(errno);
    found = status.st_mtim;
  }
  timespec wanted{};
  if (!modification_time_for(stamp, found, &wanted)) return dos_error::invalid_data;
  const timespec times[2] = {{0, UTIME_OMIT}, wanted};
  if (opened != nullptr && opened->handle.fd >= 0) {
    if (set_entry_times(opened->handle, times) != 0) return dos_error_from_errno(errno);
  } else if (futimens(file, times) != 0) {
    return dos_error_from_errno(errno);
  }
  if (opened != nullptr) {
    opened->modification_time = wanted;
    if (SeenFile* seen = seen_file(opened->directory, opened->entry)) {
      seen->stamp = dos_stamp_from_time(wanted.tv_sec);
    }
  }
  return dos_error::none;
}

DosError HostDirectoryDrive::begin_change(std::string_view path, bool clear) {
  std::shared_ptr<ViewDirectory> directory;
  ViewEntry* entry = nullptr;
  if (DosError error = find_entry(path, &directory, &entry)) return error;
  int directory_fd = cache_.handle(*directory);
  if (directory_fd < 0) return directory_error(errno);
  const FoundState& found = found_state_for(directory.get(), entry);
  // The change takes the handle the search read the entry through.
  EntryHandle found_handle;
  if (&found == &last_found_.state) {
    changes_follow_ = true;
    found_handle = last_found_.handle;
    last_found_.handle = EntryHandle();
  }
  // "clear" makes the file ready to be opened for writing; the call that
  // follows says what the change is.
  WriteBit write_bit = WriteBit::kept;
  if (clear) {
    write_bit = write_bit_may_wait(found) && !on_read_only_mount_of(*directory, directory_fd) ? WriteBit::when_needed
                                                                                              : WriteBit::added_now;
  }
  DosError result = begin_attribute_change(directory_fd, directory->host_name(*entry), found, write_bit, found_handle);
  // What a failed step met is not what the search saw.
  SeenFile* seen = seen_file(directory, entry);
  if (seen != nullptr && result != dos_error::none) seen->known = false;
  return result;
}

DosError HostDirectoryDrive::finish_change(std::string_view path, uint8_t attributes) {
  std::shared_ptr<ViewDirectory> directory;
  ViewEntry* entry = nullptr;
  if (DosError error = find_entry(path, &directory, &entry)) return error;
  DosError result = (attributes & (attr_volume | attr_directory)) != 0 ? dos_error::access_denied : dos_error::none;
  if (result == dos_error::none) {
    int directory_fd = cache_.handle(*directory);
    result = directory_fd < 0 ? directory_error(errno) : finish_attribute_change(directory_fd, attributes);
  }
  // Only the found byte set again leaves the file as a search saw it.
  SeenFile* seen = seen_file(directory, entry);
  if (seen != nullptr &&
      (result != dos_error::none || (attributes & attr_changeable) != (seen->byte & attr_changeable))) {
    seen->known = false;
  }
  return result;
}

void HostDirectoryDrive::put_back_change() { host_settle_pending_change(); }

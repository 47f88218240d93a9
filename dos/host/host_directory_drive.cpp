// A host directory drive: opening, reading and stamping its files, and the
// steps of an attribute change on one entry (searches: _search.cpp, paths:
// _paths.cpp).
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

// What an open of an entry that was read as a regular file meets when
// something else took its name: a link, a directory, a FIFO without reader.
bool means_entry_gone(int host_errno) {
  return host_errno == ENOENT || host_errno == ELOOP || host_errno == EISDIR || host_errno == ENXIO ||
         host_errno == ENOTDIR;
}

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

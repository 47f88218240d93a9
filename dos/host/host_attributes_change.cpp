#include "dos/host/host_attributes_change.h"

#include <fcntl.h>
#include <sys/xattr.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "dos/host/host_errors.h"
#include "dos/host/host_handles.h"
#include "dos/host/host_waits.h"
#include "dos/pending_change.h"

namespace {

constexpr mode_t all_write_bits = S_IWUSR | S_IWGRP | S_IWOTH;

DosAttribValue value_from_read(const char* bytes, ssize_t length, int read_errno) {
  if (length >= 0) return parse_dos_attrib(std::string_view(bytes, static_cast<size_t>(length)));
  DosAttribValue value;
  if (read_errno == ENODATA) {
    value.form = DosAttribForm::absent;
  } else if (read_errno == ENOTSUP) {
    value.form = DosAttribForm::unsupported;
  } else {
    // Too long, or not readable by this user: not known, so never rewritten.
    value.form = DosAttribForm::unreadable;
  }
  return value;
}

DosAttribValue read_dos_attrib(const EntryHandle& handle) {
  char bytes[dos_attrib_max_size];
  ssize_t length = get_entry_value(handle, dos_attrib_name, bytes, sizeof bytes);
  return value_from_read(bytes, length, errno);
}

bool unchanged_since(const struct stat& status, mode_t mode, const timespec& change_time) {
  return status.st_mode == mode && status.st_ctim.tv_sec == change_time.tv_sec &&
         status.st_ctim.tv_nsec == change_time.tv_nsec;
}

// The change under way.  A fixed record of plain data, so that a signal
// handler can put the file back with nothing but system calls on its handle.
struct PendingChange {
  // idle: no change; active: begun; settling: being put back.
  std::atomic<int> state{0};
  std::atomic<bool> value_touched{false};
  std::atomic<bool> mode_touched{false};
  bool write_added = false;
  bool write_deferred = false;  // "clear" left the write bit to the step that needs it
  const void* owner = nullptr;
  char name[NAME_MAX + 1] = {};
  EntryHandle handle;      // open once the entry was checked by handle
  bool verified = false;   // the found state below was checked on the entry
  bool is_directory = false;
  dev_t device = 0;
  ino_t inode = 0;
  mode_t found_mode = 0;
  timespec change_time{};
  uint8_t reported = 0;
  DosAttribForm value_form = DosAttribForm::absent;
  char value[dos_attrib_max_size] = {};
  size_t value_size = 0;
};

constexpr int idle = 0;
constexpr int active = 1;
constexpr int settling = 2;

PendingChange pending;
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void keep_found_value(const DosAttribValue& value) {
  pending.value_form = value.form;
  pending.value_size = value.raw.size() <= sizeof pending.value ? value.raw.size() : 0;
  std::memcpy(pending.value, value.raw.data(), pending.value_size);
}

DosAttribValue found_value() {
  if (pending.value_form == DosAttribForm::absent || pending.value_form == DosAttribForm::unsupported ||
      pending.value_form == DosAttribForm::unreadable) {
    DosAttribValue value;
    value.form = pending.value_form;
    return value;
  }
  return parse_dos_attrib(std::string_view(pending.value, pending.value_size));
}

// Puts the file back as it was found, through its handle.  Every step sets
// a found value, so running it again, or after an interrupted run of
// itself, is harmless.
void restore_found_state() {
  const EntryHandle& handle = pending.handle;
  if (handle.fd < 0) return;  // nothing was written
  if (pending.value_touched.load()) {
    chmod_entry(handle, pending.found_mode | S_IWUSR);  // the value is writable only so
    if (pending.value_form == DosAttribForm::absent) {
      remove_entry_value(handle, dos_attrib_name);
    } else {
      set_entry_value(handle, dos_attrib_name, pending.value, pending.value_size);
    }
  }
  if (pending.value_touched.load() || pending.mode_touched.load() || pending.write_added) {
    chmod_entry(handle, pending.found_mode);
  }
}

void end_change() {
  pending.state.store(idle);
  close_entry_handle(&pending.handle);
}

DosError fail_change(int host_errno) {
  host_settle_pending_change();
  return dos_error_from_errno(host_errno);
}

// The found state becomes what is there now: someone else changed the entry
// after the search, and nothing of ours is on it yet.
void take_found_state(const struct stat& status, const DosAttribValue& value) {
  pending.found_mode = status.st_mode;
  pending.change_time = status.st_ctim;
  keep_found_value(value);
}

// Makes sure the change holds a handle on the found entry.  A name that now
// stands for something else, or for nothing, is an entry gone: error 2.
DosError hold_entry(int directory_fd) {
  if (pending.handle.fd >= 0) return dos_error::none;
  struct stat status;
  int error = open_entry_handle(directory_fd, pending.name, &pending.handle, &status);
  if (error == ENOENT || error == ENOTDIR) return dos_error::file_not_found;
  if (error != 0) return dos_error_from_errno(error);
  bool kind_found = pending.is_directory ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode);
  if (!kind_found || status.st_dev != pending.device || status.st_ino != pending.inode) {
    close_entry_handle(&pending.handle);
    return dos_error::file_not_found;
  }
  if (!unchanged_since(status, pending.found_mode, pending.change_time)) {
    take_found_state(status, read_dos_attrib(pending.handle));
  }
  pending.verified = true;
  return dos_error::none;
}

// The owner's write bit on a file found without any, for a step that must
// write it.  A failure is the step's own: the change is then put back.
DosError add_write_bit(int directory_fd) {
  if (DosError error = hold_entry(directory_fd)) {
    host_settle_pending_change();
    return error;
  }
  // Someone else may have made it writable since the search.
  if ((pending.found_mode & all_write_bits) != 0) return dos_error::none;
  pending.write_added = true;
  if (chmod_entry(pending.handle, pending.found_mode | S_IWUSR) != 0) {
    int error = errno;
    pending.write_added = false;
    return fail_change(error);
  }
  return dos_error::none;
}

void settle_at_exit() { host_settle_pending_change(); }

}  // namespace

bool host_change_in_progress() { return pending.state.load() != idle || drive_change_under_way(); }

void host_settle_pending_change() {
  put_back_drive_change();
  if (pending.state.load() == idle) return;
  pending.state.store(settling);
  restore_found_state();
  pending.state.store(idle);
  close_entry_handle(&pending.handle);
}

DosAttribValue read_dos_attrib_at(int directory_fd, const char* name) {
  char bytes[dos_attrib_max_size];
  ssize_t length = get_value_at(directory_fd, name, dos_attrib_name, bytes, sizeof bytes);
  return value_from_read(bytes, length, errno);
}

FoundState found_state_of(const struct stat& status, DosAttribValue value) {
  FoundState found;
  found.known = true;
  found.device = status.st_dev;
  found.inode = status.st_ino;
  found.mode = status.st_mode;
  found.owner = status.st_uid;
  found.group = status.st_gid;
  found.change_time = status.st_ctim;
  found.byte = dos_attribute_byte(status.st_mode, S_ISDIR(status.st_mode), value);
  found.value = std::move(value);
  found.waits = host_waits();
  return found;
}

DosError begin_attribute_change(int directory_fd, const char* name, const FoundState& found,
                                const void* owner, WriteBit write_bit) {
  size_t name_length = std::strlen(name);
  if (name_length >= sizeof pending.name) return dos_error_from_errno(ENAMETOOLONG);
  host_settle_pending_change();  // one change at a time: a left one goes back first
  static bool exit_hook_installed = false;
  if (!exit_hook_installed) {
    std::atexit(settle_at_exit);
    exit_hook_installed = true;
  }
  std::memcpy(pending.name, name, name_length + 1);
  pending.owner = owner;
  pending.value_touched.store(false);
  pending.mode_touched.store(false);
  pending.write_added = false;
  pending.write_deferred = false;
  pending.verified = false;
  pending.handle = EntryHandle();
  if (found.known) {
    pending.is_directory = S_ISDIR(found.mode);
    pending.device = found.device;
    pending.inode = found.inode;
    pending.found_mode = found.mode;
    pending.change_time = found.change_time;
    pending.reported = found.byte;
    keep_found_value(found.value);
    // After a wait (an answer at the prompt) the entry is looked at again at
    // once: what took its place meanwhile is reported at this step.
    if (found.waits != host_waits()) {
      struct stat status;
      if (fstatat(directory_fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? dos_error::file_not_found : dos_error_from_errno(errno);
      }
      bool kind_found = pending.is_directory ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode);
      if (!kind_found || status.st_dev != pending.device || status.st_ino != pending.inode) {
        return dos_error::file_not_found;
      }
      // Changed by someone else while the program waited: what is there now
      // is the found state, so that "clear" makes writable what needs it.
      // What the search told of the entry's owner and flags is then out of
      // date too: the write bit is not left for later.
      if (!unchanged_since(status, pending.found_mode, pending.change_time)) {
        take_found_state(status, read_dos_attrib_at(directory_fd, name));
        if (write_bit == WriteBit::when_needed) write_bit = WriteBit::added_now;
      }
    }
  } else {
    // Not what a search just showed: the entry as it is now is the found one.
    struct stat status;
    EntryHandle handle;
    int error = open_entry_handle(directory_fd, name, &handle, &status);
    if (error != 0) return error == ENOENT || error == ENOTDIR ? dos_error::file_not_found : dos_error_from_errno(error);
    // A search repeated reported the file by its inode alone: what holds
    // the name now must be that file.
    bool other_entry = found.identity_known && (status.st_dev != found.device || status.st_ino != found.inode);
    if ((!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) || other_entry) {
      close_entry_handle(&handle);
      return dos_error::file_not_found;
    }
    DosAttribValue value = read_dos_attrib(handle);
    pending.handle = handle;
    pending.is_directory = S_ISDIR(status.st_mode);
    pending.device = status.st_dev;
    pending.inode = status.st_ino;
    pending.reported = found.byte_shown ? found.byte : dos_attribute_byte(status.st_mode, pending.is_directory, value);
    take_found_state(status, value);
    pending.verified = true;
    if (write_bit == WriteBit::when_needed) write_bit = WriteBit::added_now;
  }
  pending.state.store(active);
  if (write_bit == WriteBit::kept || (pending.found_mode & all_write_bits) != 0) return dos_error::none;
  if (write_bit == WriteBit::when_needed) {
    pending.write_deferred = true;
    return dos_error::none;
  }
  return add_write_bit(directory_fd);
}

DosError make_writable_for_open(int directory_fd, const void* owner) {
  if (!attribute_change_is_for(owner) || !pending.write_deferred) return dos_error::none;
  pending.write_deferred = false;
  return add_write_bit(directory_fd);
}

bool attribute_change_is_for(const void* owner) {
  return pending.state.load() == active && pending.owner == owner;
}

DosError note_opened_file(const void* owner, int fd, const struct stat& status) {
  if (!attribute_change_is_for(owner)) return dos_error::none;
  if (!S_ISREG(status.st_mode) || status.st_dev != pending.device || status.st_ino != pending.inode) {
    return dos_error::file_not_found;
  }
  if (!pending.verified && pending.handle.fd < 0 &&
      !unchanged_since(status, pending.found_mode, pending.change_time)) {
    char bytes[dos_attrib_max_size];
    ssize_t length = fgetxattr(fd, dos_attrib_name, bytes, sizeof bytes);
    take_found_state(status, value_from_read(bytes, length, errno));
    pending.verified = true;
  }
  return dos_error::none;
}

DosError finish_attribute_change(int directory_fd, uint8_t wanted) {
  auto changed = static_cast<uint8_t>((wanted ^ pending.reported) & attr_changeable);
  if (changed == 0) {
    // The found byte again: the file gets back the mode it was found with.
    if (pending.write_added) {
      pending.mode_touched.store(true);
      if (chmod_entry(pending.handle, pending.found_mode) != 0) return fail_change(errno);
    }
    end_change();
    return dos_error::none;
  }
  if (DosError error = hold_entry(directory_fd)) {
    host_settle_pending_change();
    return error;
  }
  DosAttribValue found = found_value();
  AttributePlan plan = plan_attribute_change(pending.found_mode, found, pending.reported, wanted);
  if (plan.refused) {
    host_settle_pending_change();
    return dos_error::access_denied;
  }
  const EntryHandle& handle = pending.handle;
  mode_t mode_now = pending.write_added ? pending.found_mode | S_IWUSR : pending.found_mode;
  if (plan.value_step != AttributePlan::ValueStep::keep) {
    // A user extended attribute can be written only while the file is
    // writable: a read-only file gets its write bit first.
    if ((mode_now & all_write_bits) == 0) {
      pending.mode_touched.store(true);
      mode_now |= S_IWUSR;
      if (chmod_entry(handle, mode_now) != 0) return fail_change(errno);
    }
    pending.value_touched.store(true);
    int result = plan.value_step == AttributePlan::ValueStep::write
                     ? set_entry_value(handle, dos_attrib_name, plan.value.data(), plan.value.size())
                     : remove_entry_value(handle, dos_attrib_name);
    if (result != 0) {
      int error = errno;
      bool already_gone = plan.value_step == AttributePlan::ValueStep::remove && error == ENODATA;
      // Where no value can be kept, read-only lives in the mode alone.
      bool mode_suffices = error == ENOTSUP && !plan.needs_value;
      if (!already_gone && !mode_suffices) {
        host_settle_pending_change();
        return error == ENOTSUP ? dos_error::access_denied : dos_error_from_errno(error);
      }
      if (mode_suffices) pending.value_touched.store(false);
    }
  }
  if (plan.mode != mode_now) {
    pending.mode_touched.store(true);
    if (chmod_entry(handle, plan.mode) != 0) return fail_change(errno);
  }
  end_change();
  return dos_error::none;
}

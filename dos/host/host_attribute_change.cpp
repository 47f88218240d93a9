#include "dos/host/host_attribute_change.h"

#include <fcntl.h>
#include <sys/xattr.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "dos/host/host_errors.h"
#include "dos/host/host_handles.h"
#include "dos/host/host_mode_rights.h"
#include "dos/host/host_staleness.h"

namespace {

constexpr mode_t all_write_bits = S_IWUSR | S_IWGRP | S_IWOTH;

DosAttribValue value_from_read(const char* bytes, ssize_t length, int read_errno) {
  if (length >= 0) return parse_dos_attrib(std::string_view(bytes, static_cast<size_t>(length)));
  DosAttribValue value;
  if (read_errno == ENODATA) {
    value.form = DosAttribForm::absent;
  } else if (read_errno == ENOTSUP) {
    value.form = DosAttribForm::unsupported;
  } else if (read_errno == EACCES || read_errno == EPERM) {
    value.form = DosAttribForm::denied;
  } else {
    // Too long, or not readable by this user: not known, so never rewritten.
    value.form = DosAttribForm::unreadable;
  }
  return value;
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
  std::atomic<bool> mode_touched{false};  // the mode is no longer the found one
  std::atomic<mode_t> mode_now{0};        // the mode on the file
  bool write_added = false;
  char name[NAME_MAX + 1] = {};
  EntryHandle handle;      // open once the entry was checked through it
  bool handle_from_search = false;  // the search's, not yet used by a step
  bool entry_held = false;          // a step needed the entry itself
  uint32_t search_staleness = 0;        // host_staleness() when the search read it
  bool lent = false;       // the handle serves an open file too: its close closes it
  bool verified = false;   // the found state below was checked on the entry
  bool is_directory = false;
  bool locked = false;     // immutable or append-only, as its status said
  dev_t device = 0;
  ino_t inode = 0;
  mode_t found_mode = 0;
  uid_t found_owner = 0;
  gid_t found_group = 0;
  timespec change_time{};
  timespec modification_time{};
  uint8_t reported = 0;
  DosAttribForm value_form = DosAttribForm::absent;
  char value[dos_attrib_max_size] = {};
  size_t value_size = 0;
};

constexpr int idle = 0;
constexpr int active = 1;
constexpr int settling = 2;

PendingChange pending;
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<mode_t>::is_always_lock_free);

void keep_found_value(const DosAttribValue& value) {
  pending.value_form = value.form;
  pending.value_size = value.raw.size() <= sizeof pending.value ? value.raw.size() : 0;
  std::memcpy(pending.value, value.raw.data(), pending.value_size);
}

DosAttribValue found_value() {
  if (pending.value_form == DosAttribForm::absent || pending.value_form == DosAttribForm::unsupported ||
      pending.value_form == DosAttribForm::unreadable || pending.value_form == DosAttribForm::denied) {
    DosAttribValue value;
    value.form = pending.value_form;
    return value;
  }
  return parse_dos_attrib(std::string_view(pending.value, pending.value_size));
}

// The write bit a value needs first, where this process needs one.
bool value_needs_write_bit(mode_t mode) {
  return (mode & all_write_bits) == 0 && !may_write_values_without_write_bit(pending.found_owner, pending.found_group);
}

bool set_mode(mode_t mode) {
  pending.mode_touched.store(true);
  pending.mode_now.store(mode);
  return chmod_entry(pending.handle, mode) == 0;
}

// Puts the file back as it was found, through its handle.  Every step sets
// a found value, so running it again, or after an interrupted run of
// itself, is harmless.  The mode is set only where the change set it.
void restore_found_state() {
  const EntryHandle& handle = pending.handle;
  if (handle.fd < 0) return;  // nothing was written
  if (pending.value_touched.load()) {
    mode_t now = pending.mode_now.load();
    if (value_needs_write_bit(now) && pending.value_form != DosAttribForm::unsupported) {
      // The value is writable only so; the bit goes again below.
      pending.mode_touched.store(true);
      chmod_entry(handle, now | S_IWUSR);
    }
    if (pending.value_form == DosAttribForm::absent) {
      remove_entry_value(handle, dos_attrib_name);
    } else {
      set_entry_value(handle, dos_attrib_name, pending.value, pending.value_size);
    }
  }
  if (pending.mode_touched.load() || pending.write_added) chmod_entry(handle, pending.found_mode);
}

// Whether the change that ended last needed its entry: where it did not
// (/A+R on files that are read-only already writes nothing), a handle that
// the search opens for the next change costs two calls and saves none.
bool last_change_held_entry = false;

void close_unless_lent() {
  last_change_held_entry = pending.entry_held;
  if (!pending.lent) {
    close_entry_handle(&pending.handle);
  } else {
    pending.handle = EntryHandle();  // the open file closes it
  }
  pending.lent = false;
}

void end_change() {
  pending.state.store(idle);
  close_unless_lent();
}

DosError fail_change(int host_errno) {
  host_settle_pending_change();
  return dos_error_from_errno(host_errno);
}

// The found state becomes what is there now: someone else changed the entry
// after the search, and nothing of ours is on it yet.
void take_found_state(const struct stat& status, const DosAttribValue& value) {
  pending.found_mode = status.st_mode;
  pending.found_owner = status.st_uid;
  pending.found_group = status.st_gid;
  pending.mode_now.store(status.st_mode);
  pending.change_time = status.st_ctim;
  keep_found_value(value);
}

// Makes sure the change holds its handle on the found entry: opened once,
// by the name, never through a link, and checked to be the entry the search
// reported (device and inode, and its kind); where it was changed by others
// since, its state is read anew through the handle.  Without an identity
// reported (a name the program gave without searching it), the entry as it
// is now is the found one.  A name that now stands for something else, or
// for nothing, is an entry gone: error 2.
DosError hold_entry(int directory_fd, bool identity_reported, bool* changed_since = nullptr) {
  if (changed_since != nullptr) *changed_since = false;
  if (pending.handle_from_search) {
    pending.handle_from_search = false;
    if (pending.search_staleness != host_staleness()) {
      // The run stood still since the search read the entry through it:
      // the name is looked up again, and what took its place is reported.
      close_entry_handle(&pending.handle);
      pending.verified = false;
    }
  }
  pending.entry_held = true;
  if (pending.handle.fd >= 0) return dos_error::none;
  struct stat status;
  EntryHandle handle;
  int error = open_entry_handle(directory_fd, pending.name, &handle, &status, &pending.locked);
  if (error == ENOENT || error == ENOTDIR) return dos_error::file_not_found;
  if (error != 0) return dos_error_from_errno(error);
  bool kind_found = S_ISREG(status.st_mode) || S_ISDIR(status.st_mode);
  if (identity_reported) {
    kind_found = pending.is_directory ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode);
    if (status.st_dev != pending.device || status.st_ino != pending.inode) kind_found = false;
  }
  if (!kind_found) {
    close_entry_handle(&handle);
    return dos_error::file_not_found;
  }
  pending.handle = handle;
  pending.is_directory = S_ISDIR(status.st_mode);
  pending.device = status.st_dev;
  pending.inode = status.st_ino;
  pending.modification_time = status.st_mtim;
  if (!pending.verified && !unchanged_since(status, pending.found_mode, pending.change_time)) {
    take_found_state(status, read_dos_attrib_of(pending.handle));
    if (changed_since != nullptr) *changed_since = true;
  }
  pending.verified = true;
  return dos_error::none;
}

// The owner's write bit on a file found without any, for a step that must
// write it.  A failure is the step's own: the change is then put back.
DosError add_write_bit() {
  // Someone else may have made it writable since the search.
  if ((pending.found_mode & all_write_bits) != 0) return dos_error::none;
  pending.write_added = true;
  pending.mode_now.store(pending.found_mode | S_IWUSR);
  if (chmod_entry(pending.handle, pending.found_mode | S_IWUSR) != 0) {
    int error = errno;
    pending.write_added = false;
    return fail_change(error);
  }
  return dos_error::none;
}

}  // namespace

bool host_change_in_progress() { return pending.state.load() != idle; }

bool host_last_change_held_entry() { return last_change_held_entry; }

void host_settle_pending_change() {
  if (pending.state.load() == idle) return;
  pending.state.store(settling);
  restore_found_state();
  pending.state.store(idle);
  close_unless_lent();
}

DosAttribValue read_dos_attrib_of(const EntryHandle& handle) {
  char bytes[dos_attrib_max_size];
  ssize_t length = get_entry_value(handle, dos_attrib_name, bytes, sizeof bytes);
  return value_from_read(bytes, length, errno);
}

DosAttribValue read_dos_attrib_at(int directory_fd, const char* name) {
  char bytes[dos_attrib_max_size];
  ssize_t length = get_value_at(directory_fd, name, dos_attrib_name, bytes, sizeof bytes);
  return value_from_read(bytes, length, errno);
}

FoundState found_state_of(const struct stat& status, DosAttribValue value) {
  FoundState found;
  fill_found_state(status, std::move(value), &found);
  return found;
}

void fill_found_state(const struct stat& status, DosAttribValue&& value, FoundState* found) {
  found->known = true;
  found->identity_known = true;
  found->device = status.st_dev;
  found->inode = status.st_ino;
  found->mode = status.st_mode;
  found->owner = status.st_uid;
  found->group = status.st_gid;
  found->mode_unlocked = false;
  found->locked = false;
  found->change_time = status.st_ctim;
  found->modification_time = status.st_mtim;
  found->size = status.st_size;
  found->byte = dos_attribute_byte(status.st_mode, S_ISDIR(status.st_mode), value);
  found->byte_shown = false;
  found->value = std::move(value);
  found->staleness = host_staleness();
}

DosError begin_attribute_change(int directory_fd, const char* name, const FoundState& found, WriteBit write_bit,
                                EntryHandle found_handle) {
  size_t name_length = std::strlen(name);
  if (name_length >= sizeof pending.name) {
    close_entry_handle(&found_handle);
    return dos_error_from_errno(ENAMETOOLONG);
  }
  host_settle_pending_change();  // one change at a time: a left one goes back first
  std::memcpy(pending.name, name, name_length + 1);
  pending.value_touched.store(false);
  pending.mode_touched.store(false);
  pending.write_added = false;
  pending.verified = false;
  pending.lent = false;
  pending.locked = false;
  pending.handle = EntryHandle();
  pending.handle_from_search = false;
  pending.entry_held = false;
  if (found_handle.fd >= 0 && !found.known) close_entry_handle(&found_handle);
  if (found_handle.fd >= 0) {
    // The search read the entry through it: it is the entry found, as the
    // search read it, unless the run stands still before a step needs it.
    pending.handle = found_handle;
    pending.handle_from_search = true;
    pending.search_staleness = found.staleness;
    pending.verified = true;
    pending.locked = found.locked;
    pending.modification_time = found.modification_time;
  }
  pending.device = found.device;
  pending.inode = found.inode;
  pending.is_directory = S_ISDIR(found.mode);
  pending.reported = found.byte;
  if (found.known) {
    pending.found_mode = found.mode;
    pending.found_owner = found.owner;
    pending.found_group = found.group;
    pending.mode_now.store(found.mode);
    pending.change_time = found.change_time;
    keep_found_value(found.value);
    // After a wait (an answer at the prompt) the entry is looked at again at
    // once, through the change's handle: what took its place meanwhile is
    // reported at this step.  What the search told of the entry's owner and
    // flags may be out of date then: the write bit is not left for later.
    if (found.staleness != host_staleness()) {
      bool changed_since = false;
      if (DosError error = hold_entry(directory_fd, true, &changed_since)) return error;
      if (changed_since && write_bit == WriteBit::when_needed) write_bit = WriteBit::added_now;
    }
  } else {
    // Not what a search just showed in full: the state is read through the
    // handle, on the entry reported where a search reported its identity.
    pending.found_mode = 0;
    pending.change_time = {-1, -1};
    if (DosError error = hold_entry(directory_fd, found.identity_known)) return error;
    if (!found.byte_shown) {
      pending.reported = dos_attribute_byte(pending.found_mode, pending.is_directory, found_value());
    }
    if (write_bit == WriteBit::when_needed) write_bit = WriteBit::added_now;
  }
  pending.state.store(active);
  if (write_bit == WriteBit::kept || (pending.found_mode & all_write_bits) != 0) return dos_error::none;
  // A bit added now that the kernel would answer by dropping the set-group
  // bit waits for the step that needs it, which refuses the change then.
  if (write_bit == WriteBit::when_needed ||
      mode_change_drops_set_group_bit(pending.found_mode, pending.found_group)) {
    return dos_error::none;
  }
  if (DosError error = hold_entry(directory_fd, true)) {
    host_settle_pending_change();
    return error;
  }
  return add_write_bit();
}

DosError open_change_file(int directory_fd, bool read_only_mount, EntryHandle* handle, timespec* modification_time) {
  if (pending.state.load() != active) return dos_error::invalid_handle;
  if (DosError error = hold_entry(directory_fd, true)) {
    host_settle_pending_change();
    return error;
  }
  if (pending.is_directory) return dos_error::access_denied;
  // Opened for writing it denies writing to others, as DOS's sharing does:
  // the one handle serves one open file.
  if (pending.lent) return dos_error::sharing_violation;
  // What an open for writing would have met.  Stamps need no write bit:
  // the owner, or a process that may act for it, sets them whatever the
  // mode; anyone else only where the permissions let it write.
  if (read_only_mount) return dos_error::write_protected;
  if (pending.locked) return dos_error::access_denied;
  if (!may_change_mode_of(pending.found_owner) && check_write_access(pending.handle) != 0) {
    return dos_error_from_errno(errno);
  }
  pending.lent = true;
  *handle = pending.handle;
  *modification_time = pending.modification_time;
  return dos_error::none;
}

bool close_change_file(int fd) {
  if (pending.state.load() == idle || pending.handle.fd != fd) return false;
  pending.lent = false;
  return true;
}

bool is_entry_of_change(const struct stat& status) {
  return S_ISREG(status.st_mode) && status.st_dev == pending.device && status.st_ino == pending.inode;
}

DosError finish_attribute_change(int directory_fd, uint8_t wanted) {
  if (pending.state.load() != active) return dos_error::invalid_handle;
  auto changed = static_cast<uint8_t>((wanted ^ pending.reported) & attr_changeable);
  if (changed == 0) {
    // The found byte again: the file gets back the mode it was found with.
    if (pending.write_added && !set_mode(pending.found_mode)) return fail_change(errno);
    end_change();
    return dos_error::none;
  }
  if (DosError error = hold_entry(directory_fd, true)) {
    host_settle_pending_change();
    return error;
  }
  DosAttribValue found = found_value();
  AttributePlan plan = plan_attribute_change(pending.found_mode, found, pending.reported, wanted);
  const EntryHandle& handle = pending.handle;
  mode_t mode_now = pending.mode_now.load();
  if (plan.refused && found.form == DosAttribForm::denied && may_change_mode_of(pending.found_owner) &&
      !mode_change_drops_set_group_bit(pending.found_mode, pending.found_group)) {
    // A file its owner may only write: its value is read once it may read
    // it, and the found mode comes back with the change's last step.
    mode_now |= S_IRUSR;
    if (!set_mode(mode_now)) return fail_change(errno);
    keep_found_value(read_dos_attrib_of(handle));
    found = found_value();
    plan = plan_attribute_change(pending.found_mode, found, pending.reported, wanted);
  }
  if (plan.refused) {
    host_settle_pending_change();
    return dos_error::access_denied;
  }
  bool writes_value = plan.value_step != AttributePlan::ValueStep::keep;
  bool bit_for_value = writes_value && value_needs_write_bit(mode_now);
  // Never a bit lost: a mode change that would take the set-group-ID bit
  // off, and that nothing could set back, is not made; the file stays as
  // found.
  if ((bit_for_value || plan.mode != mode_now) &&
      mode_change_drops_set_group_bit(pending.found_mode, pending.found_group)) {
    host_settle_pending_change();
    return dos_error::access_denied;
  }
  if (writes_value) {
    // A user extended attribute can be written only while the file is
    // writable, for an owner without CAP_DAC_OVERRIDE: a read-only file gets
    // its write bit first.
    if (bit_for_value) {
      mode_now |= S_IWUSR;
      if (!set_mode(mode_now)) return fail_change(errno);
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
  if (plan.mode != mode_now && !set_mode(plan.mode)) return fail_change(errno);
  end_change();
  return dos_error::none;
}

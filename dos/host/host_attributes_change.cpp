#include "dos/host/host_attributes_change.h"

#include <sys/xattr.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "dos/host/host_errors.h"
#include "dos/pending_change.h"
#include "dos/host/host_waits.h"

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

// Between the search that found a file and the change of that file the
// program only prints; a status taken then is as good as one taken again, so
// it is relied on until the run may have stood still (see host_waits.h).
bool still_current(uint32_t waits_at_search) { return host_waits() == waits_at_search; }

bool same_file_unchanged(const FoundState& remembered, const struct stat& status) {
  return remembered.device == status.st_dev && remembered.inode == status.st_ino &&
         remembered.mode == status.st_mode &&
         remembered.change_time.tv_sec == status.st_ctim.tv_sec &&
         remembered.change_time.tv_nsec == status.st_ctim.tv_nsec;
}

// The change under way.  A fixed record of plain data, so that a signal
// handler can put the file back with nothing but system calls.
struct PendingChange {
  // idle: no change; active: begun; settling: being put back.
  std::atomic<int> state{0};
  std::atomic<bool> value_touched{false};
  std::atomic<bool> mode_touched{false};
  bool write_added = false;
  bool verified = false;  // the found state was checked against the host
  uint32_t waits_at_search = 0;  // host_waits() when the search read it
  bool is_directory = false;
  char path[PATH_MAX] = {};
  size_t path_length = 0;
  mode_t found_mode = 0;
  dev_t device = 0;
  ino_t inode = 0;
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

// Puts the file back as it was found.  Every step sets a found value, so
// running it again, or after an interrupted run of itself, is harmless.
void restore_found_state() {
  const char* path = pending.path;
  if (pending.value_touched.load()) {
    chmod(path, pending.found_mode | S_IWUSR);  // the value is writable only so
    if (pending.value_form == DosAttribForm::absent) {
      lremovexattr(path, dos_attrib_name);
    } else {
      lsetxattr(path, dos_attrib_name, pending.value, pending.value_size, 0);
    }
  }
  if (pending.value_touched.load() || pending.mode_touched.load() || pending.write_added) {
    chmod(path, pending.found_mode);
  }
}

void end_change() { pending.state.store(idle); }

DosError fail_change(int host_errno) {
  host_settle_pending_change();
  return dos_error_from_errno(host_errno);
}

void settle_at_exit() { host_settle_pending_change(); }

void start_change(const std::string& host_path, bool is_directory) {
  static bool exit_hook_installed = false;
  if (!exit_hook_installed) {
    std::atexit(settle_at_exit);
    exit_hook_installed = true;
  }
  std::memcpy(pending.path, host_path.c_str(), host_path.size() + 1);
  pending.path_length = host_path.size();
  pending.is_directory = is_directory;
  pending.value_touched.store(false);
  pending.mode_touched.store(false);
  pending.write_added = false;
}

}  // namespace

bool host_change_in_progress() { return pending.state.load() != idle; }

void host_settle_pending_change() {
  if (pending.state.load() == idle) return;
  pending.state.store(settling);
  restore_found_state();
  pending.state.store(idle);
}

DosAttribValue read_dos_attrib(const char* host_path) {
  char bytes[dos_attrib_max_size];
  ssize_t length = lgetxattr(host_path, dos_attrib_name, bytes, sizeof bytes);
  return value_from_read(bytes, length, errno);
}

DosAttribValue read_dos_attrib(int fd) {
  char bytes[dos_attrib_max_size];
  ssize_t length = fgetxattr(fd, dos_attrib_name, bytes, sizeof bytes);
  return value_from_read(bytes, length, errno);
}

FoundState found_state_of(const struct stat& status, DosAttribValue value) {
  FoundState found;
  found.known = true;
  found.device = status.st_dev;
  found.inode = status.st_ino;
  found.mode = status.st_mode;
  found.change_time = status.st_ctim;
  found.byte = dos_attribute_byte(status.st_mode, S_ISDIR(status.st_mode), value);
  found.value = std::move(value);
  found.waits = host_waits();
  return found;
}

DosError begin_attribute_change(const std::string& host_path, FoundState& remembered,
                                bool is_directory, bool make_writable) {
  if (host_path.size() >= sizeof pending.path) return dos_error_from_errno(ENAMETOOLONG);
  host_settle_pending_change();  // one change at a time: a left one goes back first
  if (remembered.known && (remembered.mode & all_write_bits) != 0) {
    // Nothing is done to the file yet, so what the search saw is taken on
    // trust; it is checked before anything is written on its strength.
    start_change(host_path, is_directory);
    pending.found_mode = remembered.mode;
    pending.device = remembered.device;
    pending.inode = remembered.inode;
    pending.change_time = remembered.change_time;
    pending.reported = remembered.byte;
    pending.verified = false;
    pending.waits_at_search = remembered.waits;
    keep_found_value(remembered.value);
    remembered.known = false;
    pending.state.store(active);
    return dos_error::none;
  }
  struct stat status;
  if (lstat(host_path.c_str(), &status) != 0) return dos_error_from_errno(errno);
  if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) return dos_error::file_not_found;
  DosAttribValue value = remembered.known && same_file_unchanged(remembered, status)
                             ? remembered.value
                             : read_dos_attrib(host_path.c_str());
  // The program asks for bits against the byte that its search showed.
  uint8_t reported = remembered.known ? remembered.byte
                                      : dos_attribute_byte(status.st_mode, is_directory, value);
  remembered.known = false;
  start_change(host_path, is_directory);
  pending.found_mode = status.st_mode;
  pending.device = status.st_dev;
  pending.inode = status.st_ino;
  pending.change_time = status.st_ctim;
  pending.reported = reported;
  pending.verified = true;
  keep_found_value(value);
  pending.write_added = make_writable && (status.st_mode & all_write_bits) == 0;
  pending.state.store(active);
  if (pending.write_added && chmod(host_path.c_str(), status.st_mode | S_IWUSR) != 0) {
    int error = errno;
    end_change();
    return dos_error_from_errno(error);
  }
  return dos_error::none;
}

bool attribute_change_is_for(std::string_view host_path) {
  return pending.state.load() == active &&
         std::string_view(pending.path, pending.path_length) == host_path;
}

bool attribute_change_found_state_is_current(std::string_view host_path) {
  return attribute_change_is_for(host_path) && !pending.verified && still_current(pending.waits_at_search);
}

void note_opened_file(std::string_view host_path, int fd, const struct stat& status) {
  if (!attribute_change_is_for(host_path) || pending.verified) return;
  FoundState remembered;
  remembered.known = true;
  remembered.device = pending.device;
  remembered.inode = pending.inode;
  remembered.mode = pending.found_mode;
  remembered.change_time = pending.change_time;
  if (!same_file_unchanged(remembered, status)) {
    // Changed since the search (and nothing of ours is on it yet): what is
    // there now is the found state.
    pending.found_mode = status.st_mode;
    pending.device = status.st_dev;
    pending.inode = status.st_ino;
    keep_found_value(read_dos_attrib(fd));
  }
  pending.verified = true;
}

DosError finish_attribute_change(uint8_t wanted) {
  auto changed = static_cast<uint8_t>((wanted ^ pending.reported) & attr_changeable);
  const char* path = pending.path;
  if (changed == 0) {
    // The found byte again: the file gets back the mode it was found with.
    if (pending.write_added) {
      pending.mode_touched.store(true);
      if (chmod(path, pending.found_mode) != 0) return fail_change(errno);
    }
    end_change();
    return dos_error::none;
  }
  if (!pending.verified) {
    struct stat status;
    if (lstat(path, &status) != 0) return fail_change(errno);
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
      end_change();
      return dos_error::file_not_found;
    }
    if (status.st_dev != pending.device || status.st_ino != pending.inode ||
        status.st_mode != pending.found_mode || status.st_ctim.tv_sec != pending.change_time.tv_sec ||
        status.st_ctim.tv_nsec != pending.change_time.tv_nsec) {
      pending.found_mode = status.st_mode;
      keep_found_value(read_dos_attrib(path));
    }
    pending.verified = true;
  }
  DosAttribValue found = found_value();
  AttributePlan plan = plan_attribute_change(pending.found_mode, found, pending.reported, wanted);
  if (plan.refused) {
    host_settle_pending_change();
    return dos_error::access_denied;
  }
  mode_t mode_now = pending.write_added ? pending.found_mode | S_IWUSR : pending.found_mode;
  if (plan.value_step != AttributePlan::ValueStep::keep) {
    // A user extended attribute can be written only while the file is
    // writable: a read-only file gets its write bit first.
    if ((mode_now & all_write_bits) == 0) {
      pending.mode_touched.store(true);
      mode_now |= S_IWUSR;
      if (chmod(path, mode_now) != 0) return fail_change(errno);
    }
    pending.value_touched.store(true);
    int result = plan.value_step == AttributePlan::ValueStep::write
                     ? lsetxattr(path, dos_attrib_name, plan.value.data(), plan.value.size(), 0)
                     : lremovexattr(path, dos_attrib_name);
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
    if (chmod(path, plan.mode) != 0) return fail_change(errno);
  }
  end_change();
  return dos_error::none;
}

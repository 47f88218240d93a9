/*
 * Answers, without trying the change, whether this process could alter a file's mode, using two
 * sources: what the kernel reports about an entry, and what the process itself is. The status
 * calls try statx first, since it also reports attribute bits or a mount id, and share one flag
 * that sends them to a plain status call once the kernel turns out to lack statx. The permission
 * questions share one cached identity, filled piece by piece as a question needs it and forgotten
 * in a forked child. Where something cannot be learnt, the answer leans towards "may not".
 */
#include "dos/host/host_mode_rights.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <pthread.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dos/host/host_handles.h"

namespace {

// Tested as a pair: an entry counts as unlocked only if the file system reports both bits and both
// are clear, but as locked if one reported bit is set. If only one bit is reported and it is
// clear, the entry is neither.
constexpr unsigned locking_attributes = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
constexpr uid_t default_overflow_uid = 65534;

// Relaxed order is enough, as the flag guards no other data: a thread that misses the store makes
// one more failing call and falls back by itself.
std::atomic<bool> statx_missing{false};

// Called directly, as fstatat() is: no interposed library shifts the times
// it reports (faketime wraps the glibc function of this name).
long statx_call(int directory_fd, const char* name, struct statx* result) {
  return syscall(SYS_statx, directory_fd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS,
                 result);
}

// Every field the program reads: the rest of `*to` is left as it was.
void status_from_statx(const struct statx& from, struct stat* to) {
  // statx gives major and minor apart; joined by makedev() they compare equal with the device
  // number an fstatat() fallback returns.
  to->st_dev = makedev(from.stx_dev_major, from.stx_dev_minor);
  to->st_ino = from.stx_ino;
  to->st_mode = from.stx_mode;
  to->st_nlink = from.stx_nlink;
  to->st_uid = from.stx_uid;
  to->st_gid = from.stx_gid;
  to->st_rdev = makedev(from.stx_rdev_major, from.stx_rdev_minor);
  to->st_size = static_cast<off_t>(from.stx_size);
  to->st_blksize = static_cast<blksize_t>(from.stx_blksize);
  to->st_blocks = static_cast<blkcnt_t>(from.stx_blocks);
  to->st_atim = {from.stx_atime.tv_sec, from.stx_atime.tv_nsec};
  to->st_mtim = {from.stx_mtime.tv_sec, from.stx_mtime.tv_nsec};
  to->st_ctim = {from.stx_ctime.tv_sec, from.stx_ctime.tv_nsec};
}

bool has_effective(const __user_cap_data_struct (&data)[_LINUX_CAPABILITY_U32S_3], int capability) {
  // The sets span two 32-bit words. CAP_FOWNER is 3, so it is tested in word 0 with mask 8.
  return (data[CAP_TO_INDEX(capability)].effective & CAP_TO_MASK(capability)) != 0;
}

uint32_t overflow_id(const char* file) {
  int fd = open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return default_overflow_uid;
  // Zero-filled and read one byte short, so the text is always terminated for strtoul(): "65534"
  // and a newline parse to 65534, stopping at the newline.
  char text[16] = {};
  ssize_t length = read(fd, text, sizeof text - 1);
  close(fd);
  if (length <= 0) return default_overflow_uid;
  char* end = nullptr;
  unsigned long value = std::strtoul(text, &end, 10);
  return end != text ? static_cast<uint32_t>(value) : default_overflow_uid;
}

// What this process is, learnt once and only as far as a question needs:
// a run never changes who it is, and most runs change the files of the
// user they run as, which needs no more than the user id.  A forked child
// may change (the tests run cases as another user), so it learns anew.
struct Identity {
  bool ids_known = false;
  uid_t effective_uid = 0;
  gid_t effective_gid = 0;
  bool groups_known = false;
  std::vector<gid_t> groups;
  bool capabilities_known = false;
  bool fowner = false;
  bool dac_override = false;
  bool fsetid = false;
  bool unmapped_known = false;
  uid_t unmapped = default_overflow_uid;
  gid_t unmapped_group = default_overflow_uid;
};
Identity identity;

// Only the flags are cleared: the old values stay in place, unread, until the next question
// overwrites them.
void forget_identity() {
  identity.ids_known = false;
  identity.groups_known = false;
  identity.capabilities_known = false;
  identity.unmapped_known = false;
}

Identity& own_ids() {
  if (!identity.ids_known) {
    // Static, so the handler is registered once even though this branch runs again after a fork.
    // The other own_ functions pass through here first, so registration is attempted before
    // anything is cached.
    static const bool forgotten_at_fork = pthread_atfork(nullptr, nullptr, forget_identity) == 0;
    (void)forgotten_at_fork;
    identity.effective_uid = geteuid();
    identity.effective_gid = getegid();
    identity.ids_known = true;
  }
  return identity;
}

const std::vector<gid_t>& own_groups() {
  Identity& self = own_ids();
  if (!self.groups_known) {
    int count = getgroups(0, nullptr);
    self.groups.assign(count > 0 ? static_cast<size_t>(count) : 0, 0);
    // A count that differs from the first call leaves the list empty, which can only make the
    // set-group-ID question lean towards "the bit would be lost".
    if (count > 0 && getgroups(count, self.groups.data()) != count) self.groups.clear();
    self.groups_known = true;
  }
  return self.groups;
}

const Identity& own_capabilities() {
  Identity& self = own_ids();
  if (!self.capabilities_known) {
    // Version 3 is the layout with two data words, matching the array below; pid 0 means the
    // caller itself.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    bool capabilities = syscall(SYS_capget, &header, data) == 0;
    self.fowner = capabilities && has_effective(data, CAP_FOWNER);
    self.dac_override = capabilities && has_effective(data, CAP_DAC_OVERRIDE);
    self.fsetid = capabilities && has_effective(data, CAP_FSETID);
    self.capabilities_known = true;
  }
  return self;
}

// The ids an owner or group outside this user namespace reads as.
const Identity& own_unmapped_ids() {
  Identity& self = own_ids();
  if (!self.unmapped_known) {
    self.unmapped = overflow_id("/proc/sys/fs/overflowuid");
    self.unmapped_group = overflow_id("/proc/sys/fs/overflowgid");
    self.unmapped_known = true;
  }
  return self;
}

}  // namespace

int entry_status_at(int directory_fd, const char* name, struct stat* status, bool* mode_unlocked) {
  *mode_unlocked = false;
  if (!statx_missing.load(std::memory_order_relaxed)) {
    struct statx result;
    if (statx_call(directory_fd, name, &result) == 0) {
      status_from_statx(result, status);
      *mode_unlocked = (result.stx_attributes_mask & locking_attributes) == locking_attributes &&
                       (result.stx_attributes & locking_attributes) == 0;
      return 0;
    }
    // Only ENOSYS leads to the fallback. Other errors, such as ENOENT, are the answer for this
    // entry and leave errno for the caller.
    if (errno != ENOSYS) return -1;
    statx_missing.store(true, std::memory_order_relaxed);
  }
  return fstatat(directory_fd, name, status, AT_SYMLINK_NOFOLLOW);
}

bool may_change_mode_of(uid_t owner) {
  if (owner == own_ids().effective_uid) return true;
  // Reached only for another user's file, so the common case costs neither capget nor a read under
  // /proc. With CAP_FOWNER, owner 1000 gives true, but an owner equal to the overflow uid gives
  // false.
  return own_capabilities().fowner && owner != own_unmapped_ids().unmapped;
}

int handle_status(int fd, struct stat* status, bool* locked, bool* mode_unlocked) {
  *locked = false;
  if (mode_unlocked != nullptr) *mode_unlocked = false;
  if (!statx_missing.load(std::memory_order_relaxed)) {
    struct statx result;
    if (syscall(SYS_statx, fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS,
                &result) == 0) {
      status_from_statx(result, status);
      *locked = (result.stx_attributes & result.stx_attributes_mask & locking_attributes) != 0;
      if (mode_unlocked != nullptr) {
        *mode_unlocked = (result.stx_attributes_mask & locking_attributes) == locking_attributes &&
                         (result.stx_attributes & locking_attributes) == 0;
      }
      return 0;
    }
    if (errno != ENOSYS) return -1;
    statx_missing.store(true, std::memory_order_relaxed);
  }
  // The fallback knows no attributes, so both outputs keep the false set at the start: "not
  // known", rather than "not locked".
  return fstatat(fd, "", status, AT_EMPTY_PATH);
}

int directory_status(int fd, struct stat* status, uint64_t* mount) {
  *mount = 0;
  if (!statx_missing.load(std::memory_order_relaxed)) {
    // The mount id lies past what the C library's record names: the
    // kernel's own layout is read for it.
    constexpr unsigned unique_mount_id = 0x4000;  // STATX_MNT_ID_UNIQUE, Linux 6.8
    constexpr size_t mount_id_offset = 0x90;
    // The kernel's record is 256 bytes, so its write fits even where the C library declares a
    // shorter struct.
    alignas(struct statx) unsigned char record[256] = {};
    static_assert(sizeof(struct statx) <= sizeof record);
    if (syscall(SYS_statx, fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
                STATX_BASIC_STATS | unique_mount_id, record) == 0) {
      struct statx result;
      std::memcpy(&result, record, sizeof result);
      status_from_statx(result, status);
      // stx_mask tells which fields were really filled in. A kernel that does not know the bit
      // leaves it clear, and the mount id stays 0.
      if ((result.stx_mask & unique_mount_id) != 0) std::memcpy(mount, record + mount_id_offset, sizeof *mount);
      return 0;
    }
    if (errno != ENOSYS) return -1;
    statx_missing.store(true, std::memory_order_relaxed);
  }
  return status_of_open(fd, status);
}

bool may_write_values_without_write_bit(uid_t owner, gid_t group) {
  if (!own_capabilities().dac_override) return false;
  // The same object that own_capabilities() returned, now with the overflow ids filled in too.
  // Both ids must be mapped: a mapped owner with an unmapped group is still refused.
  const Identity& self = own_unmapped_ids();
  return owner != self.unmapped && group != self.unmapped_group;
}

// The tests run from cheapest to dearest. Mode 0755 ends at the first; mode 02755 with group 50,
// in a process whose groups are 100 and 27, gets as far as the capability and is true without
// CAP_FSETID.
bool mode_change_drops_set_group_bit(mode_t mode, gid_t group) {
  if ((mode & S_ISGID) == 0) return false;
  if (group == own_ids().effective_gid) return false;
  const std::vector<gid_t>& groups = own_groups();
  if (std::find(groups.begin(), groups.end(), group) != groups.end()) return false;
  return !(own_capabilities().fsetid && group != own_unmapped_ids().unmapped_group);
}

bool on_read_only_mount(int directory_fd) {
  struct statvfs file_system;
  if (fstatvfs(directory_fd, &file_system) != 0) return true;
  // The flag covers the mount as well as the file system, so a read-only bind mount of a writable
  // file system counts.
  return (file_system.f_flag & ST_RDONLY) != 0;
}

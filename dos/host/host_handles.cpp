#include "dos/host/host_handles.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>

#include "dos/host/host_mode_rights.h"

namespace {

// The name the value calls are tried with when it is learnt whether they
// take a handle that opens nothing: any name serves.
constexpr const char* dos_attrib_probe_name = "user.DOSATTRIB";

// fchmodat2 (Linux 6.6) changes the mode of what a handle that was not
// opened for I/O stands for.
#ifdef SYS_fchmodat2
constexpr long fchmodat2_call = SYS_fchmodat2;
#else
constexpr long fchmodat2_call = 452;
#endif

// getxattrat (Linux 6.13) takes a directory handle and a name; before it the
// same is done through /proc/self/fd.
constexpr long getxattrat_call = 464;
std::atomic<bool> xattrat_missing{false};

bool proc_fd_available() {
  static const bool available = access("/proc/self/fd", X_OK) == 0;
  return available;
}

struct XattrArgs {
  uint64_t value;
  uint32_t size;
  uint32_t flags;
};

bool xattrat_available() { return !xattrat_missing.load(std::memory_order_relaxed); }

// Notes a kernel without the calls; true when the result stands.
bool xattrat_result_stands(long result) {
  if (result >= 0 || errno != ENOSYS) return true;
  xattrat_missing.store(true, std::memory_order_relaxed);
  return false;
}

// Writes "/proc/self/fd/" and the number.
void make_proc_path(int fd, char* path, size_t size) {
  static constexpr char prefix[] = "/proc/self/fd/";
  char digits[16];
  size_t count = 0;
  auto number = static_cast<unsigned>(fd);
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0 && count < sizeof digits);
  size_t at = sizeof prefix - 1;
  if (at + count + 1 > size) {
    path[0] = '\0';
    return;
  }
  std::memcpy(path, prefix, at);
  while (count > 0) path[at++] = digits[--count];
  path[at] = '\0';
}

}  // namespace

int status_of_open(int fd, struct stat* status) { return fstatat(fd, "", status, AT_EMPTY_PATH); }

int open_directory_at(int parent_fd, const char* name, bool follow_link) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW);
  int fd;
  do {
    fd = openat(parent_fd, name, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int open_directory_below(int ancestor_fd, const char* relative_path) {
  static std::atomic<bool> missing{false};
  if (missing.load(std::memory_order_relaxed)) {
    errno = ENOSYS;
    return -1;
  }
  open_how how{};
  how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd;
  do {
    fd = syscall(SYS_openat2, ancestor_fd, relative_path, &how, sizeof how);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && errno == ENOSYS) missing.store(true, std::memory_order_relaxed);
  return static_cast<int>(fd);
}

namespace {

constexpr long setxattrat_call = 463;
constexpr long removexattrat_call = 466;
constexpr int value_handle_unknown = -1;

// Whether the value calls take a handle that opens nothing, learnt once: on
// a handle of the directory, so that no entry is opened twice to find out.
std::atomic<int> path_handles_carry_values{value_handle_unknown};

bool refused_path_handle(long result) { return result < 0 && (errno == EBADF || errno == ENOSYS || errno == EINVAL); }

bool values_through_path_handles(int directory_fd) {
  int known = path_handles_carry_values.load(std::memory_order_relaxed);
  if (known != value_handle_unknown) return known != 0;
  int fd = openat(directory_fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  char byte;
  XattrArgs args{reinterpret_cast<uintptr_t>(&byte), sizeof byte, 0};
  long result = syscall(getxattrat_call, fd, "", AT_EMPTY_PATH, dos_attrib_probe_name, &args, sizeof args);
  bool carried = !refused_path_handle(result);
  close(fd);
  path_handles_carry_values.store(carried ? 1 : 0, std::memory_order_relaxed);
  return carried;
}

int open_no_wait(int directory_fd, const char* name, int access) {
  return openat(directory_fd, name, access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// What keeps this user from opening a file for reading: it may still open
// it for writing.  Whatever else fails (a link, a FIFO without a writer) is
// met by a handle that opens nothing, whose status then tells.
bool io_open_refused(int host_errno) {
  return host_errno == EACCES || host_errno == EPERM || host_errno == ETXTBSY || host_errno == EROFS;
}

}  // namespace

int open_entry_handle(int directory_fd, const char* name, EntryHandle* handle, struct stat* status, bool* locked) {
  int fd = -1;
  bool io_capable = false;
  if (!values_through_path_handles(directory_fd)) {
    fd = open_no_wait(directory_fd, name, O_RDONLY);
    if (fd < 0 && io_open_refused(errno)) fd = open_no_wait(directory_fd, name, O_WRONLY);
    io_capable = fd >= 0;
  }
  if (fd < 0) fd = openat(directory_fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  if (handle_status(fd, status, locked) != 0) {
    int error = errno;
    close(fd);
    return error;
  }
  handle->fd = fd;
  handle->io_capable = io_capable;
  return 0;
}

int open_search_handle(int directory_fd, const char* name, EntryHandle* handle) {
  bool opens_nothing = values_through_path_handles(directory_fd);
  int fd = opens_nothing ? openat(directory_fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC)
                         : open_no_wait(directory_fd, name, O_RDONLY);
  if (fd < 0) return errno;
  handle->fd = fd;
  handle->io_capable = !opens_nothing;
  return 0;
}

void close_entry_handle(EntryHandle* handle) {
  if (handle->fd >= 0) close(handle->fd);
  handle->fd = -1;
  handle->io_capable = false;
}

int chmod_entry(const EntryHandle& handle, mode_t mode) {
  if (handle.io_capable) return fchmod(handle.fd, mode);
  // A handle that opens nothing: fchmodat2 (Linux 6.6) is the one call that
  // changes its entry's mode.  Without it the change fails (ENOSYS): it is
  // never made by a name.
  return syscall(fchmodat2_call, handle.fd, "", mode, AT_EMPTY_PATH) == 0 ? 0 : -1;
}

int set_entry_times(const EntryHandle& handle, const struct timespec times[2]) {
  if (handle.io_capable) return futimens(handle.fd, times);
  return utimensat(handle.fd, "", times, AT_EMPTY_PATH);
}

int set_entry_value(const EntryHandle& handle, const char* attribute, const void* value, size_t size) {
  if (handle.io_capable) return fsetxattr(handle.fd, attribute, value, size, 0);
  XattrArgs args{reinterpret_cast<uintptr_t>(value), static_cast<uint32_t>(size), 0};
  long result = syscall(setxattrat_call, handle.fd, "", AT_EMPTY_PATH, attribute, &args, sizeof args);
  if (refused_path_handle(result)) errno = EACCES;
  return result == 0 ? 0 : -1;
}

int remove_entry_value(const EntryHandle& handle, const char* attribute) {
  if (handle.io_capable) return fremovexattr(handle.fd, attribute);
  long result = syscall(removexattrat_call, handle.fd, "", AT_EMPTY_PATH, attribute);
  if (refused_path_handle(result)) errno = EACCES;
  return result == 0 ? 0 : -1;
}

ssize_t get_entry_value(const EntryHandle& handle, const char* attribute, void* value, size_t size) {
  if (handle.io_capable) return fgetxattr(handle.fd, attribute, value, size);
  XattrArgs args{reinterpret_cast<uintptr_t>(value), static_cast<uint32_t>(size), 0};
  long result = syscall(getxattrat_call, handle.fd, "", AT_EMPTY_PATH, attribute, &args, sizeof args);
  if (refused_path_handle(result)) errno = EACCES;
  return result;
}

int check_write_access(const EntryHandle& handle) {
  return syscall(SYS_faccessat2, handle.fd, "", W_OK, AT_EMPTY_PATH | AT_EACCESS) == 0 ? 0 : -1;
}

ssize_t get_value_at(int directory_fd, const char* name, const char* attribute, void* value, size_t size) {
  if (xattrat_available()) {
    XattrArgs args{reinterpret_cast<uintptr_t>(value), static_cast<uint32_t>(size), 0};
    long result = syscall(getxattrat_call, directory_fd, name, AT_SYMLINK_NOFOLLOW, attribute, &args, sizeof args);
    if (xattrat_result_stands(result)) return result;
  }
  // The directory's own magic link, then one name looked up in it without
  // following a link: no other component of a path is walked.
  char path[4096];
  char directory_path[32];
  make_proc_path(directory_fd, directory_path, sizeof directory_path);
  int length = std::snprintf(path, sizeof path, "%s/%s", directory_path, name);
  if (length < 0 || static_cast<size_t>(length) >= sizeof path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  if (proc_fd_available()) return lgetxattr(path, attribute, value, size);
  int fd = openat(directory_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  ssize_t got = fgetxattr(fd, attribute, value, size);
  int error = errno;
  close(fd);
  errno = error;
  return got;
}

// The least work the host allows for what redat does to each file of one
// directory, with nothing else around it: no names, no output, no checks.
//
//   floor list      read the directory; status and user.DOSATTRIB of each file
//   floor stamp     the same, then open, check it is the file found, set the
//                   modification time, close
//   floor readonly  the same as list, then a handle on the file checked to
//                   be the one found, user.DOSATTRIB and the mode written
//                   through it
//
// These are the calls of a change that reaches nothing but the entry found:
// every file is opened relative to its directory without following a link,
// and checked by device and inode before anything is written.
// It runs in the current directory and is the reference for how near redat
// comes to the host's own cost per file; it is no tool for users.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <sys/syscall.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr long getxattrat_call = 464;
constexpr long fchmodat2_call = 452;

struct XattrArgs {
  uint64_t value;
  uint32_t size;
  uint32_t flags;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: floor list|stamp|readonly\n");
    return 2;
  }
  bool stamp = std::strcmp(argv[1], "stamp") == 0;
  bool read_only = std::strcmp(argv[1], "readonly") == 0;
  DIR* directory = opendir(".");
  if (directory == nullptr) return 1;
  int directory_fd = dirfd(directory);
  tm moment{};
  moment.tm_year = 98;
  moment.tm_mon = 5;
  moment.tm_mday = 1;
  moment.tm_hour = 12;
  moment.tm_isdst = -1;
  const timespec times[2] = {{0, UTIME_OMIT}, {mktime(&moment), 0}};
  unsigned long files = 0;
  while (const dirent* entry = readdir(directory)) {
    if (entry->d_type != DT_REG) continue;
    struct stat status;
    if (fstatat(directory_fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    char value[256];
    XattrArgs read_args{reinterpret_cast<uintptr_t>(value), sizeof value, 0};
    syscall(getxattrat_call, directory_fd, entry->d_name, AT_SYMLINK_NOFOLLOW, "user.DOSATTRIB", &read_args,
            sizeof read_args);
    if (stamp) {
      int fd = openat(directory_fd, entry->d_name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) continue;
      struct stat opened;
      if (fstatat(fd, "", &opened, AT_EMPTY_PATH) == 0 && opened.st_ino == status.st_ino) futimens(fd, times);
      close(fd);
    } else if (read_only) {
      int fd = openat(directory_fd, entry->d_name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) continue;
      struct stat opened;
      if (fstatat(fd, "", &opened, AT_EMPTY_PATH) == 0 && opened.st_ino == status.st_ino) {
        char proc_path[32];
        std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
        setxattr(proc_path, "user.DOSATTRIB", "0x1", 4, 0);
        syscall(fchmodat2_call, fd, "", status.st_mode & 07555, AT_EMPTY_PATH);
      }
      close(fd);
    }
    ++files;
  }
  closedir(directory);
  std::printf("%lu files\n", files);
  return 0;
}

// The least work the host allows for what redat does to each file of one
// directory, with nothing else around it: no names, no output, no checks.
//
//   floor list          read the directory; status and user.DOSATTRIB of
//                       each file by its name
//   floor stamp         the same read through a handle on each file instead
//                       (opened for reading, never through a link, never
//                       waiting), then the modification time set through it
//                       and the handle closed: the handle is the file found,
//                       so no second lookup and no identity check
//   floor stamp-by-name status and user.DOSATTRIB by name, then a handle on
//                       the file, its status to check it is the one found,
//                       the modification time set, close (six calls)
//   floor readonly      as stamp, with user.DOSATTRIB and the mode written
//                       through the handle instead of the time
//   ... tree            the same in every directory below, as /S walks them:
//                       each subdirectory looked at by name (status,
//                       user.DOSATTRIB), opened from its parent's handle,
//                       its status read to check it, then read
//
// These are the calls of a change that reaches nothing but the entry found:
// every file is opened relative to its directory without following a link.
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
#include <string>
#include <vector>

namespace {

constexpr long getxattrat_call = 464;
constexpr long fchmodat2_call = 452;

struct XattrArgs {
  uint64_t value;
  uint32_t size;
  uint32_t flags;
};

enum class Work { list, stamp, stamp_by_name, read_only };

struct Walk {
  Work work;
  timespec times[2];
  unsigned long files = 0;
};

// The files of the directory open at `directory_fd`; with `tree`, then its
// subdirectories, each looked at (status, user.DOSATTRIB) and opened from
// this handle.
void visit(Walk& walk, int directory_fd, bool tree) {
  struct statx own;
  if (syscall(SYS_statx, directory_fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &own) != 0) return;
  // The names first, as redat reads a directory whole before it works in it.
  alignas(dirent64) char block[32768];
  std::string names;
  std::vector<unsigned char> kinds;
  for (;;) {
    ssize_t length = getdents64(directory_fd, block, sizeof block);
    if (length <= 0) break;
    for (ssize_t at = 0; at < length;) {
      const auto* entry = reinterpret_cast<const dirent64*>(block + at);
      at += entry->d_reclen;
      if (entry->d_type != DT_REG && entry->d_type != DT_DIR) continue;
      if (entry->d_name[0] == '.' && (entry->d_name[1] == 0 || (entry->d_name[1] == '.' && entry->d_name[2] == 0))) continue;
      names.append(entry->d_name);
      names.push_back('\0');
      kinds.push_back(entry->d_type);
    }
  }
  for (int pass = 0; pass < (tree ? 2 : 1); ++pass) {
    const char* name = names.data();
    for (size_t i = 0; i < kinds.size(); name += std::strlen(name) + 1, ++i) {
      bool is_directory = kinds[i] == DT_DIR;
      if (is_directory != (pass == 1)) continue;
      char value[256];
      XattrArgs read_args{reinterpret_cast<uintptr_t>(value), sizeof value, 0};
      struct statx status;
      if (is_directory || walk.work == Work::list || walk.work == Work::stamp_by_name) {
        if (syscall(SYS_statx, directory_fd, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &status) != 0) continue;
        syscall(getxattrat_call, directory_fd, name, AT_SYMLINK_NOFOLLOW, "user.DOSATTRIB", &read_args,
                sizeof read_args);
      }
      if (is_directory) {
        int fd = openat(directory_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        visit(walk, fd, tree);
        close(fd);
        continue;
      }
      if (walk.work == Work::list) {
        ++walk.files;
        continue;
      }
      int fd = openat(directory_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) continue;
      struct statx opened;
      bool found = syscall(SYS_statx, fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &opened) == 0;
      if (walk.work == Work::stamp_by_name) {
        if (found && opened.stx_ino == status.stx_ino) futimens(fd, walk.times);
      } else {
        fgetxattr(fd, "user.DOSATTRIB", value, sizeof value);
        if (walk.work == Work::stamp) {
          futimens(fd, walk.times);
        } else {
          fsetxattr(fd, "user.DOSATTRIB", "0x1", 4, 0);
          fchmod(fd, opened.stx_mode & 07555);
        }
      }
      close(fd);
      ++walk.files;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "tree") != 0)) {
    std::fprintf(stderr, "usage: floor list|stamp|stamp-by-name|readonly [tree]\n");
    return 2;
  }
  Walk walk{};
  walk.work = std::strcmp(argv[1], "stamp") == 0           ? Work::stamp
              : std::strcmp(argv[1], "stamp-by-name") == 0 ? Work::stamp_by_name
              : std::strcmp(argv[1], "readonly") == 0      ? Work::read_only
                                                           : Work::list;
  tm moment{};
  moment.tm_year = 98;
  moment.tm_mon = 5;
  moment.tm_mday = 1;
  moment.tm_hour = 12;
  moment.tm_isdst = -1;
  walk.times[0] = {0, UTIME_OMIT};
  walk.times[1] = {mktime(&moment), 0};
  int directory_fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory_fd < 0) return 1;
  visit(walk, directory_fd, argc == 3);
  close(directory_fd);
  std::printf("%lu files\n", walk.files);
  return 0;
}

// The least work the host allows for what redat does to each file of one
// directory, with nothing else around it: no names, no output, no checks.
//
//   floor list      read the directory; status and user.DOSATTRIB of each file
//   floor stamp     the same, then a handle on the file (opened for reading,
//                   as redat's is on a kernel whose value calls refuse a
//                   handle that opens nothing), its status to check it is
//                   the file found, the modification time set, close
//   floor stamp-path the same through a handle that opens nothing (O_PATH)
//   floor readonly  the same as list, then a handle on the file checked to
//                   be the one found, user.DOSATTRIB and the mode written
//                   through it
//   ... tree        the same in every directory below, as /S walks them:
//                   each subdirectory looked at (status, user.DOSATTRIB) and
//                   opened from its parent's handle, then checked and read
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

enum class Work { list, stamp, stamp_path, read_only };

struct Walk {
  Work work;
  timespec times[2];
  unsigned long files = 0;
};

// The files of the directory open at `directory_fd`; with `tree`, then its
// subdirectories, each looked at (status, user.DOSATTRIB) and opened from
// this handle.
void visit(Walk& walk, int directory_fd, bool tree) {
  struct stat own;
  if (fstatat(directory_fd, "", &own, AT_EMPTY_PATH) != 0) return;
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
      struct stat status;
      if (fstatat(directory_fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
      char value[256];
      XattrArgs read_args{reinterpret_cast<uintptr_t>(value), sizeof value, 0};
      syscall(getxattrat_call, directory_fd, name, AT_SYMLINK_NOFOLLOW, "user.DOSATTRIB", &read_args,
              sizeof read_args);
      if (is_directory) {
        int fd = openat(directory_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        visit(walk, fd, tree);
        close(fd);
        continue;
      }
      if (walk.work == Work::stamp || walk.work == Work::stamp_path) {
        bool path = walk.work == Work::stamp_path;
        int flags = path ? O_PATH | O_NOFOLLOW | O_CLOEXEC : O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        int fd = openat(directory_fd, name, flags);
        if (fd < 0) continue;
        struct statx opened;
        if (syscall(SYS_statx, fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &opened) == 0 &&
            opened.stx_ino == status.st_ino) {
          if (path) {
            utimensat(fd, "", walk.times, AT_EMPTY_PATH);
          } else {
            futimens(fd, walk.times);
          }
        }
        close(fd);
      } else if (walk.work == Work::read_only) {
        int fd = openat(directory_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened;
        if (fstatat(fd, "", &opened, AT_EMPTY_PATH) == 0 && opened.st_ino == status.st_ino) {
          fsetxattr(fd, "user.DOSATTRIB", "0x1", 4, 0);
          fchmod(fd, status.st_mode & 07555);
        }
        close(fd);
      }
      ++walk.files;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "tree") != 0)) {
    std::fprintf(stderr, "usage: floor list|stamp|stamp-path|readonly [tree]\n");
    return 2;
  }
  Walk walk{};
  walk.work = std::strcmp(argv[1], "stamp") == 0        ? Work::stamp
              : std::strcmp(argv[1], "stamp-path") == 0 ? Work::stamp_path
              : std::strcmp(argv[1], "readonly") == 0   ? Work::read_only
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

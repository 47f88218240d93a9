#include "dos/fat/fat_image_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

namespace {

// The images that were written, for the sync at the end of the run and on
// the signal path; filled before the write that needs it.
constexpr int max_written_images = 26;
int written_images[max_written_images];
volatile sig_atomic_t written_image_count = 0;

bool read_small_file(const std::string& path, std::string* text) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[4096];
  ssize_t length;
  do {
    length = ::read(fd, buffer, sizeof buffer - 1);
  } while (length < 0 && errno == EINTR);
  ::close(fd);
  if (length <= 0) return false;
  text->assign(buffer, static_cast<size_t>(length));
  while (!text->empty() && text->back() == '\n') text->pop_back();
  return true;
}

}  // namespace

bool fat_image_is_loop_backing(dev_t device, ino_t inode) {
  DIR* block = opendir("/sys/block");
  if (block == nullptr) return false;
  bool found = false;
  while (dirent* entry = readdir(block)) {
    if (std::strncmp(entry->d_name, "loop", 4) != 0) continue;
    std::string backing;
    if (!read_small_file(std::string("/sys/block/") + entry->d_name + "/loop/backing_file", &backing)) continue;
    struct stat status;
    if (stat(backing.c_str(), &status) == 0 && status.st_dev == device && status.st_ino == inode) {
      found = true;
      break;
    }
  }
  closedir(block);
  return found;
}

std::unique_ptr<FatImageFile> FatImageFile::open(const std::string& path, bool write_protected, int* host_errno) {
  int fd = -1;
  bool writable = false;
  if (!write_protected) {
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
      writable = true;
    } else if (errno != EACCES && errno != EPERM && errno != EROFS && errno != ETXTBSY) {
      *host_errno = errno;
      return nullptr;
    }
  }
  if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    *host_errno = errno;
    return nullptr;
  }
  struct stat status;
  int error = fstat(fd, &status) != 0 ? errno : S_ISREG(status.st_mode) ? 0 : ENODEV;
  if (error != 0) {
    *host_errno = error;
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<FatImageFile>(new FatImageFile(fd, static_cast<uint64_t>(status.st_size), writable));
}

FatImageFile::~FatImageFile() {
  // A registered descriptor stays open for the sync at the end of the run.
  if (!registered_) ::close(fd_);
}

DosError FatImageFile::read(uint64_t offset, uint8_t* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t length = pread(fd_, buffer + done, count - done, static_cast<off_t>(offset + done));
    if (length < 0 && errno == EINTR) continue;
    if (length < 0) return dos_error::read_fault;
    if (length == 0) return dos_error::sector_not_found;  // the file was cut short meanwhile
    done += static_cast<size_t>(length);
  }
  return dos_error::none;
}

DosError FatImageFile::write(uint64_t offset, const uint8_t* buffer, size_t count) {
  if (!writable_) return dos_error::write_protected;
  if (!registered_ && written_image_count < max_written_images) {
    written_images[written_image_count] = fd_;
    written_image_count = written_image_count + 1;
    registered_ = true;
  }
  size_t done = 0;
  while (done < count) {
    ssize_t length = pwrite(fd_, buffer + done, count - done, static_cast<off_t>(offset + done));
    if (length < 0 && errno == EINTR) continue;
    if (length <= 0) return dos_error::write_fault;
    done += static_cast<size_t>(length);
  }
  return dos_error::none;
}

DosError FatImageFile::write_refusal() {
  if (!writable_) return dos_error::write_protected;
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0) return dos_error::sharing_violation;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  if (fcntl(fd_, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) return dos_error::sharing_violation;
  struct stat status;
  if (fstat(fd_, &status) != 0) return dos_error::read_fault;
  if (fat_image_is_loop_backing(status.st_dev, status.st_ino)) return dos_error::sharing_violation;
  return dos_error::none;
}

void fat_sync_written_images() {
  int count = written_image_count;
  for (int i = 0; i < count; ++i) fdatasync(written_images[i]);
}

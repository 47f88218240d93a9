#include "dos/fat/fat_image_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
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

// The images mapped into memory, for the handler of bus errors: an access
// to a page that the file no longer holds (it was cut short) or that cannot
// be read or written (an I/O error, a full disk) raises SIGBUS.  The handler
// puts zero pages in place of the whole mapping, so that the access goes
// on, and marks the mapping failed; the access that met it sees that.
struct Mapping {
  uint8_t* volatile base;
  volatile size_t length;
  volatile sig_atomic_t failed;
};
constexpr int max_mappings = 26;
Mapping mappings[max_mappings];
struct sigaction bus_action_before;
bool bus_handler_installed = false;

void on_bus_error(int, siginfo_t* info, void*) {
  auto* address = static_cast<uint8_t*>(info->si_addr);
  for (Mapping& mapping : mappings) {
    uint8_t* base = mapping.base;
    if (base == nullptr || address < base || address >= base + mapping.length) continue;
    if (mmap(base, mapping.length, PROT_READ | PROT_WRITE, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) ==
        MAP_FAILED) {
      break;
    }
    mapping.failed = 1;
    return;
  }
  // No image's: the signal goes as it would have; the access faults again.
  sigaction(SIGBUS, &bus_action_before, nullptr);
}

bool install_bus_handler() {
  if (bus_handler_installed) return true;
  struct sigaction action {};
  action.sa_sigaction = on_bus_error;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGBUS, &action, &bus_action_before) != 0) return false;
  bus_handler_installed = true;
  return true;
}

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

std::unique_ptr<FatImageFile> FatImageFile::open(const std::string& path, bool write_protected, int* host_errno,
                                                bool map) {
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
  std::unique_ptr<FatImageFile> image(new FatImageFile(fd, static_cast<uint64_t>(status.st_size), writable));
  if (map) image->map_image();
  return image;
}

void FatImageFile::map_image() {
  if (size_ == 0 || size_ > SIZE_MAX || !install_bus_handler()) return;
  int slot = 0;
  while (slot < max_mappings && mappings[slot].base != nullptr) ++slot;
  if (slot == max_mappings) return;
  void* base = mmap(nullptr, static_cast<size_t>(size_), writable_ ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED,
                    fd_, 0);
  if (base == MAP_FAILED) return;
  base_ = static_cast<uint8_t*>(base);
  mappings[slot].length = static_cast<size_t>(size_);
  mappings[slot].failed = 0;
  mappings[slot].base = base_;
  mapping_slot_ = slot;
}

bool FatImageFile::mapping_failed() {
  if (mappings[mapping_slot_].failed == 0) return false;
  mappings[mapping_slot_].base = nullptr;
  munmap(base_, static_cast<size_t>(size_));
  base_ = nullptr;
  mapping_slot_ = -1;
  return true;
}

bool FatImageFile::mapped() const { return base_ != nullptr; }

FatImageFile::~FatImageFile() {
  if (base_ != nullptr) {
    mappings[mapping_slot_].base = nullptr;
    munmap(base_, static_cast<size_t>(size_));
  }
  // A registered descriptor stays open for the sync at the end of the run.
  if (!registered_) ::close(fd_);
}

DosError FatImageFile::read(uint64_t offset, uint8_t* buffer, size_t count) {
  if (base_ != nullptr && offset <= size_ && count <= size_ - offset) {
    std::memcpy(buffer, base_ + offset, count);
    if (!mapping_failed()) return dos_error::none;
    // What the file holds now tells the error.
  }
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
  if (base_ != nullptr && offset <= size_ && count <= size_ - offset) {
    std::memcpy(base_ + offset, buffer, count);
    // Bytes written to a page that failed went nowhere.
    return mapping_failed() ? dos_error::write_fault : dos_error::none;
  }
  // A file cut short is not lengthened by a write past its end.
  struct stat status;
  if (fstat(fd_, &status) != 0) return dos_error::write_fault;
  if (offset > static_cast<uint64_t>(status.st_size) || count > static_cast<uint64_t>(status.st_size) - offset) {
    return dos_error::sector_not_found;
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

// A disk image file on a POSIX host.
//
// Nothing is written to an image that another program may be writing or
// caching: one that another REDAT holds with flock(2), one that a program
// such as QEMU holds with an open file description lock, or one that a loop
// device serves (a mounted volume keeps its sectors in the kernel's cache
// and would undo a change or lose it).  Those are looked at once, before the
// first write.
#pragma once

#include <memory>
#include <string>

#include "dos/fat/fat_image.h"

class FatImageFile final : public FatImage {
 public:
  // Opens the image for reading and writing, or only for reading when
  // `write_protected` or when the file may not be written.  Null with
  // `*host_errno` set when the file cannot be opened or is no regular file.
  static std::unique_ptr<FatImageFile> open(const std::string& path, bool write_protected, int* host_errno);
  ~FatImageFile() override;

  uint64_t size() const override { return size_; }
  DosError read(uint64_t offset, uint8_t* buffer, size_t count) override;
  DosError write(uint64_t offset, const uint8_t* buffer, size_t count) override;
  DosError write_refusal() override;

 private:
  FatImageFile(int fd, uint64_t size, bool writable) : fd_(fd), size_(size), writable_(writable) {}

  int fd_;
  uint64_t size_;
  bool writable_;
  bool registered_ = false;
};

// Puts what was written to every image on disk (fdatasync).  Safe in a
// signal handler.
void fat_sync_written_images();

// True when a loop device is backed by the file with this device and inode.
bool fat_image_is_loop_backing(dev_t device, ino_t inode);

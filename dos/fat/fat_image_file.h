// A disk image file on a POSIX host.
//
// Nothing is written to an image that another program may be writing or
// caching: one that another REDAT holds with flock(2), one that a program
// such as QEMU holds with an open file description lock, or one that a loop
// device serves (a mounted volume keeps its sectors in the kernel's cache
// and would undo a change or lose it).  Those are looked at once, before the
// first write.
//
// The image is mapped into memory where the host allows it (shared, so
// that what is read is what the image holds at that moment, and what is
// written is in the image at once, as a pwrite would put it there): a read
// or a write costs no system call.  Should the file be cut short meanwhile,
// or a page fail to be read or written, the access that meets it is an
// error (27 or 29), never a crash, and the image is read and written by
// pread and pwrite from then on; they are used from the start where the
// file cannot be mapped.
#pragma once

#include <memory>
#include <string>

#include "dos/fat/fat_image.h"

class FatImageFile final : public FatImage {
 public:
  // Opens the image for reading and writing, or only for reading when
  // `write_protected` or when the file may not be written.  Null with
  // `*host_errno` set when the file cannot be opened or is no regular file.
  // `map`: false keeps to pread and pwrite.
  static std::unique_ptr<FatImageFile> open(const std::string& path, bool write_protected, int* host_errno,
                                            bool map = true);
  ~FatImageFile() override;

  // Whether reads and writes go through the mapping (no longer, once an
  // access through it failed).
  bool mapped() const;

  uint64_t size() const override { return size_; }
  DosError read(uint64_t offset, uint8_t* buffer, size_t count) override;
  DosError write(uint64_t offset, const uint8_t* buffer, size_t count) override;
  DosError write_refusal() override;

 private:
  FatImageFile(int fd, uint64_t size, bool writable) : fd_(fd), size_(size), writable_(writable) {}
  void map_image();
  // Whether an access through the mapping met a fault since it was made;
  // the mapping is not used again then.
  bool mapping_failed();

  int fd_;
  uint64_t size_;
  bool writable_;
  bool registered_ = false;
  uint8_t* base_ = nullptr;  // the mapping of the first size_ bytes, or null
  int mapping_slot_ = -1;
};

// Puts what was written to every image on disk (fdatasync).  Safe in a
// signal handler.
void fat_sync_written_images();

// True when a loop device is backed by the file with this device and inode.
bool fat_image_is_loop_backing(dev_t device, ino_t inode);

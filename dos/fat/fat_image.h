// The bytes of a disk image, as the FAT drive reads and writes them.  The
// host's image file and the tests' in-memory image sit behind this.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos/dos.h"

namespace fat_error {
// Drive not ready: the image is gone or cannot be read at all.
constexpr DosError not_ready = 21;
}  // namespace fat_error

class FatImage {
 public:
  virtual ~FatImage() = default;

  virtual uint64_t size() const = 0;
  // Whole reads and writes only: a short read or write is an error (30 or 29).
  virtual DosError read(uint64_t offset, uint8_t* buffer, size_t count) = 0;
  virtual DosError write(uint64_t offset, const uint8_t* buffer, size_t count) = 0;
  // Why nothing may be written (19 write-protected, 32 held by someone else),
  // or 0.  Asked before the first write of a run, and answered once.
  virtual DosError write_refusal() = 0;
};

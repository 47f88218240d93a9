// An image held in memory, for the tests and the fuzz targets: its bytes can
// be inspected, and reads, writes and the write permission made to fail.
#pragma once

#include <cstdint>
#include <vector>

#include "dos/fat/fat_image.h"

class MemoryFatImage final : public FatImage {
 public:
  explicit MemoryFatImage(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  uint64_t size() const override { return bytes_.size(); }
  DosError read(uint64_t offset, uint8_t* buffer, size_t count) override;
  DosError write(uint64_t offset, const uint8_t* buffer, size_t count) override;
  DosError write_refusal() override { return refusal; }

  std::vector<uint8_t>& bytes() { return bytes_; }

  DosError refusal = dos_error::none;
  // A read or write that touches the byte at this offset fails.
  uint64_t failing_read_offset = UINT64_MAX;
  uint64_t failing_write_offset = UINT64_MAX;
  uint32_t reads = 0;
  uint32_t writes = 0;

 private:
  std::vector<uint8_t> bytes_;
};

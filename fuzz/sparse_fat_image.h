// A disk image for the FAT drive fuzzer, given as a size and the runs of
// bytes that are not zero, so that a FAT32 volume of tens of megabytes fits
// an input of a few kilobytes.  What is written is kept apart, for the
// checks of what a change may write.
//
// The input, all numbers little-endian:
//   1 byte   the code page, as an index into the eight
//   1 byte   n, the number of names to look up (at most 8)
//   n times  1 byte length, then the name (a path from the root, code page text)
//   4 bytes  the image's size in sectors of 512 bytes (at most 2^19)
//   then runs: 4 bytes offset, 2 bytes length, the bytes, until the input ends
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dos/fat/fat_image.h"

struct SparseInput {
  uint8_t code_page_index = 0;
  std::vector<std::string> names;
  uint64_t size = 0;
  std::map<uint64_t, std::vector<uint8_t>> runs;  // by offset, clipped to the size
};

// False when the input is too short for its header.
bool parse_sparse_input(const uint8_t* data, size_t size, SparseInput* input);

class SparseFatImage final : public FatImage {
 public:
  static constexpr uint32_t block_size = 512;

  explicit SparseFatImage(const SparseInput& input);

  uint64_t size() const override { return size_; }
  DosError read(uint64_t offset, uint8_t* buffer, size_t count) override;
  DosError write(uint64_t offset, const uint8_t* buffer, size_t count) override;
  DosError write_refusal() override { return dos_error::none; }

  // The byte at an offset as the image holds it now.
  uint8_t at(uint64_t offset) const;

  struct Write {
    uint64_t offset;
    std::vector<uint8_t> bytes;
    uint8_t entry_before[32];  // the 32 bytes of the entry the write lies in, before it
  };
  const std::vector<Write>& writes() const { return writes_; }
  uint64_t reads() const { return reads_; }

 private:
  uint64_t size_;
  std::map<uint64_t, std::vector<uint8_t>> blocks_;  // by block number, each block_size bytes
  std::vector<Write> writes_;
  uint64_t reads_ = 0;
};

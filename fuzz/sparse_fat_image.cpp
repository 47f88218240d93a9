/*
 * Turns fuzzer bytes into a size, names and runs, then into a map of 512-byte blocks in which an
 * absent block reads as zeros. Reads and writes outside the size are refused. An accepted write is
 * logged with the old bytes of its entry before the blocks change, so a check can compare both
 * states.
 */
#include "sparse_fat_image.h"

#include <cstring>

namespace {

constexpr size_t max_names = 8;
constexpr uint64_t max_sectors = uint64_t{1} << 19;

// The top byte is widened before its shift, because 24 places could reach the sign bit of an int.
uint32_t le32(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | uint32_t{p[3]} << 24; }

}  // namespace

bool parse_sparse_input(const uint8_t* data, size_t size, SparseInput* input) {
  size_t at = 0;
  if (size < 2) return false;
  input->code_page_index = data[at++];
  size_t names = data[at++] % (max_names + 1);
  for (size_t i = 0; i < names; ++i) {
    if (at >= size) return false;
    size_t length = data[at++];
    if (size - at < length) return false;
    input->names.emplace_back(reinterpret_cast<const char*>(data + at), length);
    at += length;
  }
  if (size - at < 4) return false;
  // The remainder plus one gives 1 to 2^19 sectors, so the image is not empty.
  uint64_t sectors = le32(data + at) % max_sectors + 1;
  at += 4;
  input->size = sectors * SparseFatImage::block_size;
  while (size - at >= 6) {
    uint64_t offset = le32(data + at);
    size_t length = static_cast<size_t>(data[at + 4] | data[at + 5] << 8);
    at += 6;
    if (length > size - at) length = size - at;
    // A run that starts past the end is dropped, but its bytes are still passed over so that the
    // next header is read from the right place.
    if (offset < input->size) {
      size_t kept = offset + length > input->size ? static_cast<size_t>(input->size - offset) : length;
      input->runs[offset].assign(data + at, data + at + kept);
    }
    at += length;
  }
  return true;
}

SparseFatImage::SparseFatImage(const SparseInput& input) : size_(input.size) {
  // Runs come in order of offset, not of input. Where two overlap, the one with the higher offset
  // wins.
  for (const auto& [offset, bytes] : input.runs) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      std::vector<uint8_t>& block = blocks_[(offset + i) / block_size];
      if (block.empty()) block.assign(block_size, 0);
      block[(offset + i) % block_size] = bytes[i];
    }
  }
}

uint8_t SparseFatImage::at(uint64_t offset) const {
  auto it = blocks_.find(offset / block_size);
  return it == blocks_.end() ? 0 : it->second[offset % block_size];
}

DosError SparseFatImage::read(uint64_t offset, uint8_t* buffer, size_t count) {
  ++reads_;
  if (offset > size_ || count > size_ - offset) return dos_error::read_fault;
  for (size_t done = 0; done < count;) {
    uint64_t block = (offset + done) / block_size;
    size_t in_block = static_cast<size_t>((offset + done) % block_size);
    // Stops at the block's end: 4 bytes from offset 510 are taken as 2 and 2.
    size_t length = block_size - in_block < count - done ? block_size - in_block : count - done;
    auto it = blocks_.find(block);
    if (it == blocks_.end()) {
      std::memset(buffer + done, 0, length);
    } else {
      std::memcpy(buffer + done, it->second.data() + in_block, length);
    }
    done += length;
  }
  return dos_error::none;
}

DosError SparseFatImage::write(uint64_t offset, const uint8_t* buffer, size_t count) {
  if (offset > size_ || count > size_ - offset) return dos_error::write_fault;
  Write write{offset, std::vector<uint8_t>(buffer, buffer + count), {}};
  // Rounds down to a multiple of 32, so a write at 70 keeps bytes 64 to 95. They must be copied
  // before the loop below changes them.
  uint64_t entry = offset & ~uint64_t{31};
  for (uint32_t i = 0; i < 32; ++i) write.entry_before[i] = entry + i < size_ ? at(entry + i) : 0;
  writes_.push_back(std::move(write));
  for (size_t i = 0; i < count; ++i) {
    std::vector<uint8_t>& block = blocks_[(offset + i) / block_size];
    if (block.empty()) block.assign(block_size, 0);
    block[(offset + i) % block_size] = buffer[i];
  }
  return dos_error::none;
}

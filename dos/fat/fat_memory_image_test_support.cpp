/*
 * Reads and writes are bounds-checked copies out of and into one byte vector, with a counter and a
 * failing byte offset for each direction; a refused call copies nothing but is still counted.
 */
#include <cstring>

#include "dos/fat/fat_memory_image_test_support.h"

namespace {

// The difference is compared with the count because offset + count could wrap; a count of 0
// touches nothing.
bool touches(uint64_t offset, size_t count, uint64_t byte) { return byte >= offset && byte - offset < count; }

}  // namespace

DosError MemoryFatImage::read(uint64_t offset, uint8_t* buffer, size_t count) {
  ++reads;
  if (touches(offset, count, failing_read_offset)) return dos_error::read_fault;
  if (offset > bytes_.size() || count > bytes_.size() - offset) return dos_error::read_fault;
  std::memcpy(buffer, bytes_.data() + offset, count);
  return dos_error::none;
}

DosError MemoryFatImage::write(uint64_t offset, const uint8_t* buffer, size_t count) {
  ++writes;
  if (touches(offset, count, failing_write_offset)) return dos_error::write_fault;
  if (offset > bytes_.size() || count > bytes_.size() - offset) return dos_error::write_fault;
  std::memcpy(bytes_.data() + offset, buffer, count);
  return dos_error::none;
}

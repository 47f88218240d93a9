// The DOS services that every host provides alike: the version it reports
// and the program's memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>

#include "dos/dos.h"
#include "dos/flat_block.h"

namespace {

// The program asks for two blocks once its switches are known: the
// subdirectory queue and the file list buffer.  A host has memory enough for
// both, and for the queue to grow as wide trees need; it gives out no third,
// as the program's memory map has room for two.
constexpr size_t paragraph_bytes = 16;
constexpr size_t blocks_given_at_most = 2;
size_t blocks_given = 0;

}  // namespace

uint16_t dos_get_version() { return 0x070A; }

// A DOS loader puts the stack at the top of the program's 64 KB segment.
uint16_t dos_initial_stack_top() { return 0xFFFE; }

DosError dos_resize_memory(uint16_t /*paragraphs*/) { return dos_error::none; }

DosError dos_allocate_memory(uint16_t paragraphs, DosBlock* block) {
  if (blocks_given == blocks_given_at_most) return dos_error::not_enough_memory;
  void* memory = std::malloc(std::max<size_t>(size_t{paragraphs} * paragraph_bytes, 1));
  if (memory == nullptr) return dos_error::not_enough_memory;
  ++blocks_given;
  *block = flat_block(memory);
  return dos_error::none;
}

DosError dos_resize_block(DosBlock* block, uint32_t paragraphs) {
  void* memory = std::realloc(flat_memory(*block), std::max<size_t>(size_t{paragraphs} * paragraph_bytes, 1));
  if (memory == nullptr) return dos_error::not_enough_memory;
  *block = flat_block(memory);
  return dos_error::none;
}

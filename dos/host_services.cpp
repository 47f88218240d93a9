// The DOS services that every host provides alike: the version it reports
// and the program's memory.
#include <cstddef>
#include <cstdint>

#include "dos/dos.h"

namespace {

// The two blocks the program asks for once its switches are known: the
// subdirectory queue (4,096 paragraphs) and the file list buffer (256).  They
// are fixed, as the program's own memory map is; a request is served from
// the smallest free block that holds it.
constexpr size_t paragraph_bytes = 16;
alignas(16) uint8_t tree_block[4096 * paragraph_bytes];
alignas(16) uint8_t list_block[256 * paragraph_bytes];

struct StaticBlock {
  uint8_t* memory;
  size_t size;
  bool given;
};
StaticBlock static_blocks[] = {
    {list_block, sizeof list_block, false},
    {tree_block, sizeof tree_block, false},
};

}  // namespace

uint16_t dos_get_version() { return 0x070A; }

// A DOS loader puts the stack at the top of the program's 64 KB segment.
uint16_t dos_initial_stack_top() { return 0xFFFE; }

DosError dos_resize_memory(uint16_t /*paragraphs*/) { return dos_error::none; }

DosError dos_allocate_memory(uint16_t paragraphs, uint8_t** block) {
  size_t wanted = size_t{paragraphs} * paragraph_bytes;
  for (StaticBlock& candidate : static_blocks) {
    if (!candidate.given && candidate.size >= wanted) {
      candidate.given = true;
      *block = candidate.memory;
      return dos_error::none;
    }
  }
  return dos_error::not_enough_memory;
}

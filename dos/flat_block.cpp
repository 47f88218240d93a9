// The block calls of dos.h where a block is plain memory.
#include <cstring>

#include "dos/dos.h"
#include "dos/flat_block.h"

// The offset is not checked here or in the calls below; the caller keeps it inside the block.
uint8_t block_byte(DosBlock block, uint32_t offset) { return flat_memory(block)[offset]; }

void block_set_byte(DosBlock block, uint32_t offset, uint8_t value) { flat_memory(block)[offset] = value; }

void block_copy_in(DosBlock block, uint32_t offset, const void* from, uint32_t count) {
  std::memcpy(flat_memory(block) + offset, from, count);
}

void block_copy_out(DosBlock block, uint32_t offset, void* to, uint32_t count) {
  std::memcpy(to, flat_memory(block) + offset, count);
}

// Source and target may overlap, as when 10 bytes move from offset 0 to 2; the memcpy calls above
// do not allow that.
void block_move(DosBlock block, uint32_t to_offset, uint32_t from_offset, uint32_t count) {
  std::memmove(flat_memory(block) + to_offset, flat_memory(block) + from_offset, count);
}

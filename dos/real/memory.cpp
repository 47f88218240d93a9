// The program's memory on DOS: its own block, the blocks it allocates, and
// their bytes.
//
// A block from Allocate Memory is a segment of its own, which no near pointer
// of the program reaches.  Its bytes are reached through FS (reading) or ES
// (the destination of a string copy), loaded for each access, with 16-bit
// offsets: no access reaches past the segment's 64 KB.  ES and DS are put back
// at once, from SS, which always holds the program's segment: the compiler's
// code relies on all three being the same.
#include <cstdint>

#include "dos/dos.h"
#include "dos/real/real_calls.h"

extern "C" {
// From the linker script: the paragraphs from the program prefix to the top
// of the stack.
extern const char image_paragraphs[];
}

namespace {

constexpr uint32_t segment_paragraphs = 0x1000;

uint16_t segment_of(DosBlock block) { return static_cast<uint16_t>(block.reference); }

}  // namespace

// The program keeps at least its own image: asked for less, DOS would hand
// out the code and stack the program runs in.
DosError dos_resize_memory(uint16_t paragraphs) {
  uint16_t image = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(image_paragraphs));
  Registers r;
  r.ax = 0x4A00;
  r.bx = paragraphs > image ? paragraphs : image;
  return dos_result(r);  // ES is the program prefix, the program's block
}

DosError dos_allocate_memory(uint16_t paragraphs, DosBlock* block) {
  Registers r;
  r.ax = 0x4800;
  r.bx = paragraphs;
  if (dos_call(r)) return r.ax;
  *block = DosBlock{r.ax};
  return dos_error::none;
}

// DOS resizes a block in place, so the reference stays what it was.
DosError dos_resize_block(DosBlock* block, uint32_t paragraphs) {
  if (paragraphs > segment_paragraphs) return dos_error::not_enough_memory;
  Registers r;
  r.ax = 0x4A00;
  r.bx = static_cast<uint16_t>(paragraphs);
  uint16_t segment = segment_of(*block);
  bool carry;
  asm volatile(
      "movw %[segment], %%es\n\t"
      "int $0x21\n\t"
      "pushl %%ss\n\t"
      "popl %%es"
      : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di), "=@ccc"(carry)
      : [segment] "m"(segment)
      : "memory");
  return carry ? r.ax : dos_error::none;
}

uint8_t block_byte(DosBlock block, uint32_t offset) {
  uint8_t value;
  asm volatile(
      "movw %[segment], %%fs\n\t"
      "movb %%fs:(%[offset]), %[value]"
      : [value] "=q"(value)
      : [segment] "r"(segment_of(block)), [offset] "b"(static_cast<uint16_t>(offset))
      : "memory");
  return value;
}

void block_set_byte(DosBlock block, uint32_t offset, uint8_t value) {
  asm volatile(
      "movw %[segment], %%fs\n\t"
      "movb %[value], %%fs:(%[offset])"
      :
      : [segment] "r"(segment_of(block)), [offset] "b"(static_cast<uint16_t>(offset)), [value] "q"(value)
      : "memory");
}

void block_copy_in(DosBlock block, uint32_t offset, const void* from, uint32_t count) {
  uint16_t di = static_cast<uint16_t>(offset);
  uint16_t si = near_offset(from);
  uint16_t cx = static_cast<uint16_t>(count);
  if (cx == 0) return;
  asm volatile(
      "movw %[segment], %%es\n\t"
      "rep movsb (%%si), %%es:(%%di)\n\t"
      "pushl %%ss\n\t"
      "popl %%es"
      : "+D"(di), "+S"(si), "+c"(cx)
      : [segment] "r"(segment_of(block))
      : "memory");
}

void block_copy_out(DosBlock block, uint32_t offset, void* to, uint32_t count) {
  uint16_t di = near_offset(to);
  uint16_t si = static_cast<uint16_t>(offset);
  uint16_t cx = static_cast<uint16_t>(count);
  if (cx == 0) return;
  asm volatile(
      "movw %[segment], %%fs\n\t"
      "rep movsb %%fs:(%%si), %%es:(%%di)"
      : "+D"(di), "+S"(si), "+c"(cx)
      : [segment] "r"(segment_of(block))
      : "memory");
}

void block_move(DosBlock block, uint32_t to_offset, uint32_t from_offset, uint32_t count) {
  uint16_t cx = static_cast<uint16_t>(count);
  if (cx == 0 || to_offset == from_offset) return;
  uint16_t di = static_cast<uint16_t>(to_offset);
  uint16_t si = static_cast<uint16_t>(from_offset);
  bool backward = to_offset > from_offset;
  if (backward) {
    di = static_cast<uint16_t>(di + cx - 1);
    si = static_cast<uint16_t>(si + cx - 1);
  }
  asm volatile(
      "movw %[segment], %%fs\n\t"
      "movw %[segment], %%es\n\t"
      "testb %[backward], %[backward]\n\t"
      "jz 1f\n\t"
      "std\n"
      "1:\n\t"
      "rep movsb %%fs:(%%si), %%es:(%%di)\n\t"
      "cld\n\t"
      "pushl %%ss\n\t"
      "popl %%es"
      : "+D"(di), "+S"(si), "+c"(cx)
      : [segment] "r"(segment_of(block)), [backward] "q"(backward)
      : "memory");
}

// Read File into a block: DOS writes to DS:DX, so DS is the block for the call.
DosError dos_read_file(DosHandle handle, DosBlock buffer, uint16_t count, uint16_t* bytes_read) {
  Registers r;
  r.ax = 0x3F00;
  r.bx = handle;
  r.cx = count;
  r.dx = 0;
  uint16_t segment = segment_of(buffer);
  bool carry;
  asm volatile(
      "movw %[segment], %%ds\n\t"
      "int $0x21\n\t"
      "pushl %%ss\n\t"
      "popl %%ds"
      : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di), "=@ccc"(carry)
      : [segment] "m"(segment)
      : "memory");
  if (carry) return r.ax;
  *bytes_read = r.ax;
  return dos_error::none;
}

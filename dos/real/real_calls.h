// The interrupt calls of DOS itself.
//
// Each call goes through one of these helpers, which hand the interrupt every
// general register and take every one back: DOS and the BIOS return values in
// registers that vary by function and by version (30h gives BX:CX on DOS 5,
// 48h gives BX on failure, 2Ah gives AL), so no register is assumed kept that
// the helper does not also declare as written.  The segment registers are
// never changed here: DS, ES and SS all hold the program's one segment for
// the whole run, which the compiler's code relies on.
#pragma once

#include <cstdint>

struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
};

// The near address of the program's data, as DS:DX and DS:SI take it.
inline uint16_t near_offset(const void* pointer) {
  return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}

// INT 21h.  True when DOS reports failure (carry set); AX then holds the
// error code.
inline bool dos_call(Registers& r) {
  bool carry;
  asm volatile("int $0x21"
               : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di), "=@ccc"(carry)
               :
               : "memory");
  return carry;
}

// INT 16h.  True when the zero flag comes back set (01h: no key waiting).
inline bool bios_keyboard_call(Registers& r) {
  bool zero;
  asm volatile("int $0x16"
               : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di), "=@ccz"(zero)
               :
               : "memory");
  return zero;
}

// INT 10h; ES:DI addresses the program's own segment.  Some video BIOSes
// of the era lose BP, so it is kept around the call.
inline void bios_video_call(Registers& r) {
  asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
               : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di)
               :
               : "memory");
}

// The error of a failed call, none for a call that succeeded.
inline uint16_t dos_result(Registers& r) { return dos_call(r) ? r.ax : 0; }

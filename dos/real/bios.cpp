// The keyboard and screen services of the BIOS.
#include <cstdint>

#include "dos/dos.h"
#include "dos/real/real_calls.h"

bool bios_key_waiting() {
  Registers r;
  r.ax = 0x0100;
  return !bios_keyboard_call(r);
}

uint16_t bios_read_key() {
  Registers r;
  r.ax = 0x0000;
  bios_keyboard_call(r);
  return r.ax;
}

uint8_t bios_video_state(uint8_t* state) {
  Registers r;
  r.ax = 0x1B00;
  r.bx = 0;  // implementation type 0
  r.di = near_offset(state);
  bios_video_call(r);
  return static_cast<uint8_t>(r.ax);
}

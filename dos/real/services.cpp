// The DOS services of the program as INT 21h calls.  DOS itself does the work
// that the other machines do in dos/: names, wildcards, drives, the current
// directory, country settings and the console.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dos/dos.h"
#include "dos/real/real_calls.h"

namespace {

// Get Current Directory writes up to 64 bytes.
constexpr size_t dos_directory_size = 64;
// Display String takes the text a piece at a time, each ended by '$'.
constexpr size_t display_piece = 128;

// A call that takes DS:DX.
Registers at_dx(uint16_t ax, const void* data) {
  Registers r;
  r.ax = ax;
  r.dx = near_offset(data);
  return r;
}

}  // namespace

uint16_t dos_get_version() {
  Registers r;
  r.ax = 0x3000;
  dos_call(r);
  uint8_t major = static_cast<uint8_t>(r.ax);
  uint8_t minor = static_cast<uint8_t>(r.ax >> 8);
  return static_cast<uint16_t>(major << 8 | minor);
}

void dos_terminate(uint8_t exit_code) {
  Registers r;
  r.ax = static_cast<uint16_t>(0x4C00 | exit_code);
  dos_call(r);
  __builtin_unreachable();
}

// INT 20h ends the program whose prefix CS holds: a .COM's.
void dos_terminate_old() {
  asm volatile("int $0x20" ::: "memory");
  __builtin_unreachable();
}

DosError dos_get_country_info(CountryInfo* info) {
  Registers r = at_dx(0x3800, info);
  return dos_result(r);
}

void dos_set_disk_transfer_address(FindRecord* record) {
  Registers r = at_dx(0x1A00, record);
  dos_call(r);
}

void dos_get_date(uint16_t* year, uint8_t* month, uint8_t* day) {
  Registers r;
  r.ax = 0x2A00;
  dos_call(r);
  *year = r.cx;
  *month = static_cast<uint8_t>(r.dx >> 8);
  *day = static_cast<uint8_t>(r.dx);
}

void dos_get_time(uint8_t* hour, uint8_t* minute, uint8_t* second, uint8_t* hundredths) {
  Registers r;
  r.ax = 0x2C00;
  dos_call(r);
  *hour = static_cast<uint8_t>(r.cx >> 8);
  *minute = static_cast<uint8_t>(r.cx);
  *second = static_cast<uint8_t>(r.dx >> 8);
  *hundredths = static_cast<uint8_t>(r.dx);
}

uint8_t dos_get_current_drive() {
  Registers r;
  r.ax = 0x1900;
  dos_call(r);
  return static_cast<uint8_t>(r.ax);
}

DosError dos_get_current_directory(uint8_t drive, char* buffer, size_t size) {
  if (size == 0) return dos_error::none;
  char directory[dos_directory_size] = {};
  Registers r;
  r.ax = 0x4700;
  r.dx = drive;
  r.si = near_offset(directory);
  if (DosError error = dos_result(r)) return error;
  // A directory that does not fit fills the buffer whole, so that the
  // caller's length check refuses it.
  size_t i = 0;
  for (; i + 1 < size && i < dos_directory_size && directory[i] != '\0'; ++i) buffer[i] = directory[i];
  buffer[i] = '\0';
  return dos_error::none;
}

DosError dos_find_first(const char* path, uint16_t search_attributes) {
  Registers r = at_dx(0x4E00, path);
  r.cx = search_attributes;
  return dos_result(r);
}

DosError dos_find_next() {
  Registers r;
  r.ax = 0x4F00;
  return dos_result(r);
}

DosError dos_open_file(const char* path, uint8_t mode, DosHandle* handle) {
  Registers r = at_dx(static_cast<uint16_t>(0x3D00 | mode), path);
  if (dos_call(r)) return r.ax;
  *handle = r.ax;
  return dos_error::none;
}

DosError dos_close_file(DosHandle handle) {
  Registers r;
  r.ax = 0x3E00;
  r.bx = handle;
  return dos_result(r);
}

DosError dos_set_attributes(const char* path, uint8_t attributes) {
  Registers r = at_dx(0x4301, path);
  r.cx = attributes;
  return dos_result(r);
}

DosError dos_set_file_date_time(DosHandle handle, DosTime time, DosDate date) {
  Registers r;
  r.ax = 0x5701;
  r.bx = handle;
  r.cx = time;
  r.dx = date;
  return dos_result(r);
}

DosError dos_get_device_info(DosHandle handle, uint16_t* device_word) {
  Registers r;
  r.ax = 0x4400;
  r.bx = handle;
  if (dos_call(r)) return r.ax;
  *device_word = r.dx;
  return dos_error::none;
}

DosError dos_force_duplicate(DosHandle existing, DosHandle duplicate) {
  Registers r;
  r.ax = 0x4600;
  r.bx = existing;
  r.cx = duplicate;
  return dos_result(r);
}

void dos_display_output(char c) {
  Registers r;
  r.ax = 0x0200;
  r.dx = static_cast<uint8_t>(c);
  dos_call(r);
}

// The text goes out in pieces that each end with the '$' Display String
// needs; like Display String itself, it stops at a '$' in the text.
void dos_display_string(std::string_view text) {
  char piece[display_piece + 1];
  size_t at = 0;
  while (at < text.size()) {
    size_t length = 0;
    bool dollar = false;
    while (length < display_piece && at < text.size()) {
      char c = text[at++];
      if (c == '$') {
        dollar = true;
        break;
      }
      piece[length++] = c;
    }
    piece[length] = '$';
    Registers r = at_dx(0x0900, piece);
    dos_call(r);
    if (dollar) return;
  }
}

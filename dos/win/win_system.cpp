// Program start and end, version, memory and clock on Windows.
#include <windows.h>

#include <string>

#include "dos/dos.h"
#include "dos/win/win_command_line.h"
#include "dos/win/win_console.h"
#include "dos/win/win_control.h"
#include "dos/win/win_start.h"

namespace {

std::string command_tail = "\r";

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

void win_start() {
  command_tail = command_text_from_tail(command_line_tail(GetCommandLineW()));
  win_console_start();
  win_install_control_handler();
}

const char* dos_command_tail() { return command_tail.c_str(); }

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

void dos_terminate(uint8_t exit_code) { win_end_run(exit_code); }

void dos_terminate_old() { win_end_run(0); }

void dos_get_date(uint16_t* year, uint8_t* month, uint8_t* day) {
  SYSTEMTIME local;
  GetLocalTime(&local);
  *year = local.wYear;
  *month = static_cast<uint8_t>(local.wMonth);
  *day = static_cast<uint8_t>(local.wDay);
}

void dos_get_time(uint8_t* hour, uint8_t* minute, uint8_t* second, uint8_t* hundredths) {
  SYSTEMTIME local;
  GetLocalTime(&local);
  *hour = static_cast<uint8_t>(local.wHour);
  *minute = static_cast<uint8_t>(local.wMinute);
  *second = static_cast<uint8_t>(local.wSecond);
  *hundredths = static_cast<uint8_t>(local.wMilliseconds / 10);
}

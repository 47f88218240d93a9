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

}  // namespace

void win_start() {
  command_tail = command_text_from_tail(command_line_tail(GetCommandLineW()));
  win_console_start();
  win_install_control_handler();
}

const char* dos_command_tail() { return command_tail.c_str(); }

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

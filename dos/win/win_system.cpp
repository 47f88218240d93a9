// Program start and end, version, memory and clock on Windows.
#include <windows.h>

#include <cstdint>
#include <string>

#include "dos/dos.h"
#include "dos/source_date_epoch.h"
#include "dos/startup_line.h"
#include "dos/win/win_command_line.h"
#include "dos/win/win_console.h"
#include "dos/win/win_signals.h"
#include "dos/win/win_stamps.h"
#include "dos/win/win_start.h"
#include "dos/win/win_codepage.h"

namespace {

// A lone carriage return is an empty tail; dos_command_tail gives it until win_start stores the
// real text.
std::string command_tail = "\r";

// Seconds from 1601-01-01, where FILETIME counts from, to 1970-01-01.
constexpr int64_t seconds_before_1970 = 11'644'473'600;
constexpr int64_t ticks_per_second = 10'000'000;

// Handed to start_clock to turn seconds from 1970 into local time. Second 0 becomes
// 116'444'736'000'000'000 ticks. On failure `reading` is left untouched.
bool windows_local_time_of(int64_t seconds, ClockReading* reading) {
  auto ticks = static_cast<uint64_t>((seconds + seconds_before_1970) * ticks_per_second);
  FILETIME moment;
  moment.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  moment.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  SYSTEMTIME local;
  if (!local_time_of(moment, &local)) return false;
  reading->year = local.wYear;
  reading->month = static_cast<uint8_t>(local.wMonth);
  reading->day = static_cast<uint8_t>(local.wDay);
  reading->hour = static_cast<uint8_t>(local.wHour);
  reading->minute = static_cast<uint8_t>(local.wMinute);
  reading->second = static_cast<uint8_t>(local.wSecond);
  return true;
}

// The variable's value; false when it is not set.
bool environment_value(const wchar_t* name, std::wstring* value) {
  // Without a buffer the call returns the size needed, including the closing zero.
  DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return false;
  value->assign(size, L'\0');
  DWORD length = GetEnvironmentVariableW(name, value->data(), size);
  // Now the length comes without the closing zero. A variable that is set but empty gives 0 and so
  // counts as not set; `size` or more means that the value grew between the two calls.
  if (length == 0 || length >= size) return false;
  value->resize(length);
  return true;
}

void win_clock_start() {
  std::wstring value;
  if (!environment_value(L"SOURCE_DATE_EPOCH", &value)) return;
  // A character that is no digit stays one in UTF-8, so the count is read there.
  if (start_clock(to_utf8(value).c_str(), windows_local_time_of) == ClockSetting::refused) {
    // A refused value is reported, and the start goes on.
    win_write_error(startup_line(refused_clock_subject, to_code_page(value, '\0'), refused_clock_reason, '\0').c_str());
  }
}

}  // namespace

// win_clock_start may already write an error, so it follows win_console_start. Until the last step
// Ctrl-C is still handled by Windows' own handler.
void win_start() {
  command_tail = command_text_from_arguments(command_line_arguments(GetCommandLineW()));
  win_console_start();
  win_clock_start();
  win_install_control_handler();
}

// The pointer leads into command_tail itself, so it holds until win_start assigns the text.
const char* dos_command_tail() { return command_tail.c_str(); }

// win_end_run writes out the console and puts back a change under way before the process ends, so
// this does not return.
void dos_terminate(uint8_t exit_code) { win_end_run(exit_code); }

void dos_terminate_old() { win_end_run(0); }

// A date from fixed_date takes precedence; the system clock is read only when there is none.
void dos_get_date(uint16_t* year, uint8_t* month, uint8_t* day) {
  if (fixed_date(year, month, day)) return;
  SYSTEMTIME local;
  GetLocalTime(&local);
  *year = local.wYear;
  *month = static_cast<uint8_t>(local.wMonth);
  *day = static_cast<uint8_t>(local.wDay);
}

// Milliseconds are cut, not rounded, to hundredths: 999 gives 99, so the value never reaches 100.
void dos_get_time(uint8_t* hour, uint8_t* minute, uint8_t* second, uint8_t* hundredths) {
  if (fixed_time(hour, minute, second, hundredths)) return;
  SYSTEMTIME local;
  GetLocalTime(&local);
  *hour = static_cast<uint8_t>(local.wHour);
  *minute = static_cast<uint8_t>(local.wMinute);
  *second = static_cast<uint8_t>(local.wSecond);
  *hundredths = static_cast<uint8_t>(local.wMilliseconds / 10);
}

#include "dos/win/win_keyboard.h"

#include <string>

#include "dos/dos.h"
#include "dos/change_sequence.h"
#include "dos/win/win_console.h"
#include "dos/win/win_signals.h"
#include "dos/win/win_codepage.h"

namespace {

// How often a wait for a key looks whether the run was asked to end.
constexpr DWORD end_check_milliseconds = 100;

HANDLE console_input() {
  static HANDLE input = [] {
    HANDLE opened = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    DWORD mode;
    if (opened != INVALID_HANDLE_VALUE && !GetConsoleMode(opened, &mode)) {
      CloseHandle(opened);
      opened = INVALID_HANDLE_VALUE;
    }
    return opened;
  }();
  return input;
}

uint16_t answer_without_keyboard() {
  static bool told = false;
  if (!told) {
    told = true;
    win_write_error("\r\nError:  No keyboard to answer from; taken as Quit.\r\n");
  }
  return no_keyboard_key;
}

bool is_modifier(WORD key_code) {
  switch (key_code) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_CAPITAL: case VK_NUMLOCK: case VK_SCROLL:
    case VK_LWIN: case VK_RWIN: case VK_LSHIFT: case VK_RSHIFT: case VK_LCONTROL: case VK_RCONTROL:
    case VK_LMENU: case VK_RMENU:
      return true;
    default:
      return false;
  }
}

// Takes events that are no key typed off the front of the input, so that
// what is left in front, if anything, is a key.
std::optional<uint16_t> front_key(HANDLE input, bool take) {
  for (;;) {
    INPUT_RECORD record;
    DWORD count = 0;
    if (!PeekConsoleInputW(input, &record, 1, &count) || count == 0) return std::nullopt;
    std::optional<uint16_t> key;
    if (record.EventType == KEY_EVENT) key = bios_key_of(record.Event.KeyEvent);
    if (key && !take) return key;
    ReadConsoleInputW(input, &record, 1, &count);
    if (key) return key;
  }
}

}  // namespace

std::optional<uint16_t> bios_key_of(const KEY_EVENT_RECORD& event) {
  if (!event.bKeyDown || is_modifier(event.wVirtualKeyCode)) return std::nullopt;
  auto scan = static_cast<uint16_t>((event.wVirtualScanCode & 0xFF) << 8);
  if (event.wVirtualKeyCode == VK_ESCAPE) return uint16_t{0x011B};
  if (event.wVirtualKeyCode == VK_RETURN) return uint16_t{0x1C0D};
  wchar_t character = event.uChar.UnicodeChar;
  if (character == 0) return scan;
  bool exact = false;
  std::string code = to_code_page(std::wstring_view(&character, 1), '\0', &exact);
  return static_cast<uint16_t>(scan | (exact ? static_cast<unsigned char>(code[0]) : 0));
}

bool bios_key_waiting() {
  HANDLE input = console_input();
  if (input == INVALID_HANDLE_VALUE) return false;
  return front_key(input, false).has_value();
}

uint16_t bios_read_key() {
  // No step of a change runs while the program waits: a change it left is
  // put back now, so that Ctrl-C never waits for an answer.
  put_back_left_change();
  win_console_flush();
  HANDLE input = console_input();
  if (input == INVALID_HANDLE_VALUE) return answer_without_keyboard();
  for (;;) {
    if (win_end_requested()) deliver_deferred_signal();
    DWORD waited = WaitForSingleObject(input, end_check_milliseconds);
    if (waited == WAIT_FAILED) return answer_without_keyboard();
    if (waited != WAIT_OBJECT_0) continue;
    if (std::optional<uint16_t> key = front_key(input, true)) return *key;
  }
}

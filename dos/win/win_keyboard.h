// The BIOS keyboard on Windows: the console's input (CONIN$), read event by
// event with ReadConsoleInputW, never standard input.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

// The BIOS key (scan code << 8 | character code) of a console key event, or
// nothing for events that are no key typed (key releases, Shift, Ctrl, Alt
// and the lock keys alone).  Esc is known by its key code, Enter reads 0Dh;
// a character that the code page lacks, and keys that type none (arrows,
// function keys), give character code 0.
std::optional<uint16_t> bios_key_of(const KEY_EVENT_RECORD& event);

// The key a wait for a key returns when there is no console to read: 'Q',
// which the per-file prompt takes as Quit and the MORE prompt as the next page.
constexpr uint16_t no_keyboard_key = 0x1051;

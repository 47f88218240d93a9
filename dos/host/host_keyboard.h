// The BIOS keyboard on the host: the controlling terminal, read key by key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// A key as the BIOS gives it (scan code << 8 | character code) and the number
// of bytes the terminal sent for it.
struct DecodedKey {
  uint16_t key;
  size_t length;
};

// Decodes the first key of `bytes` (not empty).  Keys that send escape
// sequences (arrows, function keys; CSI and SS3 forms) read as one key with
// character code 0.  When the bytes may be the start of a longer sequence and
// `input_settled` is false, there is no key yet: the caller waits briefly for
// more bytes.  With `input_settled` true (no more bytes came in time), what is
// there is taken as it stands: a lone ESC is the Esc key.
std::optional<DecodedKey> decode_key(std::string_view bytes, bool input_settled);

// The BIOS key for one byte typed on its own: Enter 1C0Dh, Esc 011Bh, the
// letters and digits with the scan codes of a US keyboard.
uint16_t key_for_byte(unsigned char byte);

// The key a wait for a key returns when there is no keyboard: 'Q', which the
// per-file prompt takes as Quit and the MORE prompt as the next page.
constexpr uint16_t no_keyboard_key = 0x1051;

// How long the keyboard waits after an ESC for the rest of an escape
// sequence, before it takes the ESC as the Esc key.  A terminal sends a
// sequence in one piece, so this only needs to cover a slow link.
constexpr int escape_sequence_timeout_ms = 100;

// The controlling terminal, opened on first use; -1 when there is none.
int host_terminal_fd();

// Puts the terminal back as the program found it.  Safe in a signal handler.
void host_restore_terminal();

// Gives the terminal its found settings while the program is stopped
// (Ctrl-Z), and sets the keyboard's settings again once it is continued in
// the foreground (the shell may have changed them meanwhile).  Both are safe
// in a signal handler and do nothing unless the keyboard is in use.
void host_suspend_terminal();
void host_resume_terminal();

#include "dos/host/host_keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "dos/dos.h"
#include "dos/host/host_codepage.h"
#include "dos/host/host_console.h"
#include "dos/host/host_signals.h"
#include "dos/host/host_staleness.h"

namespace {

constexpr unsigned char escape = 0x1B;

// --- Decoding ----------------------------------------------------------------

// The keys of a US keyboard, by scan code, unshifted and shifted.
struct KeyRow {
  uint8_t first_scan;
  std::string_view plain;
  std::string_view shifted;
};
constexpr KeyRow key_rows[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
};

uint8_t scan_code_of_char(char c) {
  if (c == ' ') return 0x39;
  for (const KeyRow& row : key_rows) {
    size_t at = row.plain.find(c);
    if (at == std::string_view::npos) at = row.shifted.find(c);
    if (at != std::string_view::npos) return static_cast<uint8_t>(row.first_scan + at);
  }
  return 0;
}

constexpr uint16_t key(uint8_t scan, uint8_t character) {
  return static_cast<uint16_t>(scan << 8 | character);
}

// Scan codes of the keys that send escape sequences.
constexpr uint8_t scan_f1 = 0x3B;
constexpr uint8_t scan_f6 = 0x40;
constexpr uint8_t scan_f11 = 0x85;
constexpr uint8_t scan_f12 = 0x86;
constexpr uint8_t scan_home = 0x47;
constexpr uint8_t scan_up = 0x48;
constexpr uint8_t scan_page_up = 0x49;
constexpr uint8_t scan_left = 0x4B;
constexpr uint8_t scan_center = 0x4C;
constexpr uint8_t scan_right = 0x4D;
constexpr uint8_t scan_end = 0x4F;
constexpr uint8_t scan_down = 0x50;
constexpr uint8_t scan_page_down = 0x51;
constexpr uint8_t scan_insert = 0x52;
constexpr uint8_t scan_delete = 0x53;
constexpr uint8_t scan_tab = 0x0F;
constexpr uint8_t scan_unknown = 0;

bool is_parameter_byte(unsigned char c) { return c >= 0x30 && c <= 0x3F; }
bool is_intermediate_byte(unsigned char c) { return c >= 0x20 && c <= 0x2F; }
bool is_final_byte(unsigned char c) { return c >= 0x40 && c <= 0x7E; }

// Sequences that end in a letter: cursor keys, and F1-F4 (xterm's SS3 and
// CSI forms, and the Linux console's "ESC [ [ A" to "ESC [ [ E" for F1-F5).
uint8_t scan_for_final_letter(unsigned char final) {
  switch (final) {
    case 'A': return scan_up;
    case 'B': return scan_down;
    case 'C': return scan_right;
    case 'D': return scan_left;
    case 'E': return scan_center;
    case 'H': return scan_home;
    case 'F': return scan_end;
    case 'P': return scan_f1;
    case 'Q': return scan_f1 + 1;
    case 'R': return scan_f1 + 2;
    case 'S': return scan_f1 + 3;
    case 'Z': return scan_tab;  // Shift-Tab
    default: return scan_unknown;
  }
}

// "ESC [ n ~" keys of the VT220 family, by n.
uint8_t scan_for_tilde_number(int number) {
  switch (number) {
    case 1: case 7: return scan_home;
    case 2: return scan_insert;
    case 3: return scan_delete;
    case 4: case 8: return scan_end;
    case 5: return scan_page_up;
    case 6: return scan_page_down;
    case 11: case 12: case 13: case 14: case 15:
      return static_cast<uint8_t>(scan_f1 + (number - 11));
    case 17: case 18: case 19: case 20: case 21:
      return static_cast<uint8_t>(scan_f6 + (number - 17));
    case 23: return scan_f11;
    case 24: return scan_f12;
    default: return scan_unknown;
  }
}

int first_parameter(std::string_view parameters) {
  int number = 0;
  for (char c : parameters) {
    if (c < '0' || c > '9') break;
    number = number * 10 + (c - '0');
    if (number > 1000) break;
  }
  return number;
}

// The longest escape sequence taken apart; a longer one is cut off and read
// as a key of its own, so that the buffer can never fill up with one.
constexpr size_t longest_sequence = 16;

// A CSI ("ESC [") or SS3 ("ESC O") sequence: parameter bytes, intermediate
// bytes, one final byte.  `start` is the index after the introducer.
std::optional<DecodedKey> decode_control_sequence(std::string_view bytes, size_t start,
                                                  bool input_settled) {
  size_t at = start;
  // The Linux console's function keys: ESC [ [ letter.
  if (bytes[1] == '[' && at < bytes.size() && bytes[at] == '[') {
    if (at + 1 >= bytes.size()) {
      if (!input_settled) return std::nullopt;
      return DecodedKey{key(scan_unknown, 0), bytes.size()};
    }
    unsigned char letter = static_cast<unsigned char>(bytes[at + 1]);
    uint8_t scan = letter >= 'A' && letter <= 'E' ? static_cast<uint8_t>(scan_f1 + (letter - 'A'))
                                                  : scan_unknown;
    return DecodedKey{key(scan, 0), at + 2};
  }
  size_t limit = bytes.size() < longest_sequence ? bytes.size() : longest_sequence;
  while (at < limit && is_parameter_byte(static_cast<unsigned char>(bytes[at]))) ++at;
  size_t parameters_end = at;
  while (at < limit && is_intermediate_byte(static_cast<unsigned char>(bytes[at]))) ++at;
  if (at == limit) {
    bool may_go_on = limit == bytes.size() && limit < longest_sequence;
    if (may_go_on && !input_settled) return std::nullopt;
    return DecodedKey{key(scan_unknown, 0), at};
  }
  unsigned char final = static_cast<unsigned char>(bytes[at]);
  if (!is_final_byte(final)) {
    // Not a sequence after all: what came so far is one unknown key, the
    // byte that broke it is a key of its own.
    return DecodedKey{key(scan_unknown, 0), at};
  }
  uint8_t scan = final == '~' ? scan_for_tilde_number(first_parameter(
                                    bytes.substr(start, parameters_end - start)))
                              : scan_for_final_letter(final);
  return DecodedKey{key(scan, 0), at + 1};
}

}  // namespace

uint16_t key_for_byte(unsigned char byte) {
  switch (byte) {
    case 0x00: return key(0x03, 0x00);  // Ctrl-@
    case 0x08: return key(0x0E, 0x08);  // Backspace
    case 0x09: return key(0x0F, 0x09);  // Tab
    case 0x0A: return key(0x1C, 0x0A);  // Ctrl-Enter
    case 0x0D: return key(0x1C, 0x0D);  // Enter
    case 0x1B: return key(0x01, 0x1B);  // Esc
    case 0x1C: return key(0x2B, 0x1C);
    case 0x1D: return key(0x1B, 0x1D);
    case 0x1E: return key(0x07, 0x1E);
    case 0x1F: return key(0x0C, 0x1F);
    // The Backspace key of a terminal sends DEL; a DOS keyboard gives 08h.
    case 0x7F: return key(0x0E, 0x08);
    default: break;
  }
  if (byte >= 0x01 && byte <= 0x1A) {  // Ctrl-A to Ctrl-Z: the letter's key
    return key(scan_code_of_char(static_cast<char>('a' + byte - 1)), byte);
  }
  if (byte >= 0x80) return key(0, byte);  // no key of its own, as Alt-numpad
  return key(scan_code_of_char(static_cast<char>(byte)), byte);
}

std::optional<DecodedKey> decode_key(std::string_view bytes, bool input_settled) {
  if (bytes.empty()) return std::nullopt;
  unsigned char first = static_cast<unsigned char>(bytes[0]);
  if (first >= 0x80) {
    // A character of the host's set, perhaps of several bytes: one key with
    // its code page character (none when the code page lacks it).
    unsigned char code = 0;
    size_t length = 1;
    switch (host_typed_character(bytes, &code, &length)) {
      case TypedCharacter::character: return DecodedKey{key(0, code), length};
      case TypedCharacter::incomplete:
        if (!input_settled) return std::nullopt;
        return DecodedKey{key(0, 0), 1};
      case TypedCharacter::no_text: return DecodedKey{key(0, 0), 1};
    }
  }
  if (first != escape) return DecodedKey{key_for_byte(first), 1};
  if (bytes.size() == 1) {
    if (!input_settled) return std::nullopt;
    return DecodedKey{key_for_byte(escape), 1};
  }
  unsigned char second = static_cast<unsigned char>(bytes[1]);
  if (second == '[' || second == 'O') {
    if (bytes.size() == 2 && input_settled) {
      // Alt-[ or Alt-O, typed on its own.
      return DecodedKey{key(scan_code_of_char(static_cast<char>(second)), 0), 2};
    }
    return decode_control_sequence(bytes, 2, input_settled);
  }
  if (second >= 0x20 && second < 0x7F) {
    // A terminal sends Alt with a key as ESC and the key: the BIOS gives
    // Alt keys without a character code.
    return DecodedKey{key(scan_code_of_char(static_cast<char>(second)), 0), 2};
  }
  // ESC before another control key (a second ESC, Enter, ...): both are keys
  // of their own.
  return DecodedKey{key_for_byte(escape), 1};
}

// --- The terminal ------------------------------------------------------------

namespace {

constexpr int not_opened = -2;
constexpr int no_terminal = -1;

int terminal_fd = not_opened;
bool keyboard_lost = false;
termios found_settings{};
termios raw_settings{};
volatile sig_atomic_t raw_mode_set = 0;

// Bytes read from the terminal and not yet taken as keys: "is a key waiting"
// leaves a key here for the next read.
unsigned char pending[64];
size_t pending_count = 0;

bool keyboard_available() { return !keyboard_lost && host_terminal_fd() >= 0; }

bool in_foreground() {
  pid_t foreground = tcgetpgrp(terminal_fd);
  return foreground == -1 || foreground == getpgrp();
}

// No echo, no line editing and no CR-to-LF translation, so that each key
// comes in as typed and Enter reads as CR.  Ctrl-C and the other signal keys
// keep working: the program ends on them as any tool does.
void set_raw_mode() {
  if (raw_mode_set) return;
  raw_settings = found_settings;
  raw_settings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL));
  raw_settings.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR));
  raw_settings.c_cc[VMIN] = 1;
  raw_settings.c_cc[VTIME] = 0;
  // Marked first: a signal that comes while the settings change must put
  // them back.
  raw_mode_set = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  while (tcsetattr(terminal_fd, TCSANOW, &raw_settings) != 0 && errno == EINTR) {
  }
}

enum class ReadResult { bytes, timeout, lost };

// Waits up to `timeout_ms` (-1: for ever) for bytes from the terminal.
ReadResult read_more(int timeout_ms) {
  if (pending_count == sizeof pending) return ReadResult::bytes;
  for (;;) {
    pollfd waiting{terminal_fd, POLLIN, 0};
    host_end_run_if_signalled();
    int ready = poll(&waiting, 1, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return ReadResult::lost;
    }
    if (ready == 0) return ReadResult::timeout;
    ssize_t got = read(terminal_fd, pending + pending_count, sizeof pending - pending_count);
    if (got > 0) {
      pending_count += static_cast<size_t>(got);
      return ReadResult::bytes;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return ReadResult::lost;  // end of file or an error: the terminal is gone
  }
}

void take_pending(size_t count) {
  std::memmove(pending, pending + count, pending_count - count);
  pending_count -= count;
}

// Without a keyboard nobody can answer, and waiting would hang the run.
// Quit is the one answer that changes no file; the MORE prompt takes it as
// "next page", so a listing still runs to its end.  The user is told once.
uint16_t answer_without_keyboard() {
  static bool told = false;
  if (!told) {
    told = true;
    host_write_all(stderr_handle, "\r\nError:  No keyboard to answer from; taken as Quit.\r\n");
  }
  return no_keyboard_key;
}

void lose_keyboard() {
  host_restore_terminal();
  keyboard_lost = true;
}

}  // namespace

int host_terminal_fd() {
  if (terminal_fd == not_opened) {
    terminal_fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal_fd >= 0 && tcgetattr(terminal_fd, &found_settings) != 0) {
      close(terminal_fd);
      terminal_fd = no_terminal;
    }
    if (terminal_fd < 0) terminal_fd = no_terminal;
  }
  return terminal_fd;
}

// On every way out, from the foreground or not: a process in the background
// may change the settings while it blocks SIGTTOU.
void host_restore_terminal() {
  if (!raw_mode_set) return;
  int saved_errno = errno;
  sigset_t stop_on_output{};
  sigset_t before{};
  sigemptyset(&stop_on_output);
  sigaddset(&stop_on_output, SIGTTOU);
  sigprocmask(SIG_BLOCK, &stop_on_output, &before);
  tcsetattr(terminal_fd, TCSANOW, &found_settings);
  raw_mode_set = 0;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  errno = saved_errno;
}

// A process in the background that changes the terminal's settings is
// stopped for it; a job continued with "bg" must run on, so the settings
// wait for "fg", which continues it again.
void host_suspend_terminal() {
  if (!raw_mode_set || !in_foreground()) return;
  int saved_errno = errno;
  tcsetattr(terminal_fd, TCSANOW, &found_settings);
  errno = saved_errno;
}

void host_resume_terminal() {
  if (!raw_mode_set || !in_foreground()) return;
  int saved_errno = errno;
  tcsetattr(terminal_fd, TCSANOW, &raw_settings);
  errno = saved_errno;
}

bool bios_key_waiting() {
  // The program looks for a key after each file's line: a signal held back
  // during that file's change ends the run here, its report complete.
  deliver_deferred_signal();
  if (!keyboard_available()) return false;
  if (pending_count > 0) return true;
  // A run in the background must not stop on the terminal just to look for
  // a key; only a real wait for an answer may.
  if (!in_foreground()) return false;
  set_raw_mode();
  if (read_more(0) == ReadResult::lost) lose_keyboard();
  return pending_count > 0;
}

uint16_t bios_read_key() {
  host_note_wait();
  host_console_flush();
  if (!keyboard_available()) return answer_without_keyboard();
  set_raw_mode();
  for (;;) {
    if (pending_count == 0) {
      if (read_more(-1) != ReadResult::bytes) {
        lose_keyboard();
        return answer_without_keyboard();
      }
      continue;
    }
    std::string_view bytes(reinterpret_cast<const char*>(pending), pending_count);
    std::optional<DecodedKey> decoded = decode_key(bytes, false);
    if (!decoded) {
      ReadResult more = read_more(escape_sequence_timeout_ms);
      if (more == ReadResult::bytes) continue;
      if (more == ReadResult::lost) lose_keyboard();
      decoded = decode_key(bytes, true);
    }
    take_pending(decoded->length);
    return decoded->key;
  }
}

uint8_t bios_video_state(uint8_t* state) {
  int candidates[] = {host_terminal_fd(), stdout_handle};
  for (int fd : candidates) {
    winsize size{};
    if (fd < 0 || ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) continue;
    std::memset(state, 0, 64);
    state[0x04] = 0x03;  // an 80-column colour text mode
    state[0x05] = static_cast<uint8_t>(size.ws_col & 0xFF);  // columns, a word
    state[0x06] = static_cast<uint8_t>(size.ws_col >> 8);
    state[0x22] = static_cast<uint8_t>(size.ws_row > 0xFF ? 0xFF : size.ws_row);
    return 0x1B;
  }
  return 0;  // no terminal: the service counts as unsupported
}

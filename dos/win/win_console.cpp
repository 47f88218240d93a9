/*
 * Serves the program's DOS output calls, device queries, handle redirection and screen-size query
 * from the Windows console and standard handles. Text for standard output passes through one
 * shared buffer into a sink that looks the handle up at each write, so a redirection takes effect
 * without rebuilding either. Whatever is buffered must be flushed before the handle is switched,
 * and the buffering mode chosen again afterwards.
 */
#include "dos/win/win_console.h"

#include <cstring>
#include <string_view>

#include "dos/dos.h"
#include "dos/change_sequence.h"
#include "dos/win/win_signals.h"

namespace {

// Defined before the buffer that is built on it: objects in one file are constructed in order and
// destroyed in reverse.
StandardHandleSink standard_output_sink(STD_OUTPUT_HANDLE);
OutputBuffer standard_output(standard_output_sink);

HANDLE standard_handle(DosHandle handle) {
  switch (handle) {
    case 0: return GetStdHandle(STD_INPUT_HANDLE);
    case stdout_handle: return GetStdHandle(STD_OUTPUT_HANDLE);
    case stderr_handle: return GetStdHandle(STD_ERROR_HANDLE);
    default: return INVALID_HANDLE_VALUE;
  }
}

// The default stands for standard error only because dos_force_duplicate has already turned away
// other numbers through standard_handle.
DWORD standard_handle_name(DosHandle handle) {
  switch (handle) {
    case 0: return STD_INPUT_HANDLE;
    case stdout_handle: return STD_OUTPUT_HANDLE;
    default: return STD_ERROR_HANDLE;
  }
}

}  // namespace

OutputSink::Outcome StandardHandleSink::write_all(const char* data, size_t length, size_t* calls) {
  HANDLE handle = GetStdHandle(which_);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return Outcome::failed;
  size_t done = 0;
  // A write may take less than was offered, so the loop advances by `written`. With full writes,
  // 150000 bytes go out as 65536, 65536 and 18928. `calls` is added to, not reset, and counts
  // failed writes too.
  while (done < length) {
    // A console takes large writes in pieces of its own; so does a pipe.
    DWORD chunk = length - done > 0x10000 ? 0x10000 : static_cast<DWORD>(length - done);
    DWORD written = 0;
    BOOL ok = WriteFile(handle, data + done, chunk, &written, nullptr);
    ++*calls;
    if (!ok) {
      DWORD error = GetLastError();
      // Windows says ERROR_NO_DATA for a pipe whose reader closed it, Wine
      // ERROR_PIPE_NOT_CONNECTED.
      bool reader_gone = error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED;
      return reader_gone ? Outcome::reader_gone : Outcome::failed;
    }
    // Success with no bytes taken would otherwise repeat forever.
    if (written == 0) return Outcome::failed;
    done += written;
  }
  return Outcome::done;
}

// The run does not stop here: the display functions look for the request after handing over their
// text.
void StandardHandleSink::reader_gone() { win_request_end(closed_pipe_exit_code); }

// NUL and ports are character devices too; GetConsoleMode succeeds only on a console, and the mode
// itself is not used.
bool is_console_handle(HANDLE handle) {
  DWORD mode;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_CHAR &&
         GetConsoleMode(handle, &mode);
}

void win_console_start() { standard_output.set_flush_at_line_end(is_console_handle(GetStdHandle(STD_OUTPUT_HANDLE))); }

void win_console_flush() { standard_output.flush(); }

// Standard output's buffer is not flushed here, so earlier text still waiting there appears later
// unless win_console_flush is called first.
void win_write_error(const char* text) {
  HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
    WriteFile(handle, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
  }
}

void dos_display_output(char c) {
  standard_output.put(c);
  if (win_end_requested()) deliver_deferred_signal();
}

// DOS ends the text at its first '$', as the scripted machine does.
void dos_display_string(std::string_view text) {
  // Without a '$', find gives npos and substr keeps the whole text; "AB$CD" prints "AB".
  standard_output.put(text.substr(0, text.find('$')));
  if (win_end_requested()) deliver_deferred_signal();
}

DosError dos_get_device_info(DosHandle handle, uint16_t* device_word) {
  HANDLE host = standard_handle(handle);
  if (host == nullptr || host == INVALID_HANDLE_VALUE) return dos_error::invalid_handle;
  // The console test comes first because a console is also FILE_TYPE_CHAR and would otherwise be
  // reported as a plain device.
  if (is_console_handle(host)) {
    *device_word = device_character | device_console_output;
  } else if (GetFileType(host) == FILE_TYPE_CHAR) {
    *device_word = device_character;  // a device (NUL, a port), but not the console
  } else {
    *device_word = 0;  // a file or a pipe
  }
  return dos_error::none;
}

DosError dos_force_duplicate(DosHandle existing, DosHandle duplicate) {
  // What was printed before goes where it was meant to go.
  standard_output.flush();
  HANDLE source = standard_handle(existing);
  if (source == INVALID_HANDLE_VALUE || standard_handle(duplicate) == INVALID_HANDLE_VALUE) {
    return dos_error::invalid_handle;
  }
  // Both DOS handles now name the same Windows handle; no new one is made. With existing 2 and
  // duplicate 1, later standard output goes wherever standard error goes.
  if (!SetStdHandle(standard_handle_name(duplicate), source)) return dos_error::invalid_handle;
  // The new target may be a file where the old one was a console, or the reverse, so line-end
  // flushing is decided again.
  if (duplicate == stdout_handle) win_console_start();
  return dos_error::none;
}

uint8_t bios_video_state(uint8_t* state) {
  // CONOUT$ reaches the console's screen even when standard output is redirected.
  HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (screen == INVALID_HANDLE_VALUE) return 0;
  CONSOLE_SCREEN_BUFFER_INFO info;
  BOOL known = GetConsoleScreenBufferInfo(screen, &info);
  CloseHandle(screen);
  // Window edges are inclusive, hence the + 1: top 0 and bottom 24 make 25 rows. The visible
  // window is measured, not the scroll-back buffer.
  int rows = known ? info.srWindow.Bottom - info.srWindow.Top + 1 : 0;
  int columns = known ? info.srWindow.Right - info.srWindow.Left + 1 : 0;
  if (rows <= 0) return 0;  // no console window: the service counts as unsupported
  // `state` must have room for 64 bytes; it is left untouched when 0 is returned.
  std::memset(state, 0, 64);
  state[0x04] = 0x03;  // an 80-column colour text mode
  // Low byte first: 300 columns (12Ch) are stored as 2Ch, 01h. The row count has a single byte, so
  // 300 rows would be capped at 255 instead of wrapping to 44.
  state[0x05] = static_cast<uint8_t>(columns & 0xFF);  // columns, a word
  state[0x06] = static_cast<uint8_t>(columns >> 8);
  state[0x22] = static_cast<uint8_t>(rows > 0xFF ? 0xFF : rows);
  return 0x1B;
}

// Standard output on Windows: bytes written as they stand with WriteFile,
// buffered in the program's order, line by line to a console.
#pragma once

#include <windows.h>

#include "dos/output_buffer.h"

// Output to whatever a standard handle is at the moment of writing.
class StandardHandleSink : public OutputSink {
 public:
  explicit StandardHandleSink(DWORD which) : which_(which) {}
  Outcome write_all(const char* data, size_t length, size_t* calls) override;
  // A closed pipe ends the run, as it ends any command on a POSIX system.
  void reader_gone() override;

 private:
  DWORD which_;
};

// True when `handle` is a console screen (not a file, a pipe or NUL).
bool is_console_handle(HANDLE handle);

// Looks at handle 1 to decide how its output is buffered.
void win_console_start();

// Writes what is buffered for handle 1.
void win_console_flush();

// Writes all of `text` to standard error, unbuffered.
void win_write_error(const char* text);

// The exit code of a run ended by a closed output pipe (ERROR_NO_DATA,
// "the pipe is being closed").
constexpr DWORD closed_pipe_exit_code = ERROR_NO_DATA;

// Standard output on the host: buffered, in the program's order.
#pragma once

#include <csignal>
#include <cstddef>
#include <string_view>

// The output of one handle.  Characters and texts are kept in the order they
// come and written in large blocks, so that a name printed one character at
// a time costs no system call per character.  With `flush_at_line_end` (the
// handle is a terminal) every line is written as soon as it is complete.
class OutputBuffer {
 public:
  static constexpr size_t capacity = 64 * 1024;

  explicit OutputBuffer(int fd) : fd_(fd) {}
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  void put(char c);
  void put(std::string_view text);
  // Writes everything that is buffered.
  void flush();
  // The same from a signal handler: does nothing while the buffer is being
  // changed, so that no half-updated state is ever written.
  void flush_from_signal();

  void set_flush_at_line_end(bool on) { flush_at_line_end_ = on; }
  bool flush_at_line_end() const { return flush_at_line_end_; }
  // System calls that wrote to the handle so far.
  size_t write_calls() const { return write_calls_; }

 private:
  void write_buffered();

  int fd_;
  bool flush_at_line_end_ = false;
  // Once the reader of a pipe is gone, what is left to print is dropped.
  bool output_lost_ = false;
  volatile sig_atomic_t busy_ = 0;
  size_t length_ = 0;
  size_t write_calls_ = 0;
  char data_[capacity];
};

// Looks at handle 1 to decide how its output is buffered.
void host_console_start();

// Writes what is buffered for handle 1: before a wait for a key, before
// handle 1 is redirected, and at the end of the run.
void host_console_flush();

// The same, from a signal handler.
void host_console_flush_from_signal();

// Writes the whole text to `fd`, unbuffered, going on after interruptions
// and short writes.  Returns false when the text could not be written.
bool host_write_all(int fd, std::string_view text);

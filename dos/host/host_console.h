// Standard output on the host: buffered, in the program's order.
#pragma once

#include <cstddef>
#include <string_view>

#include "dos/output_buffer.h"

// Output to a host file descriptor.
class DescriptorSink : public OutputSink {
 public:
  explicit DescriptorSink(int fd) : fd_(fd) {}
  Outcome write_all(const char* data, size_t length, size_t* calls) override;
  // Where SIGPIPE is ignored, the failed write is the only sign; the run
  // ends as the signal would have ended it.
  void reader_gone() override;

 private:
  int fd_;
  // Room for the host form of code page text on its way out: filled and
  // written in turn, so that the signal path needs no allocation.
  char converted_[16 * 1024];
};

// The buffered output of one descriptor.
class HostOutputBuffer : private DescriptorSink, public OutputBuffer {
 public:
  explicit HostOutputBuffer(int fd) : DescriptorSink(fd), OutputBuffer(static_cast<DescriptorSink&>(*this)) {}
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

#include "dos/host/host_console.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstring>

#include "dos/dos.h"
#include "dos/host/host_codepage.h"
#include "dos/host/host_signals.h"
#include "dos/host/host_staleness.h"

namespace {

HostOutputBuffer standard_output(stdout_handle);

enum class WriteOutcome { done, broken_pipe, failed };

// One write of all of `text`, as many system calls as the handle needs.
// `calls` counts them.
WriteOutcome write_fully(int fd, const char* text, size_t length, size_t* calls) {
  size_t done = 0;
  while (done < length) {
    ssize_t written = write(fd, text + done, length - done);
    if (calls != nullptr) ++*calls;
    if (written > 0) {
      done += static_cast<size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Someone else made the handle non-blocking: wait until it takes more.
      pollfd ready{fd, POLLOUT, 0};
      poll(&ready, 1, -1);
      continue;
    }
    if (written < 0 && errno == EPIPE) return WriteOutcome::broken_pipe;
    return WriteOutcome::failed;
  }
  return WriteOutcome::done;
}

// Every block of output is looked at: eight bytes at a time.
bool has_code_page_characters(const char* data, size_t length) {
  constexpr uint64_t high_bits = 0x8080808080808080u;
  size_t i = 0;
  for (; i + sizeof(uint64_t) <= length; i += sizeof(uint64_t)) {
    uint64_t word;
    std::memcpy(&word, data + i, sizeof word);
    if ((word & high_bits) != 0) return true;
  }
  for (; i < length; ++i) {
    if (static_cast<unsigned char>(data[i]) >= 0x80) return true;
  }
  return false;
}

OutputSink::Outcome outcome_of(WriteOutcome outcome) {
  switch (outcome) {
    case WriteOutcome::done: return OutputSink::Outcome::done;
    case WriteOutcome::broken_pipe: return OutputSink::Outcome::reader_gone;
    case WriteOutcome::failed: break;
  }
  return OutputSink::Outcome::failed;
}

}  // namespace

// The program's text is in the code page; the host's reader expects its
// own character set.  ASCII, nearly all that is written, goes out as it is.
OutputSink::Outcome DescriptorSink::write_all(const char* data, size_t length, size_t* calls) {
  StalenessWatch watch;
  if (!code_page_output_converts() || !has_code_page_characters(data, length)) {
    return outcome_of(write_fully(fd_, data, length, calls));
  }
  std::string_view rest(data, length);
  while (!rest.empty()) {
    size_t consumed = 0;
    size_t converted = code_page_to_host(rest, converted_, sizeof converted_, &consumed);
    rest.remove_prefix(consumed);
    WriteOutcome outcome = write_fully(fd_, converted_, converted, calls);
    if (outcome != WriteOutcome::done) return outcome_of(outcome);
  }
  return Outcome::done;
}

void DescriptorSink::reader_gone() { host_end_run_on_signal(SIGPIPE); }

void host_console_start() { standard_output.set_flush_at_line_end(isatty(stdout_handle) == 1); }

void host_console_flush() { standard_output.flush(); }

void host_console_flush_from_signal() { standard_output.flush_from_signal(); }

bool host_write_all(int fd, std::string_view text) {
  return write_fully(fd, text.data(), text.size(), nullptr) == WriteOutcome::done;
}

void dos_display_output(char c) { standard_output.put(c); }

// DOS ends the text at its first '$', as the scripted machine does.
void dos_display_string(std::string_view text) { standard_output.put(text.substr(0, text.find('$'))); }

DosError dos_get_device_info(DosHandle handle, uint16_t* device_word) {
  struct stat status {};
  if (fstat(handle, &status) != 0) return dos_error::invalid_handle;
  if (isatty(handle) == 1) {
    *device_word = device_character | device_console_output;
  } else if (S_ISCHR(status.st_mode)) {
    *device_word = device_character;  // a device, but not the console
  } else {
    *device_word = 0;  // a file or a pipe
  }
  return dos_error::none;
}

DosError dos_force_duplicate(DosHandle existing, DosHandle duplicate) {
  // What was printed before goes where it was meant to go.
  standard_output.flush();
  while (dup2(existing, duplicate) < 0) {
    if (errno == EINTR || errno == EBUSY) continue;
    return errno == EMFILE ? dos_error::too_many_open_files : dos_error::invalid_handle;
  }
  if (duplicate == stdout_handle) host_console_start();
  return dos_error::none;
}

#include "dos/host/host_console.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "dos/dos.h"
#include "dos/host/host_signals.h"
#include "dos/host/host_waits.h"

namespace {

OutputBuffer standard_output(stdout_handle);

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

// Marks the buffer as being changed for the signal handlers; compiler
// barriers keep the buffer's updates inside the marked stretch.
class BusyMark {
 public:
  explicit BusyMark(volatile sig_atomic_t& busy) : busy_(busy) {
    busy_ = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }
  ~BusyMark() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    busy_ = 0;
  }
  BusyMark(const BusyMark&) = delete;
  BusyMark& operator=(const BusyMark&) = delete;

 private:
  volatile sig_atomic_t& busy_;
};

}  // namespace

void OutputBuffer::put(char c) {
  BusyMark mark(busy_);
  if (length_ == capacity) write_buffered();
  data_[length_++] = c;
  if (c == '\n' && flush_at_line_end_) write_buffered();
}

void OutputBuffer::put(std::string_view text) {
  BusyMark mark(busy_);
  while (!text.empty()) {
    if (length_ == capacity) write_buffered();
    size_t line_end = flush_at_line_end_ ? text.find('\n') : std::string_view::npos;
    size_t chunk = line_end == std::string_view::npos ? text.size() : line_end + 1;
    if (chunk > capacity - length_) chunk = capacity - length_;
    std::memcpy(data_ + length_, text.data(), chunk);
    length_ += chunk;
    bool line_done = flush_at_line_end_ && data_[length_ - 1] == '\n';
    text.remove_prefix(chunk);
    if (line_done) write_buffered();
  }
}

void OutputBuffer::flush() {
  BusyMark mark(busy_);
  write_buffered();
}

void OutputBuffer::flush_from_signal() {
  if (busy_) return;
  int saved_errno = errno;
  write_buffered();
  errno = saved_errno;
}

void OutputBuffer::write_buffered() {
  if (length_ == 0) return;
  WaitWatch watch;
  WriteOutcome outcome =
      output_lost_ ? WriteOutcome::failed : write_fully(fd_, data_, length_, &write_calls_);
  length_ = 0;
  if (outcome == WriteOutcome::broken_pipe) {
    // Where SIGPIPE is ignored, the failed write is the only sign; the run
    // ends as the signal would have ended it.
    output_lost_ = true;
    host_end_run_on_signal(SIGPIPE);
  }
  // Any other failure (a closed handle, a full disk) cannot be reported
  // through Display Output, which has no result: that output is lost, the
  // run goes on, as under DOS.
}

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

#include "dos/output_buffer.h"

#include <cerrno>
#include <cstring>

void OutputBuffer::put_with_write(char c) {
  BusyMark mark(busy_);
  if (length_ == capacity) write_buffered();
  data_[length_++] = c;
  if (c == '\n' && flush_at_line_end_) write_buffered();
}

void OutputBuffer::put_with_writes(std::string_view text) {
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
  OutputSink::Outcome outcome =
      output_lost_ ? OutputSink::Outcome::failed : sink_->write_all(data_, length_, &write_calls_);
  length_ = 0;
  if (outcome == OutputSink::Outcome::reader_gone) {
    output_lost_ = true;
    sink_->reader_gone();
  }
  // Any other failure (a closed handle, a full disk) cannot be reported
  // through Display Output, which has no result: that output is lost, the
  // run goes on, as under DOS.
}

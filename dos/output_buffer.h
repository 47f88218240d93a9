// Output of the program on one handle, buffered in the program's order.
//
// Characters and texts are kept in the order they come and written in large
// blocks, so that a name printed one character at a time costs no system
// call per character.  With `flush_at_line_end` (the handle is a terminal or
// console) every line is written as soon as it is complete.  Where the bytes
// go is the host's: an OutputSink.
#pragma once

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <string_view>

class OutputSink {
 public:
  enum class Outcome { done, reader_gone, failed };
  virtual ~OutputSink() = default;
  // Writes all of `data`, going on after interruptions and short writes;
  // adds the system calls it made to *calls.
  virtual Outcome write_all(const char* data, size_t length, size_t* calls) = 0;
  // The reader of the output went away (a closed pipe).  Called once; what
  // is printed after it is dropped.
  virtual void reader_gone() {}
};

class OutputBuffer {
 public:
  static constexpr size_t capacity = 64 * 1024;

  explicit OutputBuffer(OutputSink& sink) : sink_(&sink) {}
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  // Inline, since the report puts many characters one at a time: only a
  // character that needs a write takes the call.
  void put(char c) {
    if (length_ == capacity || (c == '\n' && flush_at_line_end_)) {
      put_with_write(c);
      return;
    }
    BusyMark mark(busy_);
    data_[length_++] = c;
  }
  void put(std::string_view text) {
    if (!flush_at_line_end_ && text.size() <= capacity - length_) {
      BusyMark mark(busy_);
      std::memcpy(data_ + length_, text.data(), text.size());
      length_ += text.size();
      return;
    }
    put_with_writes(text);
  }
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

  void put_with_write(char c);
  void put_with_writes(std::string_view text);
  void write_buffered();

  OutputSink* sink_;
  bool flush_at_line_end_ = false;
  bool output_lost_ = false;
  volatile sig_atomic_t busy_ = 0;
  size_t length_ = 0;
  size_t write_calls_ = 0;
  char data_[capacity];
};

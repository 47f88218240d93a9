// The staleness counter: what a search saw of a file is current while the
// counter stands where it stood then.  It goes up at each moment at which
// the run may have stood still for long (a wait for a key, a write to
// standard output that took long: a pipe whose reader pauses, a terminal
// held with Ctrl-S; a stop with Ctrl-Z), and at least once a second.  Once
// it has moved, a change asks the host again before it relies on what the
// search saw, and a search asks for the file's state again.
#pragma once

#include <cstdint>
#include <ctime>

// Safe in a signal handler.
void host_note_wait();

// The counter.
uint32_t host_staleness();

// Notes a wait when the call it spans took long.
class StalenessWatch {
 public:
  StalenessWatch();
  ~StalenessWatch();
  StalenessWatch(const StalenessWatch&) = delete;
  StalenessWatch& operator=(const StalenessWatch&) = delete;

 private:
  timespec started_;
};

// The moments at which the run may have stood still for long: a wait for a
// key, a write to standard output that took long (a pipe whose reader
// pauses, a terminal held with Ctrl-S), a stop (Ctrl-Z).  What a search saw
// of a file counts as current until the next of them, and for a second at
// most; after that, a change asks the host again before it relies on what
// the search saw, and a search asks for the file's state again.
#pragma once

#include <cstdint>
#include <ctime>

// Safe in a signal handler.
void host_note_wait();

// Goes up at every such moment, and at least once a second.
uint32_t host_waits();

// Notes a wait when the call it spans took long.
class WaitWatch {
 public:
  WaitWatch();
  ~WaitWatch();
  WaitWatch(const WaitWatch&) = delete;
  WaitWatch& operator=(const WaitWatch&) = delete;

 private:
  timespec started_;
};

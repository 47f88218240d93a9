#include "dos/host/host_staleness.h"

#include <atomic>

namespace {

std::atomic<uint32_t> waits_noted{0};
static_assert(std::atomic<uint32_t>::is_always_lock_free);

// Longer than any write that merely hands the data on, shorter than any
// pause a person or another program makes.
constexpr long long long_call_nanoseconds = 20'000'000;

// The coarse clock costs no system call.
timespec now() {
  timespec moment{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &moment);
  return moment;
}

}  // namespace

void host_note_wait() { waits_noted.fetch_add(1, std::memory_order_relaxed); }

uint32_t host_staleness() {
  return waits_noted.load(std::memory_order_relaxed) + static_cast<uint32_t>(now().tv_sec);
}

StalenessWatch::StalenessWatch() : started_(now()) {}

StalenessWatch::~StalenessWatch() {
  timespec ended = now();
  long long elapsed = (static_cast<long long>(ended.tv_sec) - started_.tv_sec) * 1'000'000'000LL +
                      (ended.tv_nsec - started_.tv_nsec);
  if (elapsed >= long_call_nanoseconds) host_note_wait();
}

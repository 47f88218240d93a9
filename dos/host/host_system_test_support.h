// Helpers for the host layer's tests: running a piece of the layer in a
// child process (so that its global state, signals and exits stay there),
// and a pseudo-terminal that the child takes as its controlling terminal.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "dos/test_names.h"

namespace host_test {

using dos_test::test_name;

// Runs `body` in a child process, which exits with its result; returns the
// child's wait status.  `before_wait` runs in the parent meanwhile, with the
// child's process id.  A child that hangs is killed after `limit_seconds`
// (and so reads as killed by SIGKILL).
inline int run_in_child(const std::function<int()>& body,
                        const std::function<void(pid_t)>& before_wait = nullptr,
                        int limit_seconds = 20) {
  // What the runner has printed but not written yet (its first line stays
  // buffered while its output is a pipe) must not be written a second time,
  // by a child that exits through exit(), into the streams the test reads.
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    // The child starts as a program started from a shell would, whatever the
    // test runner inherited (nohup, for one, ignores SIGHUP); a test that
    // wants a signal ignored says so in its body.
    for (int signal_number : {SIGHUP, SIGINT, SIGTERM, SIGPIPE}) signal(signal_number, SIG_DFL);
    int result = body();
    _exit(result);
  }
  if (before_wait) before_wait(child);
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(limit_seconds);
  int status = 0;
  for (;;) {
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) return status;
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() > give_up) kill(child, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

inline bool exited_with(int status, int code) {
  return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

inline bool killed_by(int status, int signal_number) {
  return WIFSIGNALED(status) && WTERMSIG(status) == signal_number;
}

// Everything readable from `fd` until its writers are gone or `timeout_ms`
// passes without data.
inline std::string read_until_closed(int fd, int timeout_ms = 5000) {
  std::string data;
  char chunk[4096];
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, timeout_ms) <= 0) break;
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got <= 0) break;
    data.append(chunk, static_cast<size_t>(got));
  }
  return data;
}

// A pseudo-terminal pair.  The child side calls make_controlling() after
// fork to make the terminal its own, as a login shell's job would have it.
struct PseudoTerminal {
  int master = -1;
  std::string slave_name;

  PseudoTerminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave_name = ptsname(master);
  }
  ~PseudoTerminal() {
    if (master >= 0) close(master);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ok() const { return master >= 0 && !slave_name.empty(); }

  // In the child: a new session with this terminal as its controlling
  // terminal and as standard input, output and error.
  bool make_controlling() const {
    if (setsid() < 0) return false;
    int slave = open(slave_name.c_str(), O_RDWR);
    if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) return false;
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (slave > 2) close(slave);
    return true;
  }

  // The terminal's settings as the parent sees them.
  termios settings() const {
    termios current{};
    int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    tcgetattr(slave, &current);
    close(slave);
    return current;
  }

  // Waits until `done(settings())` holds, at most `timeout_ms`.
  bool wait_for_settings(const std::function<bool(const termios&)>& done,
                         int timeout_ms = 5000) const {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < give_up) {
      if (done(settings())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  void type(const std::string& keys) const {
    ssize_t written = write(master, keys.data(), keys.size());
    (void)written;
  }

  // What the child wrote to the terminal, read until it is quiet.
  std::string screen(int quiet_ms = 300) const { return read_until_closed(master, quiet_ms); }
};

inline bool is_raw(const termios& t) {
  return (t.c_lflag & ECHO) == 0 && (t.c_lflag & ICANON) == 0 && (t.c_iflag & ICRNL) == 0;
}

inline bool is_cooked(const termios& t) {
  return (t.c_lflag & ECHO) != 0 && (t.c_lflag & ICANON) != 0 && (t.c_iflag & ICRNL) != 0;
}

}  // namespace host_test

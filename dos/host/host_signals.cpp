/*
 * Ending signals reach host_end_run_on_signal(), which notes the signal while a change holds
 * signals and otherwise has end_now() tidy up and die of it. A noted signal waits in
 * deferred_signal until deliver_deferred_signal() finds no change under way, or until
 * host_end_run_if_signalled() ends the run regardless. Stop and continue have handlers of their
 * own, which hand the terminal over and take it back.
 */
#include "dos/host/host_signals.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "dos/host/host_console.h"
#include "dos/host/host_drive_config.h"
#include "dos/host/host_keyboard.h"
#include "dos/change_sequence.h"
#include "dos/host/host_staleness.h"

namespace {

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

volatile sig_atomic_t deferred_signal = 0;

bool was_ignored(int signal_number) {
  struct sigaction current {};
  sigaction(signal_number, nullptr, &current);
  return current.sa_handler == SIG_IGN;
}

void block_ending_signals() {
  sigset_t all{};
  sigemptyset(&all);
  for (int signal_number : ending_signals) sigaddset(&all, signal_number);
  sigprocmask(SIG_BLOCK, &all, nullptr);
}

// Expects the signal to be blocked: raise() then leaves it pending, and unblocking delivers it
// with the default action. Should the process survive, SIGINT (2) gives exit status 130.
[[noreturn]] void die_of(int signal_number) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  sigset_t only{};
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  raise(signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  _exit(128 + signal_number);  // only if the signal could not end the process
}

// Every step here is safe in a signal handler.  The file comes before the
// output: writing the output may block, the file must be whole regardless.
[[noreturn]] void end_now(int signal_number) {
  // A second Ctrl-C must not break into the steps below.
  block_ending_signals();
  host_restore_terminal();
  put_back_left_change();
  host_sync_drive_images();
  // After SIGPIPE the reader is gone, so there is nobody to write the rest to.
  if (signal_number != SIGPIPE) host_console_flush_from_signal();
  die_of(signal_number);
}

void on_ending_signal(int signal_number) {
  int saved_errno = errno;
  host_end_run_on_signal(signal_number);
  errno = saved_errno;
}

void install(int signal_number, void (*handler)(int), const sigset_t& mask) {
  if (was_ignored(signal_number)) return;
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = mask;
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, nullptr);
}

sigset_t handler_mask() {
  sigset_t mask{};
  sigemptyset(&mask);
  for (int signal_number : ending_signals) sigaddset(&mask, signal_number);
  sigaddset(&mask, SIGTSTP);
  sigaddset(&mask, SIGCONT);
  return mask;
}

// Ctrl-Z: the shell gets the terminal back as it gave it; on "fg" the
// keyboard's settings are set again.
void on_stop(int signal_number) {
  int saved_errno = errno;
  host_suspend_terminal();
  struct sigaction default_action {};
  struct sigaction ours {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  // Our own action is kept in `ours` and set again after the stop; with the handler still in
  // place, the raised signal would not stop the process.
  sigaction(signal_number, &default_action, &ours);
  sigset_t only{};
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  raise(signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);  // stops here until continued
  sigprocmask(SIG_BLOCK, &only, nullptr);
  sigaction(signal_number, &ours, nullptr);
  host_resume_terminal();
  errno = saved_errno;
}

void on_continue(int) {
  int saved_errno = errno;
  // Files may have changed while the run was stopped, so this counts as a wait.
  host_note_wait();
  host_resume_terminal();
  errno = saved_errno;
}

}  // namespace

void host_install_signal_handlers() {
  sigset_t mask = handler_mask();
  for (int signal_number : ending_signals) install(signal_number, on_ending_signal, mask);
  install(SIGTSTP, on_stop, mask);
  install(SIGCONT, on_continue, mask);
}

void host_end_run_on_signal(int signal_number) {
  if (change_holds_signals()) {
    // The first signal noted wins: SIGINT followed by SIGTERM ends the run as SIGINT.
    if (deferred_signal == 0) deferred_signal = signal_number;
    return;
  }
  end_now(signal_number);
}

void deliver_deferred_signal() {
  int signal_number = deferred_signal;
  if (signal_number != 0 && !change_under_way()) end_now(signal_number);
}

void host_end_run_if_signalled() {
  int signal_number = deferred_signal;
  if (signal_number != 0) end_now(signal_number);
}

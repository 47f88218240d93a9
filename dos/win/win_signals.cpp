#include "dos/win/win_signals.h"

#include <atomic>
#include <cstdlib>

#include "dos/change_sequence.h"
#include "dos/win/win_attribute_change.h"
#include "dos/win/win_console.h"

namespace {

std::atomic<DWORD> requested_exit_code{0};
std::atomic<bool> end_requested{false};

constexpr DWORD program_grace_milliseconds = 500;

[[noreturn]] void exit_process(DWORD exit_code) { ExitProcess(exit_code); }

void end_process_from_handler(DWORD exit_code) { exit_process(exit_code); }

BOOL WINAPI on_control_event(DWORD event) {
  return win_handle_control_event(event, program_grace_milliseconds, end_process_from_handler);
}

}  // namespace

void win_install_control_handler() { SetConsoleCtrlHandler(on_control_event, TRUE); }

bool win_end_requested() { return end_requested.load(); }

void win_request_end(DWORD exit_code) {
  DWORD none = 0;
  requested_exit_code.compare_exchange_strong(none, exit_code);
  end_requested.store(true);
}

void win_end_run(DWORD exit_code) {
  win_console_flush();
  put_back_left_change();
  exit_process(exit_code);
}

void deliver_deferred_signal() {
  if (end_requested.load() && !change_under_way()) win_end_run(requested_exit_code.load());
}

BOOL win_handle_control_event(DWORD event, DWORD grace_milliseconds, void (*end_process)(DWORD exit_code)) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  win_request_end(control_c_exit_code);
  // The program's thread ends the run itself at its next DOS call, or at
  // once while it waits for a key.
  Sleep(grace_milliseconds);
  // It did not: from here no change begins, and one under way is waited for
  // (a change has no waits of its own, so that is short), or put back.
  hold_off_attribute_changes();
  end_process(requested_exit_code.load());
  return TRUE;
}

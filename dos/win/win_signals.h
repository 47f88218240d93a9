// Ctrl-C, Ctrl-Break, closing the console window, logging off and a closed
// output pipe: each ends the run, never in the middle of a file.
//
// Windows runs a control handler on a thread of its own.  The handler asks
// the run to end and gives the program's thread a moment to end it at its
// next DOS call (so that its output comes out whole); then it waits, through
// the lock that a change holds (win_attribute_change.h), until no file is
// half changed, keeps any other change from beginning, and ends the process.
#pragma once

#include <windows.h>

// Installs the control handler.
void win_install_control_handler();

// The exit code of a run ended by Ctrl-C, as Windows' own handler gives it.
constexpr DWORD control_c_exit_code = 0xC000013A;

// Asks the run to end with `exit_code`: at once when no change is under way,
// else as soon as the change is finished or put back.  Safe on any thread.
void win_request_end(DWORD exit_code);

// True when the run was asked to end.
bool win_end_requested();

// Ends the run now, from the program's thread: the output is written, a
// change under way is put back, the process ends with `exit_code`.
[[noreturn]] void win_end_run(DWORD exit_code);

// The control handler's work, apart so that it can be tested: how long it
// gives the program's thread before it ends the process itself, and how it
// ends it.
BOOL win_handle_control_event(DWORD event, DWORD grace_milliseconds, void (*end_process)(DWORD exit_code));

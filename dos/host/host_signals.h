// Ctrl-C, hang-up, termination and a closed output pipe on the host.
//
// Each ends the run as it would end any command line tool: the process dies
// of the signal, so that its parent sees which one.  Before it does, the
// terminal gets its settings back, and a file whose change has begun is
// finished or put back to its found attributes.  While a change holds
// signals (change_sequence.h) a signal is only noted; it takes effect when
// the change is complete and its line printed, through
// deliver_deferred_signal().
#pragma once

#include "dos/change_sequence.h"  // deliver_deferred_signal()

// Installs the handlers.  A signal that the run was started with ignored
// (nohup, a background job of a script) stays ignored.
void host_install_signal_handlers();

// Ends the run when a signal was noted, whether a change is marked as under
// way or not.  For a wait for a key: no step of a change runs while the
// program waits, so the file can be settled, and Ctrl-C must not wait for
// an answer.
void host_end_run_if_signalled();

// Ends the run as `signal_number` does, or, while a change is under way,
// notes it for deliver_deferred_signal() and returns.  Safe in a signal
// handler.
void host_end_run_on_signal(int signal_number);

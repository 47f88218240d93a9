// The one attribute change that may be under way when the run ends early.
//
// The program changes a file's attributes in two calls: Set File Attributes
// with 0 ("clear", which on a host only makes the file writable) and, after
// the stamps are written, Set File Attributes with the new byte.  Between the
// two the file may hold a state that is not its own.  Whoever ends the run
// (a signal or console handler, or the normal end) calls
// host_settle_pending_change() so that such a file is put back to the
// attributes it was found with.  Each host provides these three.
#pragma once

// True between "clear" and the call that completes or undoes the change.
bool host_change_in_progress();

// Puts the file of an unfinished change back to its found attributes; does
// nothing when no change is under way.  Safe to call from a signal handler
// (or, on hosts whose handlers run on a thread of their own, from that
// thread), and it runs at most once per change even when interrupted by
// itself.  The host also calls it at process exit.
void host_settle_pending_change();

// Ends the run as a signal that came while a change was under way would
// have, once no change is under way any more; does nothing otherwise.  The
// file calls use it at the end of the final Set File Attributes of a change.
void host_deliver_deferred_signal();

// The one attribute change that may be under way when the run ends early.
//
// The program changes a file's attributes in two calls: Set File Attributes
// with 0 ("clear", which on the host only makes the file writable) and, after
// the stamps are written, Set File Attributes with the new byte.  Between the
// two the file may hold a mode that is not its own.  Whoever ends the run
// (a signal handler, or the normal end) calls host_settle_pending_change() so
// that such a file is put back to the mode and user.DOSATTRIB value it was
// found with.
#pragma once

// True between "clear" and the call that completes or undoes the change.
bool host_change_in_progress();

// Puts the file of an unfinished change back to its found mode and
// user.DOSATTRIB value; does nothing when no change is under way.  Safe to
// call from a signal handler (it uses only a fixed record and plain system
// calls, and runs at most once per change even when interrupted by itself).
// The host layer also calls it at process exit.
void host_settle_pending_change();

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

// A drive that keeps its own change record (a FAT image's) tells when a
// change begins and when it is over, so that signals are held back and the
// end of the run puts the change back as for the host's own: one mechanism
// for every drive.  `put_back` forgets or undoes the drive's change; it must
// be safe in a signal handler.  Only one change is under way at a time.
using DriveChangePutBack = void (*)(void* drive);
void note_drive_change_begun(DriveChangePutBack put_back, void* drive);
// Does nothing unless `drive` has the change under way.
void note_drive_change_ended(void* drive);
// True between begun and ended.
bool drive_change_under_way();
// The call that ends a change has begun, and the file's line (the new
// stamp, or the error) is yet to be printed after it: a signal that comes
// from now on is held as one during the change was, until the next file
// call releases it and delivers it.
void hold_signals_for_the_line();
bool signals_held_for_the_line();
void release_signals_for_the_line();
// Calls the put-back of the change under way, once, and ends it.
void put_back_drive_change();

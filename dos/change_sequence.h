// One attribute change, as DOS's calls make it.
//
// The program changes a file with a sequence of DOS calls on one path:
//
//   Set File Attributes with 0 ("clear")   begins the change: the file is
//                                          made ready to be opened for
//                                          writing, and what the search
//                                          found of it is kept;
//   Open File, Set File Date and Time,
//   Close File on that file                are its middle;
//   the next Set File Attributes on the
//   same path                              finishes it with the byte wanted.
//
// Set File Attributes with any other byte, where no change is under way, is
// a change begun and finished by one call.  Any other call (a search, an
// open of another file, a look at the current directory) first puts back a
// change the program left: the file gets the attributes it was found with.
//
// This file alone knows that order.  A drive carries out each step for one
// entry (Drive::begin_change, open_change_file, finish_change,
// put_back_change) and nothing of when it comes.  A step that fails ends the
// change: the file is put back as found, and the program's next Set File
// Attributes on it (the found byte, which it sets after a failed step) is a
// change of its own.
//
// Signals.  From "clear" until the file's line has been printed after the
// change's last step, a signal that would end the run waits: a host's
// handler asks change_holds_signals() and, where it is true, only notes the
// signal.  The next call that is no step of the change lets it take effect
// (deliver_deferred_signal()), so a run never ends with a file half
// changed or its line cut.
#pragma once

#include <cstdint>
#include <string_view>

#include "dos/dos.h"

class Drive;

// Set File Attributes on `path` of `drive`: a step of the change under way,
// or the beginning of one.
DosError sequence_set_attributes(Drive& drive, std::string_view path, uint8_t attributes);
// Open File on `path` of `drive`: the middle of the change under way when it
// is on that path, else an open like any other, after a change left is put
// back.
DosError sequence_open_file(Drive& drive, std::string_view path, uint8_t mode, int* file);

// Any call that is no step of the change under way: a change the program
// left is put back, then a signal that waited for it takes effect.
void end_left_change();

// True from the beginning of a change until the call after its last step.
// Safe in a signal handler, and from a thread of its own.
bool change_holds_signals();

// True from the beginning of a change until its last step.
bool change_under_way();

// Puts back a change left under way, once.  Safe in a signal handler (each
// drive's put-back is), and from a thread of its own.  The end of the run
// calls it, however the run ends.
void put_back_left_change();

// The drive is going: a change under way on it is forgotten (it has no
// put-back any more).
void forget_change_of(const Drive& drive);

// Provided by each host: ends the run as a signal that came while a change
// held signals would have, once none is held; does nothing otherwise.
void deliver_deferred_signal();

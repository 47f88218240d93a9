// Reading and changing the attributes of host entries, and the one change
// that "clear" begins and the next Set File Attributes on the same file ends.
//
// A change works on the entry the search found, reached from its
// directory's handle: before anything is written, a handle on the entry is
// checked to be that entry (device and inode, and its kind); the mode and
// user.DOSATTRIB are then set through the handle, and so is the put-back.
#pragma once

#include <sys/stat.h>

#include <string_view>

#include "dos/dos.h"
#include "dos/host/host_attributes.h"
#include "dos/host/host_names_view.h"

// The user.DOSATTRIB value of the entry `name` of a directory (never through
// a link).
DosAttribValue read_dos_attrib_at(int directory_fd, const char* name);

// The found state of an entry from one status call and the value.
FoundState found_state_of(const struct stat& status, DosAttribValue value);

// What a change does about the write bit of a file that has none.
enum class WriteBit : uint8_t {
  kept,         // nothing: a change that is not "clear"
  added_now,    // "clear": the owner's write bit at once
  when_needed,  // "clear" where the bit could be added now (the caller knows
                // that the process may and the mount allows it): the open for
                // writing adds it, or the write of the value that needs it
};

// Begins a change of the entry `name` of the directory `directory_fd`, the
// one that `found` describes (what the search saw of it; `owner` tells the
// entry apart for attribute_change_is_for()).  Nothing is written while the
// entry has a write bit: the change is only recorded.  With
// WriteBit::added_now a file without any write bit gets the owner's write
// bit now, through a handle checked to be the found entry; so does one with
// WriteBit::when_needed that was seen to change after the search, or that
// the search did not read itself.  An entry that is no longer the found one
// (after a wait, it is looked at again) fails with error 2.
DosError begin_attribute_change(int directory_fd, const char* name, const FoundState& found,
                                const void* owner, WriteBit write_bit);

// Open File for writing on the entry of a change under way: the write bit
// that "clear" left until needed is added now, through a handle checked to be
// the found entry.  On failure the change is put back.
DosError make_writable_for_open(int directory_fd, const void* owner);

// Ends the change begun last: the bits of `wanted` that differ from the byte
// the search reported are set in every place that holds them, starting from
// the found state, through a handle on the entry.  On failure the found
// state is put back.
DosError finish_attribute_change(int directory_fd, uint8_t wanted);

// True when a change is under way on the entry of `owner`.
bool attribute_change_is_for(const void* owner);

// Open File on the entry of a change under way tells it what it opened: a
// file that is not the found entry fails the open with error 2; one that
// was changed by others since the search (and not yet by us) gives the
// change its found state anew.
DosError note_opened_file(const void* owner, int fd, const struct stat& status);

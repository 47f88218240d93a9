// Reading and changing the attributes of host entries, and the one change
// that "clear" begins and the next Set File Attributes on the same file ends.
//
// A change works on the entry the search found, through one handle opened
// on it from its directory's handle, without following a link, once per
// change: before anything is written the handle is checked to be that entry
// (device and inode, and its kind); the stamps, the mode and user.DOSATTRIB
// are then set through it, and so is the put-back.
#pragma once

#include <sys/stat.h>

#include <string_view>

#include "dos/dos.h"
#include "dos/host/host_attributes.h"
#include "dos/host/host_handles.h"
#include "dos/host/host_names_view.h"

// The user.DOSATTRIB value of the entry `name` of a directory (never through
// a link), and of the entry a handle is on.
DosAttribValue read_dos_attrib_at(int directory_fd, const char* name);
DosAttribValue read_dos_attrib_of(const EntryHandle& handle);

// The found state of an entry from one status call and the value.
FoundState found_state_of(const struct stat& status, DosAttribValue value);
// The same into `*found`, every field of it.
void fill_found_state(const struct stat& status, DosAttribValue&& value, FoundState* found);

// What a change does about the write bit of a file that has none.  No step
// but a value write by an owner without CAP_DAC_OVERRIDE needs one on this
// host: stamps and the mode go through the handle whatever its mode.
enum class WriteBit : uint8_t {
  kept,         // nothing: a change that is not "clear"
  added_now,    // "clear" where it is not known that the bit could be
                // added: the owner's write bit at once, so that a refusal
                // shows on "clear"
  when_needed,  // "clear" where the bit could be added now (the caller knows
                // that the process may and the mount allows it): the write
                // of the value that needs it adds it, if any does
};

// Begins a change of the entry `name` of the directory `directory_fd`, the
// one that `found` describes (what the search saw of it).  Any change of
// this record still under way is put back first.  `found_handle`, where the
// search read the entry through a handle, is that handle: the change takes
// it over (it closes it in every case) and opens none of its own.  Nothing
// is written while the
// entry has a write bit: the change is only recorded.  With
// WriteBit::added_now a file without any write bit gets the owner's write
// bit now, through the change's handle, unless the kernel would take a
// set-group-ID bit off with it (then the bit waits as with when_needed);
// WriteBit::when_needed becomes added_now where the search did not read the
// entry itself or it changed since.  An entry that is no longer the found
// one (after a wait it is looked at again) fails with error 2.
DosError begin_attribute_change(int directory_fd, const char* name, const FoundState& found, WriteBit write_bit,
                                EntryHandle found_handle = EntryHandle());

// Open File for writing on the entry of a change under way: the change's
// handle serves as the open file, checked to be the found entry; refused as
// an open for writing would be (error 19 on a read-only mount, 5 for an
// immutable or append-only file or one this process may neither stamp nor
// write).  `*fd` is the handle, `*modification_time` the file's then.
DosError open_change_file(int directory_fd, bool read_only_mount, EntryHandle* handle, timespec* modification_time);
// Close File on it: true when the change keeps the handle; false when the
// caller is to close it (the change ended while the file was open).
bool close_change_file(int fd);

// Ends the change begun last: the bits of `wanted` that differ from the byte
// the search reported are set in every place that holds them, starting from
// the found state, through the handle on the entry.  A mode change that
// would lose a set-group-ID bit fails with error 5 before anything is
// written.  On failure the found state is put back.
DosError finish_attribute_change(int directory_fd, uint8_t wanted);

// True when `status` is that of the regular file a change under way is on
// (an open for reading of it checks what it opened so).
bool is_entry_of_change(const struct stat& status);

// The change of this record: true between its beginning and its end.  Its
// put-back (nothing when none is under way) is safe in a signal handler and
// runs at most once per change, even when interrupted by itself.
bool host_change_in_progress();
// Whether the change that ended last needed the entry itself (a step wrote
// or checked it through a handle), as a search's handle for the next one
// pays only then.
bool host_last_change_held_entry();
void host_settle_pending_change();

// What tells beforehand whether this process could change an entry's mode.
//
// "clear" on a read-only file must add a write bit only where a later step
// needs it: most runs that set read-only find it set already, and a write
// bit added and taken away again costs a handle and two mode changes a file.
// Leaving it for later is right only where the change would succeed now, so
// that an error still shows on "clear"; these calls tell that from what the
// search read, without trying.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

// The status of the entry `name` of `directory_fd`, never through a link, as
// fstatat() gives it.  `*mode_unlocked` is set when the file system says
// that the entry is neither immutable nor append-only (either refuses any
// change of its mode); where it does not say, it is false.  Returns 0, or -1
// with errno.
int entry_status_at(int directory_fd, const char* name, struct stat* status, bool* mode_unlocked);

// True when this process may change the mode of an entry that `owner` owns:
// it is the owner, or it holds CAP_FOWNER and the owner is a user of its own
// user namespace (an owner that the namespace does not map reads as the
// overflow uid, and a capability never reaches it).
bool may_change_mode_of(uid_t owner);

// True when the file system that holds the directory open at `directory_fd`
// is mounted read-only, or when that cannot be learnt.
bool on_read_only_mount(int directory_fd);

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

#include <cstdint>

// The status of the entry `name` of `directory_fd`, never through a link, as
// fstatat() gives it.  `*mode_unlocked` is set when the file system says
// that the entry is neither immutable nor append-only (either refuses any
// change of its mode); where it does not say, it is false.  Returns 0, or -1
// with errno.
int entry_status_at(int directory_fd, const char* name, struct stat* status, bool* mode_unlocked);

// The status of what the handle `fd` stands for (a handle of any kind, one
// that opens nothing included), as entry_status_at() gives it for a name.
// `*locked` is set when the file system says that the entry is immutable or
// append-only, `*mode_unlocked` (where given) as entry_status_at() sets it.
// Returns 0, or -1 with errno.
int handle_status(int fd, struct stat* status, bool* locked, bool* mode_unlocked = nullptr);

// The status of the directory open at `fd`, as status_of_open() gives it,
// and `*mount`: an id of the mount it lies on that no other mount takes in
// this boot (0 where the kernel gives none).  Returns 0, or -1 with errno.
int directory_status(int fd, struct stat* status, uint64_t* mount);

// True when this process may change the mode of an entry that `owner` owns:
// it is the owner, or it holds CAP_FOWNER and the owner is a user of its own
// user namespace (an owner that the namespace does not map reads as the
// overflow uid, and a capability never reaches it).
bool may_change_mode_of(uid_t owner);

// True when this process may write a user.* value of a file that has no
// write bit: it holds CAP_DAC_OVERRIDE, and the owner and group are ids of
// its user namespace.  An owner without it needs the write bit first.
bool may_write_values_without_write_bit(uid_t owner, gid_t group);

// True when the kernel would take the set-group-ID bit off a file of mode
// `mode` and group `group` that this process changes the mode of: the
// process is not in that group and holds no CAP_FSETID over it.  Nothing
// could set the bit back, so such a mode change is not made.
bool mode_change_drops_set_group_bit(mode_t mode, gid_t group);

// True when the file system that holds the directory open at `directory_fd`
// is mounted read-only, or when that cannot be learnt.
bool on_read_only_mount(int directory_fd);

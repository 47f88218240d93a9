// Host entries reached by handle, never again by name.
//
// A name is looked up once, relative to an open directory handle and
// without following a link; what is done to the entry afterwards goes
// through the handle so obtained.  Whatever is renamed, removed or swapped
// for a link while the program runs, a change reaches only that entry.
// Every function here is a plain system call or two on fixed data, so that
// the signal path may use the ones on an EntryHandle.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

// Opens the directory `name` of `parent_fd` for reading; a link there is
// followed only with `follow_link`.  Returns the descriptor, or -1 with errno.
int open_directory_at(int parent_fd, const char* name, bool follow_link);

// A handle on one entry (file or directory): opened for reading, never
// blocking and never taking a terminal, so that no FIFO or device put in its
// place is waited on; where this user may not read it, a handle that opens
// nothing (O_PATH).  A link in its place is never followed.
struct EntryHandle {
  int fd = -1;
  bool io_capable = false;  // opened for I/O: the f* calls serve
};

// Opens a handle on the entry `name` of `directory_fd` (a link is not
// followed: the handle is then on the link) and reads its status.  Returns 0
// or the errno.
int open_entry_handle(int directory_fd, const char* name, EntryHandle* handle, struct stat* status);
void close_entry_handle(EntryHandle* handle);

// Through the handle, never by a name: the mode, and the extended attribute
// `attribute`.  Each returns 0 (or the length read) or -1 with errno.  On a
// handle that opens nothing only the mode can be changed (with fchmodat2,
// Linux 6.6; ENOSYS before it).
int chmod_entry(const EntryHandle& handle, mode_t mode);
int set_entry_value(const EntryHandle& handle, const char* attribute, const void* value, size_t size);
int remove_entry_value(const EntryHandle& handle, const char* attribute);
ssize_t get_entry_value(const EntryHandle& handle, const char* attribute, void* value, size_t size);

// The extended attribute of the entry `name` of `directory_fd`, without
// following a link, or -1 with errno.
ssize_t get_value_at(int directory_fd, const char* name, const char* attribute, void* value, size_t size);

// The status of what `fd` is open on.  Asked as fstatat() does, which no
// interposed library changes: faketime, for one, shifts what fstat() says of
// a file's times.
int status_of_open(int fd, struct stat* status);

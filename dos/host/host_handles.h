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

// Opens the directory at `relative_path` (names parted by '/') below the
// directory `ancestor_fd`, in one call, never through a link in any of its
// components (openat2 with RESOLVE_NO_SYMLINKS, Linux 5.6).  What it opens
// is for the caller to check.  Returns the descriptor, or -1 with errno
// (ENOSYS where the kernel lacks the call).
int open_directory_below(int ancestor_fd, const char* relative_path);

// A handle on one entry (file or directory), opened once by its name and
// never through a link: everything a change does to the entry goes through
// it.  It opens nothing for I/O (O_PATH) where the kernel's value calls take
// such a handle.  This kernel's do not (getxattrat and setxattrat refuse
// it as fgetxattr does), so that the handle can carry user.DOSATTRIB too it
// is opened for reading, never blocking and never taking a terminal (no FIFO
// or device put in its place is waited on); where this user may not read
// the file, for writing (a file of mode 0200 to its owner); where neither,
// a handle that opens nothing, through which stamps and the mode still go.
struct EntryHandle {
  int fd = -1;
  bool io_capable = false;  // opened for I/O: the f* calls serve
};

// Opens a handle on the entry `name` of `directory_fd` (a link is not
// followed: the handle is then on the link) and reads its status through it;
// `*locked`: the file system says it is immutable or append-only.  Returns
// 0 or the errno.
int open_entry_handle(int directory_fd, const char* name, EntryHandle* handle, struct stat* status, bool* locked);
void close_entry_handle(EntryHandle* handle);

// A handle for a search to read the entry `name` of `directory_fd` through
// (status and user.DOSATTRIB), so that a change that follows finds the entry
// in it and looks up no name again: opened as open_entry_handle() opens it
// first, never through a link, never waiting, but with none of its second
// tries.  Returns 0 or the errno; where it fails the search reads the entry
// by its name.
int open_search_handle(int directory_fd, const char* name, EntryHandle* handle);

// Through the handle, never by a name: the mode, the stamps (as
// utimensat() takes them), and the extended attribute `attribute`.  Each
// returns 0 (or the length read) or -1 with errno.  A value is out of
// reach of a handle that opens nothing where the kernel's calls refuse it
// (EACCES); the mode changes through it with fchmodat2 (Linux 6.6; ENOSYS
// before it).
int chmod_entry(const EntryHandle& handle, mode_t mode);
int set_entry_times(const EntryHandle& handle, const struct timespec times[2]);
int set_entry_value(const EntryHandle& handle, const char* attribute, const void* value, size_t size);
int remove_entry_value(const EntryHandle& handle, const char* attribute);
ssize_t get_entry_value(const EntryHandle& handle, const char* attribute, void* value, size_t size);
// Whether this process could open the handle's file for writing by its
// permissions (ACLs included), without opening it.  0 or -1 with errno.
int check_write_access(const EntryHandle& handle);

// The extended attribute of the entry `name` of `directory_fd`, without
// following a link, or -1 with errno.
ssize_t get_value_at(int directory_fd, const char* name, const char* attribute, void* value, size_t size);

// The status of what `fd` is open on.  Asked as fstatat() does, which no
// interposed library changes: faketime, for one, shifts what fstat() says of
// a file's times.
int status_of_open(int fd, struct stat* status);

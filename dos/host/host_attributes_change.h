// Reading and changing the attributes of host entries, and the one change
// that "clear" begins and the next Set File Attributes on the same file ends.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "dos/dos.h"
#include "dos/host/host_attributes.h"
#include "dos/host/host_names_view.h"

// The user.DOSATTRIB value of the entry at `host_path` (never through a
// link), or of an open file.
DosAttribValue read_dos_attrib(const char* host_path);
DosAttribValue read_dos_attrib(int fd);

// The found state of an entry from one status call and the value.
FoundState found_state_of(const struct stat& status, DosAttribValue value);

// Begins a change of the entry at `host_path`: its found state is taken
// from `remembered` where that still holds, else from the host, and kept
// until the change ends.  With `make_writable` ("clear") a file without any
// write bit gets the owner's write bit now.  `remembered` is forgotten,
// since the change makes it out of date.
DosError begin_attribute_change(const std::string& host_path, FoundState& remembered,
                                bool is_directory, bool make_writable);

// Ends the change begun last: the bits of `wanted` that differ from the byte
// the search reported are set in every place that holds them, starting from
// the found state.  On failure the found state is put back.
DosError finish_attribute_change(uint8_t wanted);

// True when a change is under way on the entry at `host_path`.
bool attribute_change_is_for(std::string_view host_path);

// True when a change is under way on the entry at `host_path` whose found
// state the search took with no wait since (see host_waits.h): Open File
// then needs no status of its own.
bool attribute_change_found_state_is_current(std::string_view host_path);

// Open File tells the change about the file it opened, so that a found state
// taken on trust can be checked with the status it got anyway.
void note_opened_file(std::string_view host_path, int fd, const struct stat& status);

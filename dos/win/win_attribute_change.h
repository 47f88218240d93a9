// The one attribute change that "clear" begins and the next Set File
// Attributes on the same file ends, made through one handle on the entry.
//
// "clear" only makes the file writable (it takes the read-only bit away,
// and does nothing when there is none) and remembers the attributes found;
// the call after it sets only the bits that differ from the byte the search
// reported.  A change left unfinished, or one whose last step fails, gets
// the found attributes back.  The console's control handler runs on a
// thread of its own: a change holds a lock from its beginning to its end,
// so that the handler can wait for the file to be whole.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "dos/dos.h"

// The identity of a file: its volume and its index there.
struct FileIdentity {
  DWORD volume = 0;
  uint64_t index = 0;
  bool operator==(const FileIdentity& other) const { return volume == other.volume && index == other.index; }
};

// What a search saw of the entry, so that the change can tell that the
// entry it reaches is the one found.
struct FoundEntry {
  uint8_t byte = 0;       // the attribute byte the search reported
  DWORD attributes = 0;   // Windows' own, as the search saw them
  FileIdentity identity;  // index 0: the file system gave none in its listing
  FILETIME last_write_time{};
  uint64_t size = 0;
};

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info);

// Opens the entry itself (never what a link names) with `access`; fails with
// error 2 when it is no longer the entry found (another file, or another
// kind of entry, took the name since).  Where the listing gave no file
// index, the entry must have the found last-write time and size instead.
DosError open_found_entry(const std::wstring& host_path, const FoundEntry& found, DWORD access, DWORD share,
                          HANDLE* handle, BY_HANDLE_FILE_INFORMATION* info);

// Begins a change of the entry at `host_path` (any change under way is put
// back first).  With `make_writable` ("clear") the read-only bit goes now.
DosError begin_attribute_change(const std::wstring& host_path, const FoundEntry& found, bool make_writable);

// Ends the change begun last with the byte `wanted`: the bits of A, S, H and
// R that differ from the found byte are set, the others stay as found.  On
// failure the found attributes are put back.
DosError finish_attribute_change(uint8_t wanted);

// True between a change's beginning and its end.
bool win_change_in_progress();
// Puts the file of an unfinished change back to its found attributes; does
// nothing when no change is under way.  Safe from the control handler's
// thread: it waits for a step under way to end.
void win_settle_pending_change();

// Waits until no change is under way (a change left by the program is put
// back), and keeps any other from beginning for the rest of the process.
// For the control handler, on its own thread, before it ends the process.
void hold_off_attribute_changes();

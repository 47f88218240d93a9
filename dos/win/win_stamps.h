// Last-write times (FILETIME, UTC) as DOS date and time stamps in local
// time, by Windows' own time zone rules.
#pragma once

#include <windows.h>

#include "dos/dos.h"
#include "dos/dos_stamp.h"

// The local time of `time`, seconds rounded down to even; before 1-01-1980
// it reads as that, after 12-31-2107 23:59:58 as that.
DosStamp dos_stamp_from_filetime(FILETIME time);

// The last-write time to store when the stamp `wanted` is written on a file
// whose own last-write time is `found`.  Where the packed date of `wanted`
// equals the one `found` reads as, the file keeps its own date; where the
// packed time equals, its own time of day to the 100 ns.  Fails with error
// 13 (nothing to store) when `wanted` names no real date or time, or a local
// time that the clock skips; a local time that occurs twice is its first
// occurrence.
DosError filetime_for_stamp(DosStamp wanted, FILETIME found, FILETIME* result);

// The local time of `time` by Windows' own time zone rules for its year;
// false where Windows cannot tell it.
bool local_time_of(FILETIME time, SYSTEMTIME* local);

// Modification times as DOS date and time stamps, in local time.
#pragma once

#include <ctime>

#include "dos/dos_stamp.h"

// The local time of `seconds` (the process's TZ), seconds rounded down to
// even; times before 1-01-1980 0:00:00 read as that, times after
// 12-31-2107 23:59:58 as that.
DosStamp dos_stamp_from_time(time_t seconds);

// The local civil time of `seconds`, unclamped (a leap second reads as 59).
// False for a moment no calendar of the C library holds.
bool local_civil_of(time_t seconds, CivilTime* civil);

// The moment whose local time is `civil`: a time that occurs twice (when
// summer time ends) is its first occurrence.  False when the clock skips
// that local time (when summer time begins), or the year is out of reach.
bool moment_of_local(const CivilTime& civil, time_t* seconds);

// The moment that the packed local date and time name.  False, and nothing
// written, when the packed value is no real date or time (month 0 or 13-15,
// day 0 or past the month's end, hour 24-31, minute or second 60-63), or a
// local time that the clock skips.
bool time_from_dos_stamp(DosStamp stamp, time_t* seconds);

// The modification time that Set File Date and Time gives a file whose
// modification time was `found` when it was opened: where the packed date
// of `stamp` is the one `found` reads as, the file's own date stays; where
// the packed time is, its own time of day stays, to the nanosecond.  False
// as time_from_dos_stamp() for values no host can store.
bool modification_time_for(DosStamp stamp, const timespec& found, timespec* result);

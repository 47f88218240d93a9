// Modification times as DOS date and time stamps, in local time.
#pragma once

#include <ctime>

#include "dos/dos_stamp.h"

// The local time of `seconds` (the process's TZ), seconds rounded down to
// even; times before 1-01-1980 0:00:00 read as that, times after
// 12-31-2107 23:59:58 as that.
DosStamp dos_stamp_from_time(time_t seconds);

// The moment that the packed local date and time name.  False, and nothing
// written, when the packed value is no real date or time (month 0 or 13-15,
// day 0 or past the month's end, hour 24-31, minute or second 60-63).
bool time_from_dos_stamp(DosStamp stamp, time_t* seconds);

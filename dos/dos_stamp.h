// Packed DOS dates and times and the calendar they stand for.  What a host
// adds is only how its own clock maps to local civil time.
#pragma once

#include <cstdint>

#include "dos/dos.h"

struct DosStamp {
  DosDate date;
  DosTime time;
};

// A local date and time as a calendar shows it; `second` is 0 to 59.
struct CivilTime {
  int year;
  int month;   // 1-12
  int day;     // 1-31
  int hour;    // 0-23
  int minute;  // 0-59
  int second;  // 0-59
};

constexpr int first_dos_year = 1980;
constexpr int last_dos_year = 2107;

constexpr DosStamp earliest_dos_stamp = {pack_date(0, 1, 1), pack_time(0, 0, 0)};  // 1-01-1980 0:00:00
constexpr DosStamp latest_dos_stamp = {pack_date(last_dos_year - first_dos_year, 12, 31),
                                        pack_time(23, 59, 58)};  // 12-31-2107 23:59:58

bool civil_is_leap_year(int year);
int civil_days_in_month(int year, int month);

// Days since 1-01-1970 of a date of the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t year, int month, int day);

// The stamp of a local time: seconds rounded down to even, a leap second
// (60) read as 58; a year before 1980 reads as the earliest stamp, one after
// 2107 as the latest.
DosStamp dos_stamp_from_civil(const CivilTime& civil);

// The civil time a packed stamp names.  False when it names none: month 0 or
// 13-15, day 0 or past the month's end, hour 24-31, minute or second 60-63.
bool civil_from_dos_stamp(DosStamp stamp, CivilTime* civil);

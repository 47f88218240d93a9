#include "dos/host/host_stamps.h"

#include <cstdint>

namespace {

constexpr int first_dos_year = 1980;
constexpr int last_dos_year = 2107;

constexpr DosStamp earliest_stamp = {0x0021, 0x0000};  // 1-01-1980 0:00:00
constexpr DosStamp latest_stamp = {
    static_cast<DosDate>((last_dos_year - first_dos_year) << 9 | 12 << 5 | 31),
    static_cast<DosTime>(23 << 11 | 59 << 5 | 29)};  // 12-31-2107 23:59:58

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : lengths[month - 1];
}

// Days since 1-01-1970 of a date of the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t year, int month, int day) {
  year -= month <= 2;
  int64_t era = (year >= 0 ? year : year - 399) / 400;
  int64_t year_of_era = year - era * 400;
  int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

int64_t local_seconds_of(time_t moment) {
  tm local{};
  if (localtime_r(&moment, &local) == nullptr) return moment;
  return days_from_civil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) * 86400 +
         local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

// The moment whose local time is `local_seconds` (counted like a time_t).
// mktime would do, but it looks at the zone file again on every call, one
// more system call for every file stamped; the zone's offset from
// localtime_r, which does not, gives the same answer in two or three steps.
time_t time_of_local(int64_t local_seconds) {
  auto moment = static_cast<time_t>(local_seconds);
  for (int step = 0; step < 4; ++step) {
    auto next = static_cast<time_t>(local_seconds - (local_seconds_of(moment) - moment));
    if (next == moment) return moment;
    if (step == 3) return next > moment ? next : moment;  // a local time skipped by the clock
    moment = next;
  }
  return moment;
}

}  // namespace

DosStamp dos_stamp_from_time(time_t seconds) {
  tm local{};
  if (localtime_r(&seconds, &local) == nullptr) {
    // Only times far outside any calendar fail to convert.
    return seconds < 0 ? earliest_stamp : latest_stamp;
  }
  int year = local.tm_year + 1900;
  if (year < first_dos_year) return earliest_stamp;
  if (year > last_dos_year) return latest_stamp;
  DosStamp stamp;
  stamp.date = static_cast<DosDate>((year - first_dos_year) << 9 | (local.tm_mon + 1) << 5 |
                                    local.tm_mday);
  // A leap second (tm_sec 60) reads as 58, the last even second there is.
  int half_seconds = local.tm_sec / 2 > 29 ? 29 : local.tm_sec / 2;
  stamp.time = static_cast<DosTime>(local.tm_hour << 11 | local.tm_min << 5 | half_seconds);
  return stamp;
}

bool time_from_dos_stamp(DosStamp stamp, time_t* seconds) {
  int year = first_dos_year + (stamp.date >> 9);
  int month = stamp.date >> 5 & 0x0F;
  int day = stamp.date & 0x1F;
  int hour = stamp.time >> 11;
  int minute = stamp.time >> 5 & 0x3F;
  int second = (stamp.time & 0x1F) * 2;
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return false;
  if (hour > 23 || minute > 59 || second > 59) return false;
  *seconds = time_of_local(days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second);
  return true;
}

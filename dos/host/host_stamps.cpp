#include "dos/host/host_stamps.h"

#include <cstdint>

namespace {

constexpr int64_t seconds_per_day = 86400;

int64_t local_seconds_of_civil(const CivilTime& civil) {
  return days_from_civil(civil.year, civil.month, civil.day) * seconds_per_day + civil.hour * 3600 +
         civil.minute * 60 + civil.second;
}

// The offset of local time from UTC at `moment`, in seconds.
bool offset_at(time_t moment, int64_t* offset) {
  tm local{};
  if (localtime_r(&moment, &local) == nullptr) return false;
  int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  *offset = days_from_civil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) * seconds_per_day +
            local.tm_hour * 3600 + local.tm_min * 60 + second - moment;
  return true;
}

// The last conversion: every file of a run is usually given the same local
// time, so one conversion serves them all.
struct LastConversion {
  bool known = false;
  int64_t local_seconds = 0;
  time_t moment = 0;
  bool valid = false;
};
LastConversion last_conversion;

// mktime would do, but it reads the zone file again on every call, one more
// system call for every file stamped, and it moves a skipped local time
// silently.  The moments whose local time this is are found from the zone's
// offsets around it; the earliest of them is the first occurrence.
bool moment_of_local_seconds(int64_t local_seconds, time_t* seconds) {
  if (last_conversion.known && last_conversion.valid && last_conversion.local_seconds == local_seconds) {
    // One look at the zone confirms it, should the zone have changed since.
    int64_t offset = 0;
    if (offset_at(last_conversion.moment, &offset) && last_conversion.moment + offset == local_seconds) {
      *seconds = last_conversion.moment;
      return true;
    }
  }
  bool found = false;
  time_t earliest = 0;
  // Zone offsets lie within a day of UTC; a day either side of the guess
  // covers both sides of any change of offset near it.
  for (int64_t probe : {-seconds_per_day, int64_t{0}, seconds_per_day}) {
    int64_t offset = 0;
    if (!offset_at(static_cast<time_t>(local_seconds + probe), &offset)) continue;
    auto candidate = static_cast<time_t>(local_seconds - offset);
    int64_t offset_there = 0;
    if (!offset_at(candidate, &offset_there) || candidate + offset_there != local_seconds) continue;
    if (!found || candidate < earliest) earliest = candidate;
    found = true;
  }
  last_conversion = {true, local_seconds, earliest, found};
  *seconds = earliest;
  return found;
}

}  // namespace

DosStamp dos_stamp_from_time(time_t seconds) {
  CivilTime civil{};
  if (!local_civil_of(seconds, &civil)) {
    // Only times far outside any calendar fail to convert.
    return seconds < 0 ? earliest_dos_stamp : latest_dos_stamp;
  }
  return dos_stamp_from_civil(civil);
}

bool local_civil_of(time_t seconds, CivilTime* civil) {
  tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return false;
  *civil = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
            local.tm_sec > 59 ? 59 : local.tm_sec};
  return true;
}

bool moment_of_local(const CivilTime& civil, time_t* seconds) {
  return moment_of_local_seconds(local_seconds_of_civil(civil), seconds);
}

bool time_from_dos_stamp(DosStamp stamp, time_t* seconds) {
  CivilTime civil{};
  if (!civil_from_dos_stamp(stamp, &civil)) return false;
  time_t moment = 0;
  if (!moment_of_local(civil, &moment)) return false;
  *seconds = moment;
  return true;
}

bool modification_time_for(DosStamp stamp, const timespec& found, timespec* result) {
  CivilTime wanted{};
  if (!civil_from_dos_stamp(stamp, &wanted)) return false;
  CivilTime own{};
  bool own_known = local_civil_of(found.tv_sec, &own);
  DosStamp found_stamp = own_known ? dos_stamp_from_civil(own) : dos_stamp_from_time(found.tv_sec);
  bool keep_date = own_known && stamp.date == found_stamp.date;
  bool keep_time = own_known && stamp.time == found_stamp.time;
  if (keep_date && keep_time) {
    *result = found;
    return true;
  }
  if (keep_date) {
    wanted.year = own.year;
    wanted.month = own.month;
    wanted.day = own.day;
  }
  long nanoseconds = 0;
  if (keep_time) {
    wanted.hour = own.hour;
    wanted.minute = own.minute;
    wanted.second = own.second;
    nanoseconds = found.tv_nsec;
  }
  time_t moment = 0;
  if (!moment_of_local(wanted, &moment)) return false;
  *result = {moment, nanoseconds};
  return true;
}

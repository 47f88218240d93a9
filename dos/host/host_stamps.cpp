#include "dos/host/host_stamps.h"

#include <cstdint>

namespace {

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
    return seconds < 0 ? earliest_dos_stamp : latest_dos_stamp;
  }
  return dos_stamp_from_civil({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                               local.tm_sec});
}

bool time_from_dos_stamp(DosStamp stamp, time_t* seconds) {
  CivilTime civil;
  if (!civil_from_dos_stamp(stamp, &civil)) return false;
  *seconds = time_of_local(days_from_civil(civil.year, civil.month, civil.day) * 86400 + civil.hour * 3600 +
                           civil.minute * 60 + civil.second);
  return true;
}

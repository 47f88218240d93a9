#include "dos/host/host_stamps.h"

#include <cstdint>
#include <utility>

namespace {

constexpr int64_t seconds_per_day = 86400;

int64_t local_seconds_of_civil(const CivilTime& civil) {
  return days_from_civil(civil.year, civil.month, civil.day) * seconds_per_day + civil.hour * 3600 +
         civil.minute * 60 + civil.second;
}

// The zone that localtime_r converts by.  The C library loads it once and
// only tzset() loads another (tests do, between zones); a zone loaded so sets
// these.  The conversions remembered below hold for one mark only.  (Two
// zones of the same names and offsets with different rules would share a
// mark; the program itself never calls tzset().)
struct ZoneMark {
  const char* standard_name;
  const char* summer_name;
  long seconds_west;
  int has_summer_time;
  bool operator==(const ZoneMark&) const = default;
};

ZoneMark zone_mark() { return {tzname[0], tzname[1], timezone, daylight}; }

bool convert_to_civil(time_t seconds, CivilTime* civil) {
  tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return false;
  *civil = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
            local.tm_sec > 59 ? 59 : local.tm_sec};
  return true;
}

// The last two moments converted: a stamped file's own time is read by the
// search and again when it is stamped, and every file of a run is given the
// same new time, read back for the listing.  They hold while the zone is
// the one they were converted in.  With them one conversion serves a
// stamped file where four did (bench/RESULTS.md).
struct RememberedCivil {
  time_t seconds = 0;
  CivilTime civil{};
  bool converted = false;
};
struct RememberedCivils {
  ZoneMark zone{};
  RememberedCivil latest[2];  // the one used last first
  unsigned held = 0;
};
RememberedCivils remembered_civils;

bool remembered_civil_of(time_t seconds, CivilTime* civil) {
  RememberedCivils& memo = remembered_civils;
  if (memo.held != 0 && memo.zone == zone_mark()) {
    for (unsigned i = 0; i < memo.held; ++i) {
      if (memo.latest[i].seconds != seconds) continue;
      if (i != 0) std::swap(memo.latest[0], memo.latest[i]);
      if (memo.latest[0].converted) *civil = memo.latest[0].civil;
      return memo.latest[0].converted;
    }
  } else {
    memo.held = 0;
  }
  RememberedCivil fresh;
  fresh.seconds = seconds;
  fresh.converted = convert_to_civil(seconds, &fresh.civil);
  // The first conversion of a run is the one that loads the zone.
  memo.zone = zone_mark();
  memo.latest[1] = memo.latest[0];
  memo.latest[0] = fresh;
  if (memo.held < 2) ++memo.held;
  if (fresh.converted) *civil = fresh.civil;
  return fresh.converted;
}

// The offset of local time from UTC at `moment`, in seconds.
bool offset_at(time_t moment, int64_t* offset) {
  CivilTime local{};
  if (!convert_to_civil(moment, &local)) return false;
  *offset = local_seconds_of_civil(local) - moment;
  return true;
}

// The last local time turned into a moment: every file of a run is usually
// given the same local time, so one search serves them all while the zone
// stays the one it was made in.
struct LastConversion {
  ZoneMark zone{};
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
  if (last_conversion.known && last_conversion.local_seconds == local_seconds && last_conversion.zone == zone_mark()) {
    *seconds = last_conversion.moment;
    return last_conversion.valid;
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
  last_conversion = {zone_mark(), true, local_seconds, earliest, found};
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

bool local_civil_of(time_t seconds, CivilTime* civil) { return remembered_civil_of(seconds, civil); }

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
  CivilTime own{};
  bool own_known = local_civil_of(found.tv_sec, &own);
  DosStamp found_stamp = own_known ? dos_stamp_from_civil(own) : dos_stamp_from_time(found.tv_sec);
  bool keep_date = own_known && stamp.date == found_stamp.date;
  bool keep_time = own_known && stamp.time == found_stamp.time;
  // The stamp the file has (a run again over files it stamped): a real
  // date and time, and nothing to change.
  if (keep_date && keep_time) {
    *result = found;
    return true;
  }
  CivilTime wanted{};
  if (!civil_from_dos_stamp(stamp, &wanted)) return false;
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

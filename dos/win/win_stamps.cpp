/*
 * Converts between FILETIME, which counts ticks of 100 ns in UTC, and packed DOS stamps in local
 * time. Reading turns ticks into a local SYSTEMTIME and then into a CivilTime, which is packed.
 * Writing merges the wanted stamp with the file's own local time field by field, then looks for
 * the UTC moment that shows the merged time. Both directions go through local_time_of, so a stamp
 * is stored by the same zone rules by which it is read back.
 */
#include "dos/win/win_stamps.h"

#include <cstdint>

namespace {

constexpr int64_t ticks_per_millisecond = 10'000;
constexpr int64_t ticks_per_second = 10'000'000;

// A FILETIME with its top bit set comes out negative; dos_stamp_from_filetime relies on that sign.
int64_t ticks_of(FILETIME time) {
  return static_cast<int64_t>(static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime);
}

FILETIME filetime_of(int64_t ticks) {
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xFFFFFFFFu);
  time.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  return time;
}

bool local_of(int64_t ticks, SYSTEMTIME* local) { return local_time_of(filetime_of(ticks), local); }

// The day of the week is not compared: filetime_for_stamp leaves it 0, while Windows fills it in.
bool same_local(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
         a.wMinute == b.wMinute && a.wSecond == b.wSecond && a.wMilliseconds == b.wMilliseconds;
}

// The moment (in ticks) whose local time is `local`; false for a local time
// that the clock skips.
bool ticks_of_local(const SYSTEMTIME& local, int64_t* ticks) {
  SYSTEMTIME universal;
  FILETIME time;
  if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &universal) || !SystemTimeToFileTime(&universal, &time)) {
    return false;
  }
  int64_t moment = ticks_of(time);
  SYSTEMTIME back;
  // Windows may convert a skipped time without an error, so the moment is converted back: a
  // skipped 2:30 returns as another time and is refused.
  if (!local_of(moment, &back) || !same_local(back, local)) return false;
  // Windows takes a time that occurs twice as the later one; the earlier
  // lies one daylight-saving shift before it (an hour, half an hour on Lord
  // Howe Island).
  for (int64_t shift : {int64_t{3600}, int64_t{1800}}) {
    SYSTEMTIME earlier;
    // If 1:30 occurs twice, the moment an hour before the later one reads 1:30 again and is taken.
    // On an ordinary day it reads 0:30, and the moment stays.
    if (local_of(moment - shift * ticks_per_second, &earlier) && same_local(earlier, local)) {
      moment -= shift * ticks_per_second;
      break;
    }
  }
  *ticks = moment;
  return true;
}

CivilTime civil_of(const SYSTEMTIME& local) {
  return {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
}

}  // namespace

bool local_time_of(FILETIME time, SYSTEMTIME* local) {
  SYSTEMTIME universal;
  return FileTimeToSystemTime(&time, &universal) && SystemTimeToTzSpecificLocalTime(nullptr, &universal, local);
}

DosStamp dos_stamp_from_filetime(FILETIME time) {
  SYSTEMTIME local;
  if (!local_of(ticks_of(time), &local)) {
    // Windows could not convert the time, so its sign picks the end of the DOS range.
    return ticks_of(time) < 0 ? earliest_dos_stamp : latest_dos_stamp;
  }
  return dos_stamp_from_civil(civil_of(local));
}

DosError filetime_for_stamp(DosStamp wanted, FILETIME found, FILETIME* result) {
  CivilTime named;
  if (!civil_from_dos_stamp(wanted, &named)) return dos_error::invalid_data;
  int64_t found_ticks = ticks_of(found);
  SYSTEMTIME found_local;
  bool found_known = local_of(found_ticks, &found_local);
  DosStamp found_stamp = found_known ? dos_stamp_from_civil(civil_of(found_local)) : DosStamp{0, 0};
  // The packed values are compared, not the exact ones: a file time of 7 seconds packs as 6, so a
  // wanted 6 keeps the 7.
  bool keep_date = found_known && wanted.date == found_stamp.date;
  bool keep_time = found_known && wanted.time == found_stamp.time;

  SYSTEMTIME local{};
  local.wYear = static_cast<WORD>(keep_date ? found_local.wYear : named.year);
  local.wMonth = static_cast<WORD>(keep_date ? found_local.wMonth : named.month);
  local.wDay = static_cast<WORD>(keep_date ? found_local.wDay : named.day);
  local.wHour = static_cast<WORD>(keep_time ? found_local.wHour : named.hour);
  local.wMinute = static_cast<WORD>(keep_time ? found_local.wMinute : named.minute);
  local.wSecond = static_cast<WORD>(keep_time ? found_local.wSecond : named.second);
  local.wMilliseconds = static_cast<WORD>(keep_time ? found_local.wMilliseconds : 0);
  int64_t ticks;
  if (!ticks_of_local(local, &ticks)) return dos_error::invalid_data;
  // A zone's offset is whole minutes: what lies below the millisecond is
  // the same in local time as in UTC.
  if (keep_time) ticks += found_ticks % ticks_per_millisecond;
  *result = filetime_of(ticks);
  return dos_error::none;
}

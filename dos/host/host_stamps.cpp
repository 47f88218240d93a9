#include "dos/host/host_stamps.h"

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
  // A leap second (tm_sec 60) still fits the field as 30.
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
  tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;  // let the zone's rules decide
  time_t result = mktime(&local);
  // Every DOS year lies after 1970 in every zone, so -1 is only failure.
  if (result == static_cast<time_t>(-1)) return false;
  *seconds = result;
  return true;
}

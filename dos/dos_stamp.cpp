#include "dos/dos_stamp.h"

bool civil_is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int civil_days_in_month(int year, int month) {
  static constexpr int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && civil_is_leap_year(year) ? 29 : lengths[month - 1];
}

int64_t days_from_civil(int64_t year, int month, int day) {
  year -= month <= 2;
  int64_t era = (year >= 0 ? year : year - 399) / 400;
  int64_t year_of_era = year - era * 400;
  int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

DosStamp dos_stamp_from_civil(const CivilTime& civil) {
  if (civil.year < first_dos_year) return earliest_dos_stamp;
  if (civil.year > last_dos_year) return latest_dos_stamp;
  DosStamp stamp;
  stamp.date = static_cast<DosDate>((civil.year - first_dos_year) << 9 | civil.month << 5 | civil.day);
  int half_seconds = civil.second / 2 > 29 ? 29 : civil.second / 2;
  stamp.time = static_cast<DosTime>(civil.hour << 11 | civil.minute << 5 | half_seconds);
  return stamp;
}

bool civil_from_dos_stamp(DosStamp stamp, CivilTime* civil) {
  CivilTime named;
  named.year = first_dos_year + (stamp.date >> 9);
  named.month = stamp.date >> 5 & 0x0F;
  named.day = stamp.date & 0x1F;
  named.hour = stamp.time >> 11;
  named.minute = stamp.time >> 5 & 0x3F;
  named.second = (stamp.time & 0x1F) * 2;
  if (named.month < 1 || named.month > 12 || named.day < 1 ||
      named.day > civil_days_in_month(named.year, named.month)) {
    return false;
  }
  if (named.hour > 23 || named.minute > 59 || named.second > 59) return false;
  *civil = named;
  return true;
}

/*
 * Converts between civil date fields and packed DOS stamps, and counts days for a civil date. On
 * the way to a stamp only the year and second are clamped; on the way back every field is checked
 * before the caller gets any.
 */
#include "dos/dos_stamp.h"

bool civil_is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int civil_days_in_month(int year, int month) {
  static constexpr int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && civil_is_leap_year(year) ? 29 : lengths[month - 1];
}

int64_t days_from_civil(int64_t year, int month, int day) {
  // Years run from March here, so a leap day comes last and shifts no later month.
  year -= month <= 2;
  // Division truncates toward zero; the 399 makes it round down, so year -1 gives era -1 and
  // year_of_era 399.
  int64_t era = (year >= 0 ? year : year - 399) / 400;
  int64_t year_of_era = year - era * 400;
  // Days before the month, counted from March: April gives (153 + 2) / 5 = 31.
  int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

DosStamp dos_stamp_from_civil(const CivilTime& civil) {
  if (civil.year < first_dos_year) return earliest_dos_stamp;
  if (civil.year > last_dos_year) return latest_dos_stamp;
  int second = civil.second > 58 ? 58 : civil.second;  // a leap second reads as 58
  return DosStamp{pack_date(static_cast<uint16_t>(civil.year - first_dos_year), static_cast<uint16_t>(civil.month),
                            static_cast<uint16_t>(civil.day)),
                  pack_time(static_cast<uint16_t>(civil.hour), static_cast<uint16_t>(civil.minute),
                            static_cast<uint16_t>(second))};
}

bool civil_from_dos_stamp(DosStamp stamp, CivilTime* civil) {
  CivilTime named;
  named.year = first_dos_year + date_year_offset(stamp.date);
  named.month = date_month(stamp.date);
  named.day = date_day(stamp.date);
  named.hour = time_hour(stamp.time);
  named.minute = time_minute(stamp.time);
  named.second = time_second(stamp.time);
  // The month is tested first because civil_days_in_month indexes its table with it.
  if (named.month < 1 || named.month > 12 || named.day < 1 ||
      named.day > civil_days_in_month(named.year, named.month)) {
    return false;
  }
  if (named.hour > 23 || named.minute > 59 || named.second > 59) return false;
  *civil = named;
  return true;
}

#include "console/console.h"
#include "run/run_state.h"
#include "stamps/stamps.h"


namespace {

constexpr std::string_view weekday_names[8] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "---"};
constexpr uint16_t not_a_date = 7;
constexpr uint16_t date_format_europe = 1;
constexpr uint16_t date_format_japan = 2;

// What showing a date leaves behind: its fields as the user's, February of
// its year.  False for a month or day that no calendar has.
bool take_shown_date(DosDate date) {
  RunState& rs = run_state;
  rs.user_year = date_year_offset(date);
  rs.user_month = date_month(date);
  rs.user_day = date_day(date);
  if (rs.user_month == 0 || rs.user_month > 12 || rs.user_day == 0) return false;
  set_february(rs.user_year);
  return true;
}

// Index into weekday_names for a date code.
uint16_t weekday_of(DosDate date) {
  const RunState& rs = run_state;
  if (!take_shown_date(date)) return not_a_date;
  if (rs.user_day > days_in_month[rs.user_month - 1]) return not_a_date;
  // Days from 31 December 1979: the months before, then 365 for every earlier
  // year, one for 1980 and each fourth year after it, less one for 2100.
  // Only February's length changes (set_february above).
  constexpr uint16_t days_before_month[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  uint16_t days = static_cast<uint16_t>(rs.user_day + days_before_month[rs.user_month - 1]);
  if (rs.user_month > 2 && days_in_month[1] == 29) ++days;
  uint16_t y = rs.user_year;
  if (y != 0) {
    days = static_cast<uint16_t>(days + 1 + 365 * y + (y - 1) / 4);
    if (y > 120) --days;
  }
  return static_cast<uint16_t>((days + 1) % 7);
}

enum class Filler { blank, zero };

void put_two_digits(FieldText& field, uint16_t value, Filler filler) {
  uint16_t tens = static_cast<uint16_t>(value / 10);
  uint16_t units = static_cast<uint16_t>(value % 10);
  if (tens == 0 && filler == Filler::blank) {
    field.put(' ');
  } else {
    field.put(static_cast<char>('0' + tens));
  }
  field.put(static_cast<char>('0' + units));
}

void put_weekday(FieldText& field, DosDate date) {
  field.put(weekday_names[weekday_of(date)]);
  field.put(' ');
}

void put_date(FieldText& field, DosDate date) {
  const RunState& rs = run_state;
  uint16_t year = static_cast<uint16_t>(date_year_offset(date) + 1980);
  uint16_t month = date_month(date);
  uint16_t day = date_day(date);
  char separator = rs.country.date_separator[0];
  switch (rs.country.date_format) {
    case date_format_europe:
      put_two_digits(field, day, Filler::blank);
      field.put(separator);
      put_two_digits(field, month, Filler::zero);
      field.put(separator);
      put_decimal(field, year);
      break;
    case date_format_japan:
      put_decimal(field, year);
      field.put(separator);
      put_two_digits(field, month, Filler::zero);
      field.put(separator);
      put_two_digits(field, day, Filler::zero);
      break;
    default:
      put_two_digits(field, month, Filler::blank);
      field.put(separator);
      put_two_digits(field, day, Filler::zero);
      field.put(separator);
      put_decimal(field, year);
      break;
  }
}

void put_time(FieldText& field, DosTime time) {
  const RunState& rs = run_state;
  uint16_t hour = time_hour(time);
  bool twelve_hour_clock = rs.country.time_format == 0;
  bool afternoon = false;
  if (twelve_hour_clock) {
    if (hour >= 12) {
      afternoon = true;
      if (hour > 12) hour = static_cast<uint16_t>(hour - 12);
    } else if (hour == 0) {
      hour = 12;
    }
  }
  char separator = rs.country.time_separator[0];
  put_two_digits(field, hour, Filler::blank);
  field.put(separator);
  put_two_digits(field, time_minute(time), Filler::zero);
  field.put(separator);
  put_two_digits(field, time_second(time), Filler::zero);
  if (twelve_hour_clock) field.put(afternoon ? " pm" : " am");
}

}  // namespace

void show_weekday(DosDate date) {
  FieldText field;
  put_weekday(field, date);
  print_field(field);
}

void show_date(DosDate date) {
  FieldText field;
  put_date(field, date);
  print_field(field);
}

void show_time(DosTime time) {
  FieldText field;
  put_time(field, time);
  print_field(field);
}

namespace {

// A run shows the same stamps again and again: the new stamp of every file,
// and found stamps that repeat.  The last two texts are kept, each with the
// country's form it was made in, and hold while that form is the country's.
// Formatting was a third of a stamped file's processor time before
// (bench/RESULTS.md).
struct ShownStamp {
  DosDate date = 0;
  DosTime time = 0;
  uint16_t date_format = 0;
  char date_separator = 0;
  uint8_t time_format = 0;
  char time_separator = 0;
  bool operator==(const ShownStamp&) const = default;
};
struct ShownStampText {
  ShownStamp stamp;
  FieldText text;
};
struct ShownStamps {
  ShownStampText slots[2];
  unsigned held = 0;
  unsigned latest = 0;  // the slot used last: the other one is made anew
};
ShownStamps shown_stamps;

const FieldText& stamp_text(DosDate date, DosTime time) {
  const CountryInfo& country = run_state.country;
  ShownStamp wanted{date, time, country.date_format, country.date_separator[0], country.time_format,
                    country.time_separator[0]};
  ShownStamps& shown = shown_stamps;
  for (unsigned i = 0; i < shown.held; ++i) {
    if (!(shown.slots[i].stamp == wanted)) continue;
    shown.latest = i;
    take_shown_date(date);
    return shown.slots[i].text;
  }
  unsigned slot = shown.held < 2 ? shown.held++ : 1 - shown.latest;
  shown.latest = slot;
  ShownStampText& made = shown.slots[slot];
  made.stamp = wanted;
  made.text.clear();
  put_weekday(made.text, date);
  put_date(made.text, date);
  made.text.put("  ");
  put_time(made.text, time);
  return made.text;
}

}  // namespace

void show_stamp() {
  const FindRecord& record = find_record();
  print_field(stamp_text(record.date, record.time));
}

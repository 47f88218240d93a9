// Packed DOS dates and times: the clock, the user's values with their
// checks, and the display of stamps in the country's form.
#pragma once

#include <cstdint>

#include "dos/dos.h"

constexpr DosDate pack_date(uint16_t year_offset, uint16_t month, uint16_t day) {
  return static_cast<DosDate>(year_offset * 512 + month * 32 + day);
}
constexpr DosTime pack_time(uint16_t hour, uint16_t minute, uint16_t second) {
  return static_cast<DosTime>(hour * 2048 + minute * 32 + second / 2);
}
constexpr uint16_t date_year_offset(DosDate date) { return static_cast<uint16_t>(date >> 9); }
constexpr uint16_t date_month(DosDate date) { return static_cast<uint16_t>((date >> 5) & 0x0F); }
constexpr uint16_t date_day(DosDate date) { return static_cast<uint16_t>(date & 0x1F); }
constexpr uint16_t time_hour(DosTime time) { return static_cast<uint16_t>(time >> 11); }
constexpr uint16_t time_minute(DosTime time) { return static_cast<uint16_t>((time >> 5) & 0x3F); }
constexpr uint16_t time_second(DosTime time) { return static_cast<uint16_t>((time & 0x1F) * 2); }

// Month lengths from January, February set by set_february for the year in use.
extern uint8_t days_in_month[12];

void read_clock();
void apply_implications();
void resolve_user_stamp();
void set_february(uint16_t year_offset);
bool check_range(uint16_t value, uint8_t low, uint8_t high, uint8_t wide_low, uint8_t wide_high);

void show_stamp();
void show_weekday(DosDate date);
void show_date(DosDate date);
void show_time(DosTime time);

// Packed DOS dates and times: the clock, the user's values with their
// checks, and the display of stamps in the country's form.
#pragma once

#include <cstdint>

#include "dos/dos.h"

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

// Switch dispatch, the switch handlers, the usage text and help screens.
//
// Every handler is given the position right after its switch letter and
// returns the position of the first character it did not consume; the
// command-line scan goes on exactly there.
#pragma once

#include <cstdint>
#include <string_view>

using SwitchHandler = const char* (*)(const char* position);

struct SwitchEntry {
  char letter;
  SwitchHandler handler;  // nullptr: accepted, records nothing
};

extern const SwitchEntry switch_table[12];

const char* dispatch_switch(const char* position);

const char* date_switch(const char* position);
const char* time_switch(const char* position);
const char* copy_switch(const char* position);
const char* attr_switch(const char* position);
const char* format_switch(const char* position);
const char* more_switch(const char* position);

// The value of parse_number: the number and where its digits end, or failure.
struct ParsedNumber {
  bool ok;
  uint16_t value;
  const char* end;
};
ParsedNumber parse_number(const char* position);

void apply_attr_group(uint8_t bits, bool plus);

[[noreturn]] void show_help(std::string_view screen, bool with_date_line);
[[noreturn]] void show_usage();
[[noreturn]] void duplicate_switch(char letter);
void show_local_date_format();

extern const std::string_view usage_text;
extern const std::string_view format_help;
extern const std::string_view more_help;
extern const std::string_view date_help;
extern const std::string_view time_help;
extern const std::string_view copy_help;
extern const std::string_view attr_help;

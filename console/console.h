// Console output, line ends with the MORE prompt, the keyboard during output,
// and the routing of output to the error stream.
#pragma once

#include <cstdint>
#include <string_view>

void print_char(char c);               // one character, through Display Output
void print_text(std::string_view text);  // a fixed text, through Display String
void print_count(uint32_t value);      // thousands separators, width count_width
void print_decimal(uint16_t value);
void print_line(const char* text);     // the text, then new_line
void new_line();
void erase_line();
void check_escape();
void flush_keyboard();
void to_error_stream();
void decide_prompt_mode();
void check_output_device();

// Reads a key and returns its character code.
uint8_t read_key_char();

// The fixed texts of paging.
extern const std::string_view more_prompt_text;

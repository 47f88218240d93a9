// Character tests used throughout the program.  They compare bytes as they
// are: only to_upper folds case, and only a to z.
#pragma once

constexpr char to_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }
constexpr bool is_switch_char(char c) { return c == '/' || c == '-'; }
constexpr bool is_assign_char(char c) { return c == ':' || c == '='; }
constexpr bool is_date_sep(char c) { return c == '/' || c == '-' || c == '.'; }
constexpr bool is_time_sep(char c) { return c == ':' || c == '.' || c == ','; }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr char carriage_return = '\r';

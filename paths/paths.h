// Filespecs: normalization into a full search path and a name pattern, and
// the reader of file lists.
#pragma once

void normalize_spec();
void find_last_sep();
void add_drive();
void add_current_dir();
void add_wildcard_dir();
void detect_directory();
void resolve_dots();
void add_default_ext();
void extract_pattern();
void put_pattern();
void put_found_name();
// Copies a NUL-terminated string, its NUL included; returns the length copied
// without the NUL.
int copy_string(char* destination, const char* source);
[[noreturn]] void spammed_buffer();

bool next_list_spec();
char read_list_char();

// The command-line scan, the filespec token parser and the main loop.
#pragma once

void start_up();
void scan_command_line();
const char* parse_filespec(const char* position);
const char* parse_template_spec(const char* position);
void prepare_run();
void run_specs();
void scan_directory();
[[noreturn]] void end_run();
void allocate_buffers();
[[noreturn]] void out_of_memory();
void read_country_info();
void read_screen_rows();

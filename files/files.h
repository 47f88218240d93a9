// File processing: the subdirectory queue, changing one file, and the
// listing lines, directory headers and counts.
#pragma once

#include <cstdint>

void queue_subdirs();
bool next_queued_dir();
uint32_t queue_end();

void stamp_file();
bool ask_user();

void show_name();
void show_attributes(uint8_t attribute);
void show_size(uint32_t size);
void show_dir_header();
void show_dir_summary();
void show_totals();

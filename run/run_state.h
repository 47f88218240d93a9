// RunState: the one record that holds everything REDAT knows during a run.
//
// Every subsystem reads and writes these fields directly.  Nothing else lives
// for the whole run, and nothing is allocated after start-up but the two
// blocks that allocate_buffers asks DOS for.
#pragma once

#include <cstdint>

#include "dos/dos.h"

constexpr int working_buffer_size = 80;   // 79 characters and the NUL
constexpr int max_path_length = working_buffer_size - 1;
constexpr int name_pattern_size = 13;     // 12 characters and the NUL
constexpr int max_filespecs = 31;
constexpr uint32_t tree_buffer_size = 65536;
constexpr uint16_t list_buffer_size = 4096;
constexpr uint16_t tree_buffer_paragraphs = 0x1000;
constexpr uint16_t list_buffer_paragraphs = 0x100;
constexpr uint16_t list_pos_refill = 0x2000;  // past the end: read before use
constexpr int no_separator = -1;              // last_sep when there is none

struct RunState {
  DosDate new_date = 0x0021;  // 1 January 1980
  DosTime new_time = 0;
  DosDate today = 0;
  DosTime now = 0;
  DosHandle file_handle = 0;
  DosHandle list_handle = 0;  // 0: no list open
  int last_sep = no_separator;  // position of the last backslash in working_buffer
  DosBlock tree_buffer = {};
  DosBlock list_buffer = {};
  uint16_t list_pos = 0;
  uint16_t spec_index = 0;
  uint16_t dos_version = 0;
  uint16_t template_attr = 0;
  uint16_t user_month = 0, user_day = 0, user_year = 0;
  uint16_t user_hour = 0, user_minute = 0, user_second = 0;
  uint32_t dir_found = 0, dir_redated = 0;
  uint32_t total_found = 0, total_redated = 0;

  // Flags.
  bool in_quotes = false;
  bool output_redirected = false;
  bool list_mode = false;
  bool recurse = false;
  bool copy_time = false;
  bool copy_date = false;
  bool set_time = false;
  bool set_date = false;
  bool format_forced = false;
  bool wild_stamps = false;
  bool changes_wanted = false;
  bool year_given = false;
  bool explicit_time = false;
  bool explicit_date = false;
  bool prompt = false;
  bool exact_names = false;

  uint8_t attr_mask = 0;
  uint8_t attr_values = 0;
  uint8_t default_page = 23;
  uint8_t page_lines = 0;
  uint8_t lines_left = 0;
  uint8_t count_width = 0;

  char working_buffer[working_buffer_size] = {};
  char name_pattern[name_pattern_size] = {};
  char template_spec[working_buffer_size] = {};
  char last_dir[working_buffer_size] = {};

  // Starts of the filespec tokens, then the end marker (nullptr).
  const char* spec_table[max_filespecs + 1] = {};

  // The disk transfer area, which at other moments also holds the video
  // state record and the saved rest of a relative path.
  union FindArea {
    FindRecord find_record;
    uint8_t video_state[64];
    char path_scratch[working_buffer_size];
  } find_area = {};

  // The subdirectory queue in tree_buffer: its paths lie between queue_front
  // and queue_back (the position of the end marker), so that appending and
  // taking cost no scan of the whole queue.
  uint32_t queue_front = 0;
  uint32_t queue_back = 0;
  uint32_t tree_buffer_bytes = 0;  // the queue's block, grown where the machine lets it

  const char* command_tail = nullptr;  // ended by CR
  CountryInfo country = {};
};

extern RunState run_state;

// The find record, under its own name.
inline FindRecord& find_record() { return run_state.find_area.find_record; }

// Puts every field back to its initial value (the program starts so; tests
// that run it several times in one process call this first).
void reset_run_state();

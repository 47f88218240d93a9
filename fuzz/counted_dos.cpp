// The DOS and BIOS calls as the program sees them in the fuzz targets: each
// one is counted and handed on to the scripted machine.  Past the bound the
// run is taken for one that never ends, and the target stops with a finding.
#include <cstdio>
#include <cstdlib>

#include "fuzz/scripted_dos_names.h"
#include "dos/dos.h"
#include "fuzz/undo_scripted_dos_names.h"

#include "fuzz/counted_dos.h"

namespace {

// Shared by the wrappers below and kept for the life of the process, so calls add up across runs
// until start_counting_dos_calls sets the count back to zero.
uint64_t calls_made = 0;
// Until a bound is set, the largest 64-bit value stands here; no count can exceed it, so calls are
// counted but never stop the target.
uint64_t call_bound = UINT64_MAX;

// Counts first, then compares, so the bound itself is still allowed: with a bound of 3, calls 1 to
// 3 return and the fourth aborts. Each wrapper calls this before handing on, so the call that
// passes the bound never reaches the scripted machine.
void count() {
  if (++calls_made <= call_bound) return;
  // abort need not flush open streams, so the message goes to stderr, which is not fully buffered.
  std::fprintf(stderr, "finding: the run made more than %llu DOS and BIOS calls\n",
               static_cast<unsigned long long>(call_bound));
  std::abort();
}

}  // namespace

// Must come before each run that is to have its own count, as one fuzzing process runs many
// inputs. A bound of 0 makes the very first call a finding.
void start_counting_dos_calls(uint64_t bound) {
  calls_made = 0;
  call_bound = bound;
}

// Calls since the last start, those that returned an error included.
uint64_t dos_calls_made() { return calls_made; }

const char* dos_command_tail() {
  count();
  return scripted_dos_command_tail();
}
uint16_t dos_get_version() {
  count();
  return scripted_dos_get_version();
}
uint16_t dos_initial_stack_top() {
  count();
  return scripted_dos_initial_stack_top();
}
DosError dos_resize_memory(uint16_t paragraphs) {
  count();
  return scripted_dos_resize_memory(paragraphs);
}
DosError dos_allocate_memory(uint16_t paragraphs, DosBlock* block) {
  count();
  return scripted_dos_allocate_memory(paragraphs, block);
}
DosError dos_resize_block(DosBlock* block, uint32_t paragraphs) {
  count();
  return scripted_dos_resize_block(block, paragraphs);
}
// The count has to come first, as nothing after the hand-over would run. Ending counts as a call
// too: a run that has used up its bound stops with a finding here.
[[noreturn]] void dos_terminate(uint8_t exit_code) {
  count();
  scripted_dos_terminate(exit_code);
}
[[noreturn]] void dos_terminate_old() {
  count();
  scripted_dos_terminate_old();
}
DosError dos_get_country_info(CountryInfo* info) {
  count();
  return scripted_dos_get_country_info(info);
}
void dos_set_disk_transfer_address(FindRecord* record) {
  count();
  scripted_dos_set_disk_transfer_address(record);
}
void dos_get_date(uint16_t* year, uint8_t* month, uint8_t* day) {
  count();
  scripted_dos_get_date(year, month, day);
}
void dos_get_time(uint8_t* hour, uint8_t* minute, uint8_t* second, uint8_t* hundredths) {
  count();
  scripted_dos_get_time(hour, minute, second, hundredths);
}
uint8_t dos_get_current_drive() {
  count();
  return scripted_dos_get_current_drive();
}
DosError dos_get_current_directory(uint8_t drive, char* buffer, size_t size) {
  count();
  return scripted_dos_get_current_directory(drive, buffer, size);
}
DosError dos_find_first(const char* path, uint16_t search_attributes) {
  count();
  return scripted_dos_find_first(path, search_attributes);
}
// Each step of a search counts, so a search loop that never ends reaches the bound.
DosError dos_find_next() {
  count();
  return scripted_dos_find_next();
}
DosError dos_open_file(const char* path, uint8_t mode, DosHandle* handle) {
  count();
  return scripted_dos_open_file(path, mode, handle);
}
DosError dos_close_file(DosHandle handle) {
  count();
  return scripted_dos_close_file(handle);
}
// The parameter cannot be called `count`: it would hide the function, and the call below would not
// compile. A read counts once, however many bytes it asks for.
DosError dos_read_file(DosHandle handle, DosBlock buffer, uint16_t count_wanted, uint16_t* bytes_read) {
  count();
  return scripted_dos_read_file(handle, buffer, count_wanted, bytes_read);
}
DosError dos_set_attributes(const char* path, uint8_t attributes) {
  count();
  return scripted_dos_set_attributes(path, attributes);
}
DosError dos_set_file_date_time(DosHandle handle, DosTime time, DosDate date) {
  count();
  return scripted_dos_set_file_date_time(handle, time, date);
}
DosError dos_get_device_info(DosHandle handle, uint16_t* device_word) {
  count();
  return scripted_dos_get_device_info(handle, device_word);
}
DosError dos_force_duplicate(DosHandle existing, DosHandle duplicate) {
  count();
  return scripted_dos_force_duplicate(existing, duplicate);
}
void dos_display_output(char c) {
  count();
  scripted_dos_display_output(c);
}
// One call whatever the length of the text, whereas dos_display_output counts every character.
void dos_display_string(std::string_view text) {
  count();
  scripted_dos_display_string(text);
}
// Each poll counts, so a loop that waits for a key that never comes is also stopped.
bool bios_key_waiting() {
  count();
  return scripted_bios_key_waiting();
}
uint16_t bios_read_key() {
  count();
  return scripted_bios_read_key();
}
uint8_t bios_video_state(uint8_t* state) {
  count();
  return scripted_bios_video_state(state);
}

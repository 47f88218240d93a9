// The DOS and BIOS services that REDAT is written against.
//
// The program never talks to its host directly: every file, clock, memory,
// keyboard and console service it uses is one of the calls below, each named
// after the DOS function (INT 21h), or BIOS function (INT 16h, INT 10h), that it
// stands for.  Each machine provides them in a folder of its own: dos/host maps
// them onto a POSIX system and dos/win onto Windows (both keep their files
// behind the drives of dos/drive.h: host directories, or FAT images from
// dos/fat), dos/scripted is the in-memory DOS that the unit tests drive, and
// dos/real is DOS itself, where each call is the interrupt it is named after.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

using DosDate = uint16_t;    // bits 15-9 year-1980, 8-5 month, 4-0 day
using DosTime = uint16_t;    // bits 15-11 hour, 10-5 minute, 4-0 seconds/2
using DosHandle = uint16_t;
using DosError = uint16_t;   // 0 for success, otherwise the DOS error code

// The packed fields, the one place that knows their bits.  Packing does not
// check its values: a field too large carries into the next one up.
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

namespace dos_error {
constexpr DosError none = 0;
constexpr DosError file_not_found = 2;
constexpr DosError path_not_found = 3;
constexpr DosError too_many_open_files = 4;
constexpr DosError access_denied = 5;
constexpr DosError invalid_handle = 6;
constexpr DosError not_enough_memory = 8;
constexpr DosError invalid_memory_block = 9;
constexpr DosError invalid_access_code = 12;
constexpr DosError invalid_data = 13;
constexpr DosError invalid_drive = 15;
constexpr DosError no_more_files = 18;
constexpr DosError write_protected = 19;
constexpr DosError unknown_media = 26;
constexpr DosError sector_not_found = 27;
constexpr DosError write_fault = 29;
constexpr DosError read_fault = 30;
constexpr DosError general_failure = 31;
constexpr DosError sharing_violation = 32;
constexpr DosError disk_full = 39;
}  // namespace dos_error

// Attribute byte bits.
constexpr uint8_t attr_read_only = 0x01;
constexpr uint8_t attr_hidden = 0x02;
constexpr uint8_t attr_system = 0x04;
constexpr uint8_t attr_volume = 0x08;
constexpr uint8_t attr_directory = 0x10;
constexpr uint8_t attr_archive = 0x20;
constexpr uint8_t attr_changeable = 0x27;  // A, S, H and R

// Open modes of Open File.
constexpr uint8_t open_read_deny_write = 0x20;
constexpr uint8_t open_read_write_deny_write = 0x22;

// Standard handles.
constexpr DosHandle stdout_handle = 1;
constexpr DosHandle stderr_handle = 2;

// Device information word bits (Get Device Information).
constexpr uint16_t device_console_output = 0x02;
constexpr uint16_t device_character = 0x80;

// The DOS find record that Find First and Find Next fill, byte for byte as DOS
// lays it out (43 bytes: DOS writes it whole into the program's memory, so no
// padding may stand between its fields).  The reserved bytes belong to the
// machine: they carry what Find Next needs to go on.
#pragma pack(push, 1)
struct FindRecord {
  uint8_t reserved[21];  // 00h
  uint8_t attribute;     // 15h
  DosTime time;          // 16h
  DosDate date;          // 18h
  uint32_t size;         // 1Ah
  char name[13];         // 1Eh: NUL-terminated, upper case
};
#pragma pack(pop)
static_assert(sizeof(FindRecord) == 43);
static_assert(offsetof(FindRecord, attribute) == 0x15);
static_assert(offsetof(FindRecord, time) == 0x16);
static_assert(offsetof(FindRecord, date) == 0x18);
static_assert(offsetof(FindRecord, size) == 0x1A);
static_assert(offsetof(FindRecord, name) == 0x1E);

// A memory block from Allocate Memory.  On DOS a block is a segment of its
// own, which no near pointer of the program reaches; so the program never
// holds its address, only this reference, and reaches its bytes through the
// block calls below.  On the other machines it is plain memory.
struct DosBlock {
  uintptr_t reference = 0;  // a segment on DOS, an address elsewhere; 0: no block
};

// The DOS 3 country record, field by field at the offsets DOS gives them.
struct CountryInfo {
  uint16_t date_format;          // 00h: 0 US, 1 Europe, 2 Japan
  char currency_symbol[5];       // 02h
  char thousands_separator[2];   // 07h
  char decimal_separator[2];     // 09h
  char date_separator[2];        // 0Bh
  char time_separator[2];        // 0Dh
  uint8_t currency_format;       // 0Fh
  uint8_t currency_digits;       // 10h
  uint8_t time_format;           // 11h: 0 is the 12-hour clock
  uint8_t case_map[4];           // 12h
  char list_separator[2];        // 16h
  uint8_t reserved[10];          // 18h
};

// Program start and end.
const char* dos_command_tail();             // the command text, ended by CR
uint16_t dos_get_version();                 // 30h: major << 8 | minor
uint16_t dos_initial_stack_top();           // stack top the loader gave the program
// 4Ah on the program's own block.  The block keeps at least the program's
// own image, also when asked for less: on DOS the image (32-bit code run in
// real mode, its data and its stack) is larger than the 770 paragraphs the
// program asks for.
DosError dos_resize_memory(uint16_t paragraphs);
DosError dos_allocate_memory(uint16_t paragraphs, DosBlock* block);  // 48h
// 4Ah on a block from Allocate Memory: gives it `paragraphs` paragraphs,
// keeping the bytes it holds (the block may move; *block follows it).  A block
// is never made larger than its machine can reach through one reference: on
// DOS, one segment's 64 KB.  Fails with 8 and leaves the block as it was.
DosError dos_resize_block(DosBlock* block, uint32_t paragraphs);

// The bytes of a block, at offsets from its start (on DOS through a segment
// register; elsewhere plain memory).  Offsets and counts stay within the block.
uint8_t block_byte(DosBlock block, uint32_t offset);
void block_set_byte(DosBlock block, uint32_t offset, uint8_t value);
void block_copy_in(DosBlock block, uint32_t offset, const void* from, uint32_t count);
void block_copy_out(DosBlock block, uint32_t offset, void* to, uint32_t count);
void block_move(DosBlock block, uint32_t to_offset, uint32_t from_offset, uint32_t count);
[[noreturn]] void dos_terminate(uint8_t exit_code);                 // 4Ch
[[noreturn]] void dos_terminate_old();                              // INT 20h, exit code 0

// Settings and clock.
DosError dos_get_country_info(CountryInfo* info);  // 38h, current country
void dos_set_disk_transfer_address(FindRecord* record);  // 1Ah
void dos_get_date(uint16_t* year, uint8_t* month, uint8_t* day);  // 2Ah
void dos_get_time(uint8_t* hour, uint8_t* minute, uint8_t* second,
                  uint8_t* hundredths);  // 2Ch

// Drives and directories.
uint8_t dos_get_current_drive();  // 19h: 0 = A
// 47h: drive 1 = A.  Writes the current directory without drive and leading
// backslash, NUL-terminated, into buffer.  A directory that does not fit in
// size - 1 characters fills the buffer completely (size - 1 characters and
// the NUL), so that a caller's own length check refuses it; it is never cut
// to something shorter that could pass.
DosError dos_get_current_directory(uint8_t drive, char* buffer, size_t size);

// Searches fill the record given to dos_set_disk_transfer_address.
DosError dos_find_first(const char* path, uint16_t search_attributes);  // 4Eh
DosError dos_find_next();                                                // 4Fh

// Files.
DosError dos_open_file(const char* path, uint8_t mode, DosHandle* handle);  // 3Dh
DosError dos_close_file(DosHandle handle);                                  // 3Eh
DosError dos_read_file(DosHandle handle, DosBlock buffer, uint16_t count,
                       uint16_t* bytes_read);                               // 3Fh, into a block
DosError dos_set_attributes(const char* path, uint8_t attributes);          // 4301h
DosError dos_set_file_date_time(DosHandle handle, DosTime time, DosDate date);  // 5701h

// Handles and the console.
DosError dos_get_device_info(DosHandle handle, uint16_t* device_word);  // 4400h
DosError dos_force_duplicate(DosHandle existing, DosHandle duplicate);  // 46h
void dos_display_output(char c);                 // 02h
void dos_display_string(std::string_view text);  // 09h

// BIOS keyboard (INT 16h) and video (INT 10h).
bool bios_key_waiting();    // 01h: the key stays in the buffer
uint16_t bios_read_key();   // 00h: scan code << 8 | character code
// 1B00h: fills the 64-byte state record; returns 1Bh when supported.
uint8_t bios_video_state(uint8_t* state);

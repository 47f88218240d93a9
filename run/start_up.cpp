// Start-up: the DOS version, the program's memory, the country settings, the
// clock and the screen height, then the two blocks asked for after the scan.
#include "console/console.h"
#include "dos/dos.h"
#include "run/command_line.h"
#include "run/fatal.h"
#include "run/program.h"
#include "run/run_state.h"
#include "stamps/stamps.h"

namespace {

// DOS's memory map of the program: it keeps the first 770 (302h) paragraphs
// of its segment, 12,320 bytes that hold the prefix, the code, the data and
// the stack, whose top lies at byte 12,297 (3009h); everything above goes
// back to DOS so that the two blocks can be had.  A loader that put the
// stack lower left less than that image needs.  (Where the machine's image
// is larger, its Resize Memory keeps the image whole.)
constexpr uint16_t program_stack_top = 0x3009;
constexpr uint16_t program_paragraphs = 0x302;
// The BIOS answers function 1Bh of INT 10h with 1Bh in AL when it has the
// service; the record holds the screen's character rows at offset 22h.
constexpr uint8_t video_state_supported = 0x1B;
constexpr int video_state_rows = 0x22;

}  // namespace

void out_of_memory() { fail_with("\r\nError:  Not enough memory!\r\n", exit_code::no_memory); }

void read_country_info() { dos_get_country_info(&run_state.country); }

void read_screen_rows() {
  RunState& rs = run_state;
  uint8_t* state = rs.find_area.video_state;
  if (bios_video_state(state) != video_state_supported) return;
  rs.default_page = static_cast<uint8_t>(state[video_state_rows] - 2);
}

void start_up() {
  RunState& rs = run_state;
  uint16_t version = dos_get_version();
  if ((version >> 8) < 3) {
    print_text("\r\nError:  Requires DOS version 3 or better!\r\n");
    dos_terminate_old();
  }
  rs.dos_version = version;
  if (dos_initial_stack_top() < program_stack_top) out_of_memory();
  if (dos_resize_memory(program_paragraphs) != dos_error::none) out_of_memory();
  read_country_info();
  dos_set_disk_transfer_address(&find_record());
  read_clock();
  read_screen_rows();
  rs.command_tail = dos_command_tail();
}

void allocate_buffers() {
  RunState& rs = run_state;
  if (rs.recurse) {
    if (dos_allocate_memory(tree_buffer_paragraphs, &rs.tree_buffer) != dos_error::none) out_of_memory();
    rs.tree_buffer_bytes = tree_buffer_size;
    block_set_byte(rs.tree_buffer, 0, 0);
    block_set_byte(rs.tree_buffer, 1, 0);
    rs.queue_front = 0;
    rs.queue_back = 0;
  }
  if (dos_allocate_memory(list_buffer_paragraphs, &rs.list_buffer) != dos_error::none) out_of_memory();
  rs.list_pos = list_pos_refill;
}

void redat_main() {
  start_up();
  scan_command_line();
  prepare_run();
  run_specs();
  end_run();
}

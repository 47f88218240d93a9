// The breadth-first walk of /S: a first-in, first-out queue of directory
// paths in tree_buffer, each NUL-terminated, with an empty string after the
// last one as the end marker.
//
// The paths queued but not yet taken lie between queue_front and queue_back
// (the end marker).  Taking a path only moves queue_front; the taken room is
// given back by moving the queue down when an append would not fit otherwise,
// so the queue holds exactly as much as a queue that moves down at every
// take, without costing a move per take.
//
// When even that leaves no room, the block is offered to grow (doubling), so
// that a wide level of a tree is walked whole where the machine has the
// memory; on DOS a block is one segment and cannot grow, and the walk ends
// with the overflow message as it always has.
#include <cstring>

#include "dos/dos.h"
#include "files/files.h"
#include "paths/paths.h"
#include "run/fatal.h"
#include "run/run_state.h"

namespace {

constexpr uint32_t paragraph_bytes = 16;
// Past this the queue's offsets would no longer fit its 32-bit counters.
constexpr uint32_t largest_tree_buffer = 0x40000000;

bool queue_is_empty() {
  const RunState& rs = run_state;
  return block_byte(rs.tree_buffer, rs.queue_front) == 0;
}

void make_queue_empty() {
  RunState& rs = run_state;
  rs.queue_front = 0;
  rs.queue_back = 0;
  block_set_byte(rs.tree_buffer, 0, 0);
  block_set_byte(rs.tree_buffer, 1, 0);
}

void move_queue_down() {
  RunState& rs = run_state;
  uint32_t used = rs.queue_back + 1 - rs.queue_front;
  block_move(rs.tree_buffer, 0, rs.queue_front, used);
  rs.queue_back -= rs.queue_front;
  rs.queue_front = 0;
}

// Doubles the queue's block until `needed` bytes fit; false where the
// machine has no more to give.
bool grow_tree_buffer(uint32_t needed) {
  RunState& rs = run_state;
  uint32_t bytes = rs.tree_buffer_bytes;
  while (bytes < needed) {
    if (bytes >= largest_tree_buffer) return false;
    bytes *= 2;
  }
  if (dos_resize_block(&rs.tree_buffer, bytes / paragraph_bytes) != dos_error::none) return false;
  rs.tree_buffer_bytes = bytes;
  return true;
}

void append_path(const char* path, uint32_t length) {
  RunState& rs = run_state;
  uint32_t position = queue_end();
  if (position + length + 2 > rs.tree_buffer_bytes && rs.queue_front != 0) {
    move_queue_down();
    position = queue_end();
  }
  if (position + length + 2 > rs.tree_buffer_bytes && !grow_tree_buffer(position + length + 2)) {
    fail_with("\r\nError:  Tree buffer overflow!  Too many subdirectories.\r\n", exit_code::tree_overflow);
  }
  block_copy_in(rs.tree_buffer, position, path, length + 1);
  block_set_byte(rs.tree_buffer, position + length + 1, 0);
  rs.queue_back = position + length + 1;
}

}  // namespace

uint32_t queue_end() {
  const RunState& rs = run_state;
  if (queue_is_empty()) return rs.queue_front;
  return rs.queue_back;
}

void queue_subdirs() {
  RunState& rs = run_state;
  if (!rs.recurse) return;
  if (rs.last_sep + 1 + 3 > max_path_length) spammed_buffer();
  copy_string(rs.working_buffer + rs.last_sep + 1, "*.*");
  if (dos_find_first(rs.working_buffer, attr_hidden | attr_system | attr_directory) != dos_error::none) return;
  do {
    const FindRecord& record = find_record();
    if ((record.attribute & attr_directory) == 0 || record.name[0] == '.') continue;
    put_found_name();
    append_path(rs.working_buffer, static_cast<uint32_t>(std::strlen(rs.working_buffer)));
  } while (dos_find_next() == dos_error::none);
}

bool next_queued_dir() {
  RunState& rs = run_state;
  if (!rs.recurse || queue_is_empty()) return false;
  // Every queued path fits the working buffer, as it came from there.
  uint32_t length = 0;
  while (length < static_cast<uint32_t>(max_path_length) &&
         (rs.working_buffer[length] = static_cast<char>(block_byte(rs.tree_buffer, rs.queue_front + length))) != 0) {
    ++length;
  }
  rs.working_buffer[length] = '\0';
  uint32_t next = rs.queue_front + length + 1;
  if (block_byte(rs.tree_buffer, next) == 0) {
    make_queue_empty();
  } else {
    rs.queue_front = next;
  }
  if (length + 1 > static_cast<uint32_t>(max_path_length)) spammed_buffer();
  rs.working_buffer[length] = '\\';
  rs.working_buffer[length + 1] = '\0';
  rs.last_sep = static_cast<int>(length);
  return true;
}

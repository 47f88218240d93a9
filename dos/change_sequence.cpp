#include "dos/change_sequence.h"

#include <atomic>
#include <cstdlib>
#include <string>

#include "dos/drive.h"

namespace {

// The change under way: its drive (null when there is none) and the path it
// is on.  The drive is what a signal handler or a console's control thread
// reads, so it is stored after the path and taken away before the path is
// used again; the path is read only by the calls of the program.
std::atomic<Drive*> change_drive{nullptr};
std::string change_path;
// The call that ended a change has its file's line to follow.
std::atomic<bool> line_pending{false};
static_assert(std::atomic<Drive*>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

bool is_change_on(const Drive& drive, std::string_view path) {
  return change_drive.load() == &drive && change_path == path;
}

void note_change_begun(Drive& drive, std::string_view path) {
  static bool end_of_run_hook_installed = false;
  if (!end_of_run_hook_installed) {
    std::atexit(put_back_left_change);
    end_of_run_hook_installed = true;
  }
  change_path.assign(path);
  change_drive.store(&drive);
}

// The step that ends the change: signals wait for its line from here on.
// (The line's hold is set while the change still holds signals, so no
// signal falls between the two.)
DosError finish(Drive& drive, std::string_view path, uint8_t attributes) {
  line_pending.store(true, std::memory_order_release);
  change_drive.store(nullptr);
  DosError error = drive.finish_change(path, attributes);
  if (error != dos_error::none) drive.put_back_change();
  return error;
}

}  // namespace

DosError sequence_set_attributes(Drive& drive, std::string_view path, uint8_t attributes) {
  if (is_change_on(drive, path)) return finish(drive, path, attributes);
  end_left_change();
  note_change_begun(drive, path);
  bool clear = attributes == 0;
  if (DosError error = drive.begin_change(path, clear)) {
    put_back_left_change();
    return error;
  }
  if (clear) return dos_error::none;
  return finish(drive, path, attributes);
}

DosError sequence_open_file(Drive& drive, std::string_view path, uint8_t mode, int* file) {
  if (is_change_on(drive, path)) {
    DosError error = drive.open_change_file(path, mode, file);
    if (error != dos_error::none) put_back_left_change();
    return error;
  }
  end_left_change();
  return drive.open_file(path, mode, file);
}

// Every call that is no step of a change comes here: nearly always nothing
// is left and no line is pending, so each is looked at before it is written.
void end_left_change() {
  put_back_left_change();
  if (line_pending.load(std::memory_order_acquire)) line_pending.store(false, std::memory_order_release);
  deliver_deferred_signal();
}

bool change_holds_signals() { return change_drive.load() != nullptr || line_pending.load(); }

bool change_under_way() { return change_drive.load() != nullptr; }

void put_back_left_change() {
  if (change_drive.load(std::memory_order_acquire) == nullptr) return;  // no locked exchange on the way
  Drive* drive = change_drive.exchange(nullptr);
  if (drive != nullptr) drive->put_back_change();
}

void forget_change_of(const Drive& drive) {
  Drive* expected = const_cast<Drive*>(&drive);
  change_drive.compare_exchange_strong(expected, nullptr);
}

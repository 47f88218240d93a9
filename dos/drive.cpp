#include "dos/drive.h"

#include <atomic>

#include "dos/pending_change.h"
#include "dos/wildcard.h"

// 26 levels, 51 characters: a relative name gets "C:\", these and a backslash
// in front, which leaves 24 characters, too few for the 27 dots that would
// climb above them all.
const char* const unknown_current_directory =
    "?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?";

DosError EmptyDrive::current_directory(std::string*) { return dos_error::invalid_drive; }
DosError EmptyDrive::find_first(std::string_view, uint16_t, FindRecord*) { return dos_error::path_not_found; }
DosError EmptyDrive::find_next(FindRecord*) { return dos_error::no_more_files; }
DosError EmptyDrive::open_file(std::string_view, uint8_t, int*) { return dos_error::path_not_found; }
DosError EmptyDrive::close_file(int) { return dos_error::invalid_handle; }
DosError EmptyDrive::read_file(int, uint8_t*, uint16_t, uint16_t*) { return dos_error::invalid_handle; }
DosError EmptyDrive::set_file_date_time(int, DosStamp) { return dos_error::invalid_handle; }
DosError EmptyDrive::set_attributes(std::string_view, uint8_t) { return dos_error::path_not_found; }

DrivePathParts split_drive_path(std::string_view path) {
  size_t last = path.rfind('\\');
  if (last == std::string_view::npos) return {std::string_view(), path};
  if (last == 0) return {path.substr(0, 1), path.substr(1)};
  return {path.substr(0, last), path.substr(last + 1)};
}

std::string_view next_path_component(std::string_view* rest) {
  size_t separator = rest->find('\\');
  std::string_view component = rest->substr(0, separator);
  *rest = separator == std::string_view::npos ? std::string_view() : rest->substr(separator + 1);
  return component;
}

bool is_path_component(std::string_view component) { return !component.empty() && !has_wildcard(component); }

namespace {

// Plain data that a signal handler may read: the put-back is stored before
// the drive is, and the drive is cleared first when the change ends.
std::atomic<DriveChangePutBack> drive_change_put_back{nullptr};
std::atomic<void*> drive_with_change{nullptr};
std::atomic<bool> line_held{false};
static_assert(std::atomic<void*>::is_always_lock_free && std::atomic<DriveChangePutBack>::is_always_lock_free);

}  // namespace

void note_drive_change_begun(DriveChangePutBack put_back, void* drive) {
  drive_change_put_back.store(put_back);
  drive_with_change.store(drive);
}

void note_drive_change_ended(void* drive) {
  void* expected = drive;
  drive_with_change.compare_exchange_strong(expected, nullptr);
}

bool drive_change_under_way() { return drive_with_change.load() != nullptr; }

// Ordered as a release: the hold is set while a change is under way, and
// the end of the change is a full barrier after it; a release seen late
// only delays a signal to the next file call.  Every file's line holds and
// releases once, so a locked exchange here would cost every file.
void hold_signals_for_the_line() { line_held.store(true, std::memory_order_release); }

bool signals_held_for_the_line() { return line_held.load(std::memory_order_acquire); }

void release_signals_for_the_line() { line_held.store(false, std::memory_order_release); }

void put_back_drive_change() {
  if (drive_with_change.load() == nullptr) return;  // nearly always: no locked exchange
  void* drive = drive_with_change.exchange(nullptr);
  DriveChangePutBack put_back = drive_change_put_back.load();
  if (drive != nullptr && put_back != nullptr) put_back(drive);
}

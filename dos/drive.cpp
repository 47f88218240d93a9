#include "dos/drive.h"

#include "dos/change_sequence.h"
#include "dos/wildcard.h"

// 26 levels, 51 characters: a relative name gets "C:\", these and a backslash
// in front, which leaves 24 characters, too few for the 27 dots that would
// climb above them all.
const char* const unknown_current_directory =
    "?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?";

Drive::~Drive() { forget_change_of(*this); }

DosError EmptyDrive::current_directory(std::string*) { return dos_error::invalid_drive; }
DosError EmptyDrive::find_first(std::string_view, uint16_t, FindRecord*) { return dos_error::path_not_found; }
DosError EmptyDrive::find_next(FindRecord*) { return dos_error::no_more_files; }
DosError EmptyDrive::open_file(std::string_view, uint8_t, int*) { return dos_error::path_not_found; }
DosError EmptyDrive::close_file(int) { return dos_error::invalid_handle; }
DosError EmptyDrive::read_file(int, uint8_t*, uint16_t, uint16_t*) { return dos_error::invalid_handle; }
DosError EmptyDrive::set_file_date_time(int, DosStamp) { return dos_error::invalid_handle; }
DosError EmptyDrive::begin_change(std::string_view, bool) { return dos_error::path_not_found; }
DosError EmptyDrive::open_change_file(std::string_view, uint8_t, int*) { return dos_error::path_not_found; }
DosError EmptyDrive::finish_change(std::string_view, uint8_t) { return dos_error::path_not_found; }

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


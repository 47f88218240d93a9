/*
 * Turns Windows error numbers into the smaller set of DOS codes, many to one. The table is a pure
 * function of its argument; last_dos_error feeds it the calling thread's last error.
 */
#include "dos/win/win_errors.h"

#include <windows.h>

namespace {

// Not in every SDK's headers.
constexpr uint32_t disk_quota_exceeded = 1295;

}  // namespace

DosError dos_error_from_win32(uint32_t win32_error) {
  switch (win32_error) {
    case ERROR_SUCCESS:
      return dos_error::none;
    case ERROR_FILE_NOT_FOUND:
      return dos_error::file_not_found;
    case ERROR_PATH_NOT_FOUND:
    // Windows tells a malformed name, a missing drive and an unreachable share apart; here all
    // become path_not_found.
    case ERROR_DIRECTORY:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_DRIVE:
      return dos_error::path_not_found;
    case ERROR_TOO_MANY_OPEN_FILES:
      return dos_error::too_many_open_files;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_CANT_ACCESS_FILE:
      return dos_error::access_denied;
    case ERROR_INVALID_HANDLE:
      return dos_error::invalid_handle;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return dos_error::not_enough_memory;
    case ERROR_INVALID_DATA:
    case ERROR_INVALID_PARAMETER:
      return dos_error::invalid_data;
    case ERROR_WRITE_PROTECT:
      return dos_error::write_protected;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
    case ERROR_USER_MAPPED_FILE:
      return dos_error::sharing_violation;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case disk_quota_exceeded:
      return dos_error::disk_full;
    // Codes not listed end here, for instance ERROR_NOT_READY and ERROR_CRC.
    default:
      return dos_error::general_failure;
  }
}

// Call this directly after the failed call: another Windows call in between may replace the
// thread's error value.
DosError last_dos_error() { return dos_error_from_win32(GetLastError()); }

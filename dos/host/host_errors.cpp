/*
 * Maps a host errno to a DOS error code through one stateless switch: related host values fold
 * into one code, and a value not listed becomes general_failure.
 */
#include "dos/host/host_errors.h"

#include <cerrno>

DosError dos_error_from_errno(int host_errno) {
  switch (host_errno) {
    case 0:
      return dos_error::none;
    case ENOENT:
      return dos_error::file_not_found;
    case ENOTDIR:
      return dos_error::path_not_found;
    case EMFILE:
    case ENFILE:
      return dos_error::too_many_open_files;
    case EACCES:
    case EPERM:
    // EISDIR is what the host gives for opening a directory to write; it reads as a refusal.
    case EISDIR:
      return dos_error::access_denied;
    case EBADF:
      return dos_error::invalid_handle;
    case ENOMEM:
      return dos_error::not_enough_memory;
    case EINVAL:
      return dos_error::invalid_data;
    case EROFS:
      return dos_error::write_protected;
    case EBUSY:
    case ETXTBSY:
      return dos_error::sharing_violation;
    case ENOSPC:
    case EDQUOT:
      return dos_error::disk_full;
    default:
      return dos_error::general_failure;
  }
}

// Host errors as the DOS error codes that the program reports.
#pragma once

#include "dos/dos.h"

// Get Current Directory on a drive that does not exist.
constexpr DosError dos_invalid_drive = 15;

// One table for every call: what a failed host call means to a DOS program.
DosError dos_error_from_errno(int host_errno);

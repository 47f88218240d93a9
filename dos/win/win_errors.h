// Windows errors as the DOS error codes that the program reports.
#pragma once

#include <cstdint>

#include "dos/dos.h"

// One table for every call: what a failed Windows call (GetLastError) means
// to a DOS program.
DosError dos_error_from_win32(uint32_t win32_error);

// The same for the error of the call that just failed.
DosError last_dos_error();

// Host errors as the DOS error codes that the program reports.
#pragma once

#include "dos/dos.h"

// One table for every call: what a failed host call means to a DOS program.
DosError dos_error_from_errno(int host_errno);

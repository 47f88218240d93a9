// Counting the program's DOS and BIOS calls in the fuzz targets.
#pragma once

#include <cstdint>

// Starts a new count; the call that passes `bound` ends the target with a
// finding, as a run that never ends would.
void start_counting_dos_calls(uint64_t bound);
uint64_t dos_calls_made();

// Program start and end, version, memory and clock on the host.
#pragma once

#include "dos/command_text.h"

#include <string>
#include <string_view>
#include <vector>

// Makes `tail` the text that dos_command_tail() returns.
void host_set_command_tail(std::string tail);

// Reads SOURCE_DATE_EPOCH: when it holds a moment DOS's clock can hold, Get
// Date and Get Time read that moment in local time for the rest of the run;
// any other value that is set is reported on standard error and the host's
// clock is read.
void host_clock_start();

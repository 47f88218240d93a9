// Program start and end, version, memory and clock on the host.
#pragma once

#include "dos/command_text.h"

#include <string>
#include <string_view>
#include <vector>

// Makes `tail` the text that dos_command_tail() returns.
void host_set_command_tail(std::string tail);

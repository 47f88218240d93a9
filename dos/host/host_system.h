// Program start and end, version, memory and clock on the host.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The command text DOS would hand the program for these arguments (the ones
// after the program name): joined with one blank, each argument that is
// empty or holds a blank or a tab put in double quotes, ended by a carriage
// return.  Nothing is cut: a shell passes far more than DOS's 126
// characters, and a silently shortened filespec could name other files.
std::string build_command_tail(const std::vector<std::string_view>& arguments);

// Makes `tail` the text that dos_command_tail() returns.
void host_set_command_tail(std::string tail);

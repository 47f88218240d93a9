// The command text that DOS would hand the program for a host's arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The arguments after the program name, joined with one blank; each argument
// that is empty or holds a blank or a tab is put in double quotes; a carriage
// return ends the text.  Nothing is cut: a shell passes far more than DOS's
// 126 characters, and a silently shortened filespec could name other files.
std::string build_command_tail(const std::vector<std::string_view>& arguments);

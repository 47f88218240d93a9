// The command text that DOS would hand the program for a host's arguments.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// True when the host's root directory holds an entry of that name.
using RootEntryTest = std::function<bool(std::string_view name)>;

// The arguments after the program name, joined with one blank; a carriage
// return ends the text.  An argument that is empty or holds a blank or a tab
// is put in double quotes, unless it holds a double quote already: then the
// user quoted it and it stands as given.  On DOS '/' starts a switch, so a
// host path ("/tmp/x.txt", whose first component is two characters or longer
// and names an entry of the root, as `is_root_entry` tells) enters as drive
// C: with backslashes ("C:\tmp\x.txt"); switches have one or two letters.
// Nothing is cut: a shell passes far more than DOS's 126 characters, and a
// silently shortened filespec could name other files.
std::string build_command_tail(const std::vector<std::string_view>& arguments,
                               const RootEntryTest& is_root_entry = nullptr);

// The command text from Windows' command line.
#pragma once

#include <string>
#include <string_view>

// What follows the program's name in a command line as GetCommandLineW gives
// it, without the blanks before it: the name ends at its closing quote when
// it begins with one, else at the first blank or tab, as Windows reads it.
std::wstring_view command_line_tail(std::wstring_view command_line);

// The command text DOS would hand the program: the tail in the code page
// (a character it lacks reads as 7Fh, which no DOS name holds), ended by CR.
std::string command_text_from_tail(std::wstring_view tail);

// The command text from Windows' command line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The arguments after the program's name, split as Windows programs split a
// command line (the C runtime's rules, which CommandLineToArgvW follows):
// blanks and tabs part arguments outside double quotes; a double quote
// begins or ends a quoted part and is not kept; backslashes stand as they
// are unless they come before a double quote, where each pair gives one
// backslash and an odd one left over makes the quote a character of the
// argument (\"); inside quotes "" is one double quote.  The name itself ends
// at its closing quote when it begins with one, else at the first blank or
// tab, with no backslash rule, as Windows reads it.
std::vector<std::wstring> command_line_arguments(std::wstring_view command_line);

// The command text DOS would hand the program: the arguments in the code page
// (a character it lacks reads as 7Fh, which no DOS name holds), joined by the
// rule of every host (an argument holding a double quote stands as given,
// one that is empty or holds a blank or a tab is put in quotes), ended at its
// first CR.  Whatever escaping a caller used to pass a quote, the text holds
// the quote itself, never the backslash before it, which DOS would read as
// the root directory.
std::string command_text_from_arguments(const std::vector<std::wstring>& arguments);

// The lines a host writes on standard error at start-up, before the program
// runs, about a setting of the environment that it cannot use.
#pragma once

#include <string>
#include <string_view>

// CR LF, "Error:  ", `subject`, the value as shown, `reason`, CR LF.  The
// value is the environment's own text, converted to the code page with
// `lacking` for every character the code page lacks and every byte that is
// no text.  It is shown as a DOS name is: each of those, and each control
// character, becomes '_', so that nothing in the environment can reach the
// terminal as an escape sequence.  With `high_bytes_pass` false (the host
// cannot convert code page text for its terminal) bytes of 80h and above
// become '_' too.
std::string startup_line(std::string_view subject, std::string_view value, std::string_view reason, char lacking,
                         bool high_bytes_pass = true);

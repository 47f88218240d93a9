// Windows' date and time pictures ("M/d/yyyy", "HH:mm:ss") as the strftime
// formats that dos/country_formats.h reads the country settings from.
#pragma once

#include <string>
#include <string_view>

// d and dd give %d, ddd %a, dddd %A; M and MM %m, MMM %b, MMMM %B; y and yy
// %y, longer runs %Y; h and hh %I, H and HH %H; m and mm %M; s and ss %S;
// t and tt %p; g (the era) nothing.  Text in single quotes ('' for a quote)
// and every other character stand as they are, in UTF-8.
std::string strftime_from_windows_picture(std::wstring_view picture);

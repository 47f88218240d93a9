// The DOS country settings from a locale's date, time and number formats
// (strftime conversions, as a POSIX locale gives them).
#pragma once

#include <string_view>

#include "dos/dos.h"

// DOS's United States settings: month-day-year, '-', ':', ',' and the
// 12-hour clock.  The C and POSIX locales read as these.
CountryInfo us_country_info();

// The country record for a locale whose LC_TIME has these date and time
// formats (as nl_langinfo(D_FMT) and nl_langinfo(T_FMT) give them) and whose
// LC_NUMERIC has this thousands separator.  A separator that is not a single
// byte below 80h keeps the United States one, since the program prints it as
// one character.
CountryInfo country_from_locale_formats(std::string_view date_format,
                                        std::string_view time_format,
                                        std::string_view thousands_separator);

// Whether a locale name (as setlocale(category, nullptr) gives it) is the C
// or POSIX locale, in any of its spellings (C, POSIX, C.UTF-8, C.utf8).
bool is_c_locale_name(std::string_view name);

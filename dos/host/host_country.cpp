#include "dos/host/host_country.h"

#include <langinfo.h>

#include <clocale>

#include "dos/country_formats.h"

DosError dos_get_country_info(CountryInfo* info) {
  const char* time_locale = std::setlocale(LC_TIME, nullptr);
  const char* numeric_locale = std::setlocale(LC_NUMERIC, nullptr);
  bool c_time = time_locale == nullptr || is_c_locale_name(time_locale);
  bool c_numeric = numeric_locale == nullptr || is_c_locale_name(numeric_locale);
  // The C locale's own formats say 24-hour and '/'; a DOS user expects the
  // United States settings that DOS starts with instead.
  std::string_view date_format = c_time ? "" : nl_langinfo(D_FMT);
  std::string_view time_format = c_time ? "" : nl_langinfo(T_FMT);
  std::string_view thousands = c_numeric ? "" : std::localeconv()->thousands_sep;
  *info = country_from_locale_formats(date_format, time_format, thousands);
  return dos_error::none;
}

// The DOS country settings from the user's locale (GetLocaleInfoEx).
#include <windows.h>

#include <string>

#include "dos/country_formats.h"
#include "dos/dos.h"
#include "dos/win/win_locale_formats.h"
#include "dos/win/win_codepage.h"

namespace {

std::wstring locale_text(LCTYPE item) {
  wchar_t buffer[128];
  int length = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, item, buffer, 128);
  // GetLocaleInfoEx counts the terminating null in its result, so a value of "," returns 2 and
  // gives a string of one character. It returns 0 on failure, which becomes an empty string for
  // the caller to pass on like any other text.
  return length > 0 ? std::wstring(buffer, static_cast<size_t>(length - 1)) : std::wstring();
}

}  // namespace

DosError dos_get_country_info(CountryInfo* info) {
  std::string date_format = strftime_from_windows_picture(locale_text(LOCALE_SSHORTDATE));
  std::string time_format = strftime_from_windows_picture(locale_text(LOCALE_STIMEFORMAT));
  std::string thousands = to_utf8(locale_text(LOCALE_STHOUSAND));
  *info = country_from_locale_formats(date_format, time_format, thousands);
  return dos_error::none;
}

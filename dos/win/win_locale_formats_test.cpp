/*
 * Tests the picture conversion in two stages. The first compares the strftime format itself; the
 * second passes converted date and time pictures on to country_from_locale_formats and checks the
 * DOS country settings that come out, so that both halves are known to fit together.
 */
#include "dos/win/win_locale_formats.h"

#include <gtest/gtest.h>

#include "dos/country_formats.h"
#include "dos/test_names.h"

namespace {

struct PictureCase {
  const char* description;
  const wchar_t* picture;
  const char* format;
};

class WindowsPicture : public testing::TestWithParam<PictureCase> {};

TEST_P(WindowsPicture, ReadsAsStrftimeFormat) {
  EXPECT_EQ(strftime_from_windows_picture(GetParam().picture), GetParam().format);
}

// In "H 'h' mm" the quotes keep the h from becoming %I. The era row starts with a space because
// only gg vanishes, not the blank after it. In "d%M" the sign is doubled, and the M after it is
// still read as the month, hence %d%%%m.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsPicture,
    testing::Values(PictureCase{"United States date", L"M/d/yyyy", "%m/%d/%Y"},
                    PictureCase{"German date", L"dd.MM.yyyy", "%d.%m.%Y"},
                    PictureCase{"Japanese date", L"yyyy/MM/dd", "%Y/%m/%d"},
                    PictureCase{"two-digit year", L"dd-MM-yy", "%d-%m-%y"},
                    PictureCase{"month and weekday names", L"dddd, MMMM d, yyyy", "%A, %B %d, %Y"},
                    PictureCase{"twelve-hour clock", L"h:mm:ss tt", "%I:%M:%S %p"},
                    PictureCase{"marker before the hour", L"tt h:mm:ss", "%p %I:%M:%S"},
                    PictureCase{"twenty-four-hour clock", L"HH:mm:ss", "%H:%M:%S"},
                    PictureCase{"quoted text", L"H 'h' mm", "%H h %M"},
                    PictureCase{"a quote inside the text", L"d''M", "%d'%m"},
                    PictureCase{"era dropped", L"gg yyyy-MM-dd", " %Y-%m-%d"},
                    PictureCase{"percent sign is text", L"d%M", "%d%%%m"}),
    [](const testing::TestParamInfo<PictureCase>& case_info) { return dos_test::test_name(case_info.param.description); });

struct CountryCase {
  const char* description;
  const wchar_t* date_picture;
  const wchar_t* time_picture;
  // 0 for month first, 1 for day first, 2 for year first in the cases below.
  uint16_t date_format;
  char date_separator;
  char time_separator;
  // 0 for the twelve-hour clock, 1 for the twenty-four-hour clock.
  uint8_t time_format;
};

class CountryFromPictures : public testing::TestWithParam<CountryCase> {};

TEST_P(CountryFromPictures, GivesTheDosSettings) {
  const CountryCase& c = GetParam();
  // The last argument is the same for every case, as no check below depends on it.
  CountryInfo info = country_from_locale_formats(strftime_from_windows_picture(c.date_picture),
                                                 strftime_from_windows_picture(c.time_picture), ",");
  EXPECT_EQ(info.date_format, c.date_format);
  // The separators are text in CountryInfo; only the first character is compared.
  EXPECT_EQ(info.date_separator[0], c.date_separator);
  EXPECT_EQ(info.time_separator[0], c.time_separator);
  EXPECT_EQ(info.time_format, c.time_format);
}

// fi-FI has a dot in both pictures, so the time separator cannot simply be taken as a colon. ko-KR
// puts the marker before the hour: the separator must still be read as ':' and not as the blank
// after %p.
INSTANTIATE_TEST_SUITE_P(
    Cases, CountryFromPictures,
    testing::Values(CountryCase{"en-US", L"M/d/yyyy", L"h:mm:ss tt", 0, '/', ':', 0},
                    CountryCase{"de-DE", L"dd.MM.yyyy", L"HH:mm:ss", 1, '.', ':', 1},
                    CountryCase{"ja-JP", L"yyyy/MM/dd", L"H:mm:ss", 2, '/', ':', 1},
                    CountryCase{"fi-FI", L"d.M.yyyy", L"H.mm.ss", 1, '.', '.', 1},
                    CountryCase{"ko-KR", L"yyyy-MM-dd", L"tt h:mm:ss", 2, '-', ':', 0}),
    [](const testing::TestParamInfo<CountryCase>& case_info) { return dos_test::test_name(case_info.param.description); });

}  // namespace

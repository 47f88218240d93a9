/*
 * Checks how strftime formats and a thousands separator become a DOS country record, and which
 * locale names count as the C locale. Each table row runs as a test of its own, named from its
 * description. The rows pair ordinary locale formats with ones whose separators cannot fit the
 * record's single character, where the United States value must remain.
 */
#include "dos/country_formats.h"

#include <gtest/gtest.h>

#include "dos/test_names.h"

namespace {

struct FormatCase {
  const char* what;
  const char* date_format;
  const char* time_format;
  const char* thousands;
  // The first day, month or year field decides this: 0 for month, 1 for day, 2 for year.
  uint16_t order;
  char date_separator;
  char time_separator;
  uint8_t clock;  // 0 12-hour, 1 24-hour
  char thousands_separator;
};

class CountryFromFormats : public testing::TestWithParam<FormatCase> {};

TEST_P(CountryFromFormats, ReadsOrderSeparatorsAndClock) {
  const FormatCase& c = GetParam();
  CountryInfo info = country_from_locale_formats(c.date_format, c.time_format, c.thousands);
  EXPECT_EQ(info.date_format, c.order);
  EXPECT_EQ(info.date_separator[0], c.date_separator);
  EXPECT_EQ(info.time_separator[0], c.time_separator);
  EXPECT_EQ(info.time_format, c.clock);
  EXPECT_EQ(info.thousands_separator[0], c.thousands_separator);
  // Each separator is one character with its NUL, as the DOS record has it.
  EXPECT_EQ(info.date_separator[1], '\0');
  EXPECT_EQ(info.time_separator[1], '\0');
  EXPECT_EQ(info.thousands_separator[1], '\0');
}

// Only the text right after the deciding field counts as a separator. In "%Y. %m. %d." that is a
// dot and a blank, two bytes, so '-' stays. In "%H h %S" the field after the hour is not the
// minute, so ':' stays although text follows. "%%" is text rather than a field, so "%d%%%m" gives
// '%' as the separator.
INSTANTIATE_TEST_SUITE_P(
    Formats, CountryFromFormats,
    testing::Values(
        FormatCase{"nothing known keeps the US settings", "", "", "", 0, '-', ':', 0, ','},
        FormatCase{"US", "%m/%d/%Y", "%r", ",", 0, '/', ':', 0, ','},
        FormatCase{"German", "%d.%m.%Y", "%T", ".", 1, '.', ':', 1, '.'},
        FormatCase{"Japanese with multibyte separators", "%Y\xe5\xb9\xb4%m\xe6\x9c\x88%d\xe6\x97\xa5",
                   "%H\xe6\x99\x82%M\xe5\x88\x86%S\xe7\xa7\x92", ",", 2, '-', ':', 1, ','},
        FormatCase{"ISO by %F", "%F", "%R", "", 2, '-', ':', 1, ','},
        FormatCase{"%D is month first", "%D", "%I:%M:%S %p", "'", 0, '/', ':', 0, '\''},
        FormatCase{"%e counts as the day", "%e-%m-%y", "%H.%M.%S", " ", 1, '-', '.', 1, ' '},
        FormatCase{"glibc flags and modifiers", "%-d/%-m/%Ey", "%l:%M %p", ",", 1, '/', ':', 0, ','},
        FormatCase{"text before the first field", "Date %Y.%m.%d", "at %k:%M", ",", 2, '.', ':', 1, ','},
        FormatCase{"two-byte separator falls back", "%Y. %m. %d.", "%p %I:%M:%S", ",", 2, '-', ':', 0, ','},
        FormatCase{"narrow no-break space falls back", "%d/%m/%Y", "%T", "\xe2\x80\xaf", 1, '/', ':', 1, ','},
        FormatCase{"byte above 7Fh falls back", "%d\xa0%m\xa0%Y", "%H\xa0%M", "\xa0", 1, '-', ':', 1, ','},
        FormatCase{"two-byte thousands falls back", "%d.%m.%Y", "%T", "..", 1, '.', ':', 1, ','},
        FormatCase{"minute not next to the hour", "%d.%m.%Y", "%H h %S", ".", 1, '.', ':', 1, '.'},
        FormatCase{"percent sign is text", "%d%%%m%%%Y", "%H%%%M", ".", 1, '%', '%', 1, '.'}),
    [](const testing::TestParamInfo<FormatCase>& case_info) { return dos_test::test_name(case_info.param.what); });

TEST(CLocaleName, CoversItsSpellings) {
  for (const char* name : {"C", "POSIX", "C.UTF-8", "C.utf8"}) EXPECT_TRUE(is_c_locale_name(name)) << name;
  // "Ca_ES" begins with C but lacks the dot that the prefix test needs, and an empty name matches
  // no spelling.
  for (const char* name : {"de_DE.UTF-8", "en_US", "Ca_ES", ""}) EXPECT_FALSE(is_c_locale_name(name)) << name;
}

}  // namespace

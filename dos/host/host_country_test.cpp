#include "dos/host/host_country.h"

#include <gtest/gtest.h>

#include "dos/host/host_system_test_support.h"
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace {

struct FormatCase {
  const char* what;
  const char* date_format;
  const char* time_format;
  const char* thousands;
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
    [](const testing::TestParamInfo<FormatCase>& case_info) { return host_test::test_name(case_info.param.what); });

TEST(CLocaleName, CoversItsSpellings) {
  for (const char* name : {"C", "POSIX", "C.UTF-8", "C.utf8"}) EXPECT_TRUE(is_c_locale_name(name)) << name;
  for (const char* name : {"de_DE.UTF-8", "en_US", "Ca_ES", ""}) EXPECT_FALSE(is_c_locale_name(name)) << name;
}

// --- Real locales --------------------------------------------------------

// Builds the locales a test asks for into a temporary directory that
// LOCPATH points to, so that the machine needs only the locale sources
// (Debian's package "locales"), not locales generated for the whole system.
class LocaleCountry : public testing::Test {
 protected:
  static void TearDownTestSuite() {
    if (!directory_.empty()) {
      std::string command = "rm -rf '" + directory_ + "'";
      if (std::system(command.c_str()) != 0) ADD_FAILURE() << "could not remove " << directory_;
    }
  }
  void TearDown() override { std::setlocale(LC_ALL, "C"); }

  // Sets the locale (built from SOURCE with charmap UTF-8) for all
  // categories, or skips the test when it cannot be built here.
  void use_locale(const std::string& source) {
    if (directory_.empty()) {
      char name[] = "/tmp/redat-locales-XXXXXX";
      ASSERT_NE(mkdtemp(name), nullptr);
      directory_ = name;
      setenv("LOCPATH", directory_.c_str(), 1);
    }
    std::string locale = source + ".UTF-8";
    std::string target = directory_ + "/" + locale;
    struct stat status {};
    if (stat(target.c_str(), &status) != 0) {
      std::string command = "localedef -i " + source + " -f UTF-8 '" + target + "' >/dev/null 2>&1";
      int result = std::system(command.c_str());
      // localedef warns (exit code 1) about things no one here uses, but
      // still writes the locale.
      if (result == -1 || !WIFEXITED(result) || WEXITSTATUS(result) > 1 ||
          stat(target.c_str(), &status) != 0) {
        GTEST_SKIP() << "localedef or the locale sources for " << source
                     << " are missing (Debian package locales)";
      }
    }
    ASSERT_NE(std::setlocale(LC_ALL, locale.c_str()), nullptr) << locale;
  }

  static CountryInfo country() {
    CountryInfo info{};
    EXPECT_EQ(dos_get_country_info(&info), 0);
    return info;
  }

  static std::string directory_;
};

std::string LocaleCountry::directory_;

TEST_F(LocaleCountry, CLocaleGivesTheUnitedStatesSettings) {
  for (const char* name : {"C", "POSIX"}) {
    ASSERT_NE(std::setlocale(LC_ALL, name), nullptr);
    CountryInfo info = country();
    EXPECT_EQ(info.date_format, 0);
    EXPECT_EQ(info.date_separator[0], '-');
    EXPECT_EQ(info.time_separator[0], ':');
    EXPECT_EQ(info.thousands_separator[0], ',');
    EXPECT_EQ(info.time_format, 0) << "12-hour clock";
  }
}

TEST_F(LocaleCountry, GermanLocale) {
  use_locale("de_DE");
  if (IsSkipped() || HasFatalFailure()) return;
  CountryInfo info = country();
  EXPECT_EQ(info.date_format, 1);
  EXPECT_EQ(info.date_separator[0], '.');
  EXPECT_EQ(info.time_separator[0], ':');
  EXPECT_EQ(info.thousands_separator[0], '.');
  EXPECT_EQ(info.time_format, 1) << "24-hour clock";
}

TEST_F(LocaleCountry, JapaneseLocale) {
  use_locale("ja_JP");
  if (IsSkipped() || HasFatalFailure()) return;
  CountryInfo info = country();
  EXPECT_EQ(info.date_format, 2);
  EXPECT_EQ(info.date_separator[0], '-') << "the locale's separator is not one byte";
  EXPECT_EQ(info.time_separator[0], ':');
  EXPECT_EQ(info.thousands_separator[0], ',');
  EXPECT_EQ(info.time_format, 1);
}

TEST_F(LocaleCountry, EachSettingFollowsItsOwnCategory) {
  use_locale("de_DE");
  if (IsSkipped() || HasFatalFailure()) return;
  // German dates, numbers as in C.
  ASSERT_NE(std::setlocale(LC_NUMERIC, "C"), nullptr);
  CountryInfo info = country();
  EXPECT_EQ(info.date_format, 1);
  EXPECT_EQ(info.thousands_separator[0], ',');
  // Dates as in C, German numbers.
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  ASSERT_NE(std::setlocale(LC_TIME, "C"), nullptr);
  info = country();
  EXPECT_EQ(info.date_format, 0);
  EXPECT_EQ(info.date_separator[0], '-');
  EXPECT_EQ(info.time_format, 0);
  EXPECT_EQ(info.thousands_separator[0], '.');
}

}  // namespace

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

// End-to-end tests of what a Linux user meets first: host paths on the
// command line, names quoted for DOS, and names in several scripts (and in
// no valid UTF-8 at all) under real locales, each with its DOS code page.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e_support.h"
#include "tests/host_view_support.h"
#include "tests/locale_support.h"

namespace {

using e2e::RunOptions;
using e2e::RunResult;
using e2e::TempTree;
using host_view::file_lines;
using host_view::headers;
using host_view::listing_line;
using host_view::kFoundStamp;
using host_view::kFoundTime;
using host_view::run_in;

std::vector<std::string> sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// --- Host paths and quotes ---------------------------------------------------

TEST(CommandLine, AnAbsolutePathNamesThatFileNotASwitch) {
  TempTree tree("rdXXXXXX");
  tree.file("x.txt", "1", kFoundTime);
  // Read as /T and the filespec MP\..., the path once changed this file.
  tree.file("mp/x.txt", "22", kFoundTime);
  tree.file("mp/" + tree.root().substr(tree.root().rfind('/') + 1) + "/x.txt", "333", kFoundTime);

  RunResult listing = run_in(tree.root(), {tree.path("x.txt")});
  EXPECT_EQ(listing.exit_code, 0) << listing.out << listing.err;
  EXPECT_EQ(headers(listing.out), std::vector<std::string>{e2e::dos_path(tree.root()) + "\\"});
  EXPECT_EQ(file_lines(listing.out), std::vector<std::string>{listing_line("x.txt", kFoundStamp, "....", "1")});

  RunResult change = run_in(tree.root(), {tree.path("x.txt"), "/D:6-1-98"});
  EXPECT_EQ(change.exit_code, 0) << change.out << change.err;
  EXPECT_EQ(tree.mtime_utc("x.txt"), "1998-06-01 09:05:00");
  EXPECT_EQ(tree.mtime_utc("mp/x.txt"), kFoundTime);

  // A wildcard after a host path, and switches beside it.
  RunResult wildcard = run_in("/", {tree.path("*.txt"), "/a:+h"});
  EXPECT_EQ(wildcard.exit_code, 0) << wildcard.out << wildcard.err;
  EXPECT_EQ(host_view::written_plain_value(tree.xattr("x.txt", "user.DOSATTRIB")), std::optional<unsigned>(0x02));
  EXPECT_EQ(tree.xattr("mp/x.txt", "user.DOSATTRIB"), std::nullopt);
}

TEST(CommandLine, ANameQuotedForDosIsFoundAsWhenTheShellQuotesIt) {
  TempTree tree("rdXXXXXX");
  tree.file("a b.txt", "4444", kFoundTime);
  tree.file("a", "1", kFoundTime);
  tree.file("b.txt", "22", kFoundTime);
  const std::vector<std::string> only_a_b = {listing_line("a b.txt", kFoundStamp, "....", "4")};
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"\"a b.txt\""}, {"a b.txt"}, {"\"a b.txt\"", "/e"}}) {
    RunResult run = run_in(tree.root(), args);
    EXPECT_EQ(run.exit_code, 0) << args[0] << "\n" << run.out << run.err;
    EXPECT_EQ(file_lines(run.out), only_a_b) << args[0];
  }
}

// --- Names under real locales -----------------------------------------------

// Host names; the i-th file holds i + 1 bytes, so that a line shows which
// file it is.
const std::vector<std::string> kNames = {
    "notes.txt",
    "gr\xC3\xB6\xC3\x9F" "e.txt",                                  // größe
    "\xC3\xBC" "ber.txt",                                          // über
    "ab\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt",                   // ab日本語
    "a\xFF" "b.txt",                                               // no UTF-8
    "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt",          // привет
    "caf\xC3\xA9.txt",                                             // café
};

// As listed: the DOS name with A to Z lowered, in UTF-8.  In 437 and 850
// ö, ü and é have capitals (Ö Ü É); Cyrillic and Japanese are lacking; 866
// has the Cyrillic capitals but none of the Latin letters.
const char* const kLatin[] = {"notes.txt", "gr\xC3\x96\xC3\x9F" "e.txt", "\xC3\x9C" "ber.txt", "ab___~1.txt",
                              "a_b~1.txt", "______~1.txt", "caf\xC3\x89.txt"};
const char* const kCyrillic[] = {"notes.txt", "gr__e~1.txt", "_ber~1.txt", "ab___~1.txt",
                                 "a_b~1.txt", "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2.txt",
                                 "caf_~1.txt"};

struct LocaleCase {
  const char* what;
  std::vector<std::string> env;
  const char* const* shown;  // for kNames, in their order
  std::string error;         // what standard error holds
};

class LocaleListing : public testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleListing, NamesInTheCodePageOfTheLocale) {
  const LocaleCase& c = GetParam();
  std::string locales = test_locales::directory();
  if (locales.empty()) GTEST_SKIP() << "localedef or the locale sources are missing (Debian package locales)";
  TempTree tree("rdXXXXXX");
  std::vector<std::string> expected;
  for (size_t i = 0; i < kNames.size(); ++i) {
    tree.file(kNames[i], std::string(i + 1, 'x'), kFoundTime);
    expected.push_back(listing_line(c.shown[i], kFoundStamp, "....", std::to_string(i + 1)));
  }
  std::vector<std::string> env = c.env;
  env.push_back("TZ=UTC");
  env.push_back("LOCPATH=" + locales);
  RunResult run = run_in(tree.root(), {"*.*"}, env);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, c.error);
  EXPECT_EQ(sorted(file_lines(run.out)), sorted(expected)) << run.out;
}

// Only LC_CTYPE chooses the code page: the dates stay in the US form here.
INSTANTIATE_TEST_SUITE_P(
    Locales, LocaleListing,
    testing::Values(LocaleCase{"C", {"LC_ALL=C"}, kLatin, ""},
                    LocaleCase{"german", {"LANG=C", "LC_CTYPE=de_DE.UTF-8"}, kLatin, ""},
                    LocaleCase{"japanese", {"LANG=C", "LC_CTYPE=ja_JP.UTF-8"}, kLatin, ""},
                    LocaleCase{"russian", {"LANG=C", "LC_CTYPE=ru_RU.UTF-8"}, kCyrillic, ""},
                    LocaleCase{"override", {"LANG=C", "LC_CTYPE=de_DE.UTF-8", "REDAT_CODEPAGE=866"}, kCyrillic, ""},
                    LocaleCase{"refused override", {"LANG=C", "LC_CTYPE=ru_RU.UTF-8", "REDAT_CODEPAGE=1252"},
                               kCyrillic, "\r\nError:  Code page 1252: not supported\r\n"}),
    [](const testing::TestParamInfo<LocaleCase>& case_info) {
      std::string name = case_info.param.what;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

TEST(LocaleNames, TypedNamesFindTheirFilesInEitherCase) {
  std::string locales = test_locales::directory();
  if (locales.empty()) GTEST_SKIP() << "localedef or the locale sources are missing (Debian package locales)";
  TempTree tree("rdXXXXXX");
  tree.file("\xC3\xBC" "ber.txt", "1", kFoundTime);
  tree.file("gr\xC3\xB6\xC3\x9F" "e.txt", "22", kFoundTime);
  tree.file("\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt", "333", kFoundTime);
  struct Case {
    const char* locale;
    const char* typed;
    const char* shown;
    const char* size;
  };
  const Case cases[] = {
      {"de_DE.UTF-8", "\xC3\x9C" "BER.TXT", "\xC3\x9C" "ber.txt", "1"},   // ÜBER.TXT
      {"de_DE.UTF-8", "\xC3\xBC" "ber.txt", "\xC3\x9C" "ber.txt", "1"},   // über.txt
      {"de_DE.UTF-8", "GR\xC3\x96\xC3\x9F" "E.TXT", "gr\xC3\x96\xC3\x9F" "e.txt", "2"},
      {"C", "\xC3\x9C" "BER.TXT", "\xC3\x9C" "ber.txt", "1"},
      {"ru_RU.UTF-8", "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2.TXT",
       "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2.txt", "3"},
      {"ru_RU.UTF-8", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt",
       "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2.txt", "3"},
      {"ru_RU.UTF-8", "_ber~1.txt", "_ber~1.txt", "1"},
  };
  for (const Case& c : cases) {
    RunResult run = run_in(tree.root(), {c.typed},
                           {std::string("LC_ALL=") + c.locale, "TZ=UTC", "LOCPATH=" + locales});
    EXPECT_EQ(run.exit_code, 0) << c.typed;
    std::vector<std::string> lines = file_lines(run.out);
    ASSERT_EQ(lines.size(), 1u) << c.locale << " " << c.typed << "\n" << run.out;
    // The German and Russian dates differ; the name and its column are the point.
    std::string name_column = "  " + std::string(c.shown) + std::string(14 - host_view::columns_of(c.shown), ' ');
    EXPECT_EQ(lines[0].substr(0, name_column.size()), name_column) << c.locale << " " << c.typed;
    EXPECT_NE(lines[0].find(" " + std::string(c.size) + " bytes"), std::string::npos) << lines[0];
  }
}

}  // namespace

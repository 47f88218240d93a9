/*
 * Checks how host names, valid UTF-8 or not, become DOS names and match long names under code page
 * 850. The fixture switches to that page before each test, then fixed inputs go through
 * host_dos_names and host_is_long_name. The page and its conversions outlive a test, so TearDown
 * has to put them back.
 */
#include "dos/host/host_dos_names.h"

#include <gtest/gtest.h>

#include <string>

#include "dos/codepage.h"
#include "dos/host/host_codepage.h"

namespace {

class HostNames : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_use_code_page(*find_code_page(850), "UTF-8"));
    set_active_code_page(*find_code_page(850));
  }
  void TearDown() override {
    host_drop_code_page_conversions();
    set_active_code_page(*find_code_page(437));
  }
};

TEST_F(HostNames, HostNamesAreConvertedBeforeTheyAreNamed) {
  // In ascending byte order of the host names.
  std::vector<std::string_view> host_names = {
      "a\xFF" "b.txt",                                  // no UTF-8
      "ab\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt",     // ab日本語: lacking in 850
      "caf\xC3\xA9.txt",                                // café
      "notes.txt",
      "\xC3\xA0" ".txt",                                // à: a capital in 850
  };
  // The undecodable byte and each of the three characters 850 lacks turn into one underscore, and
  // those two names get a numeric tail. é becomes 0x90 and à 0xB7, their capitals in 850, and need
  // no tail.
  std::vector<std::string> expected = {"A_B~1.TXT", "AB___~1.TXT", "CAF\x90.TXT", "NOTES.TXT", "\xB7.TXT"};
  EXPECT_EQ(host_dos_names(host_names), expected);
}

TEST_F(HostNames, LongNamesAreFoundConvertedOrAsTheirBytesStand) {
  struct Case {
    const char* what;
    std::string_view host_name;
    std::string_view wanted;  // code page text, as the program gives it
    bool found;
  };
  // In 850, 0x9A is Ü and 0x81 is ü, so both spellings must find the same file.
  const Case cases[] = {
      {"ASCII, either case", "all.html", "ALL.HTML", true},
      {"ASCII, another name", "all.html", "ALL.HTM", false},
      {"converted, capitals of the code page", "\xC3\xBC" "ber.txt", "\x9A" "BER.TXT", true},
      {"converted, small letters of the code page", "\xC3\xBC" "ber.txt", "\x81" "ber.txt", true},
      {"UTF-8 bytes as a file list gives them", "caf\xC3\xA9.txt", "CAF\xC3\xA9.TXT", true},
      {"a character the code page lacks", "ab\xE6\x97\xA5.txt", "AB\x7F.TXT", false},
      {"longer than the host name", "a.txt", "A.TXT.TXT", false},
      {"no UTF-8: as its bytes stand", "a\xFF" "b.txt", "A\xFF" "B.TXT", true},
  };
  for (const Case& c : cases) EXPECT_EQ(host_is_long_name(c.host_name, c.wanted), c.found) << c.what;
}

}  // namespace

#include "dos/codepage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CodePage, LanguagesChooseTheirOemCodePage) {
  struct Case {
    const char* language;
    uint16_t code_page;
  };
  const Case cases[] = {
      {"de", 850}, {"fr", 850}, {"af", 850}, {"nb", 850}, {"cs", 852}, {"pl", 852}, {"sq", 852},
      {"ru", 866}, {"uk", 866}, {"bg", 866}, {"el", 737}, {"tr", 857}, {"lt", 775}, {"et", 775},
      {"he", 862}, {"en", 437}, {"ja", 437}, {"zh", 437}, {"C", 437},  {"POSIX", 437}, {"", 437},
      // Only the language decides; a name that merely begins with one does not.
      {"des", 437}, {"d", 437},
  };
  for (const Case& c : cases) EXPECT_EQ(code_page_for_language(c.language).number(), c.code_page) << c.language;
}

TEST(CodePage, FindsExactlyTheEight) {
  for (uint16_t number : std::initializer_list<uint16_t>{437, 737, 775, 850, 852, 857, 862, 866}) {
    ASSERT_NE(find_code_page(number), nullptr) << number;
    EXPECT_EQ(find_code_page(number)->number(), number);
  }
  for (uint16_t number : std::initializer_list<uint16_t>{0, 932, 1252, 65001, 858}) EXPECT_EQ(find_code_page(number), nullptr) << number;
  EXPECT_EQ(dos_code_pages().size(), 8u);
}

TEST(CodePage, UpperCaseOfLettersAboveAscii) {
  struct Case {
    uint16_t code_page;
    std::string text;
    std::string upper;
  };
  const Case cases[] = {
      {437, "\x81" "ber", "\x9A" "BER"},                // über
      {850, "\x81" "ber", "\x9A" "BER"},
      {850, "gr\x94\xE1" "e", "GR\x99\xE1" "E"},        // größe: ß has no capital
      {850, "\xA0\x85\x83", "\xB5\xB7\xB6"},            // á à â, which 437 lacks as capitals
      {437, "\xA0\x85\x83", "\xA0\x85\x83"},
      {850, "\xD5", "I"},                               // dotless i
      {850, "\x98", "\x98"},                            // ÿ: no capital in 850
      {866, "\xAF\xE0\xA8\xA2\xA5\xE2", "\x8F\x90\x88\x82\x85\x92"},  // привет
      {866, "\xF1", "\xF0"},                            // ё
      {737, "\xAA", "\x91"},                            // final sigma
      {852, "\xFD\xA7", "\xFC\xA6"},                    // ř ž
      {857, "\xA7", "\xA6"},                            // ğ
      {775, "\xD0", "\xB5"},                            // ą
      {862, "\x80\x9A", "\x80\x9A"},                    // Hebrew letters have no case
      // Capitals, digits, box drawing and controls stay as they are.
      {437, "A1\x9A\xC4\x01", "A1\x9A\xC4\x01"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_code_page(c.code_page)->upper(c.text), c.upper) << c.code_page << " " << c.text;
  }
}

TEST(CodePage, UpperCaseIsStable) {
  // Names are compared after upper-casing both sides, so a capital must stay
  // what it is, or two spellings of one name would differ.
  for (const CodePage& page : dos_code_pages()) {
    for (int byte = 0; byte < 256; ++byte) {
      char once = page.upper(static_cast<char>(byte));
      EXPECT_EQ(page.upper(once), once) << page.number() << " " << byte;
    }
  }
}

TEST(CodePage, CharactersOfBytesAndTheWayBack) {
  struct Case {
    uint16_t code_page;
    unsigned char byte;
    char32_t character;
  };
  const Case cases[] = {
      {437, 0xE1, 0x00DF}, {437, 0xE5, 0x03C3}, {850, 0xD5, 0x0131}, {866, 0x94, 0x0424},
      {866, 0xF0, 0x0401}, {737, 0x80, 0x0391}, {862, 0x80, 0x05D0}, {852, 0xFD, 0x0159},
      {857, 0xD5, 0},  // one of the three bytes that 857 leaves undefined
  };
  for (const Case& c : cases) {
    const CodePage& page = *find_code_page(c.code_page);
    EXPECT_EQ(page.character(static_cast<char>(c.byte)), c.character) << c.code_page << " " << int{c.byte};
  }
  char byte = 0;
  EXPECT_TRUE(find_code_page(437)->byte_of('A', &byte));
  EXPECT_EQ(byte, 'A');
  EXPECT_FALSE(find_code_page(437)->byte_of(0x0424, &byte));  // no Cyrillic in 437
  EXPECT_FALSE(find_code_page(857)->byte_of(0, &byte) && byte != 0);
  EXPECT_FALSE(find_code_page(866)->byte_of(0x1F600, &byte));
  // Every defined byte is found again from its character.
  for (const CodePage& page : dos_code_pages()) {
    for (int value = 0x80; value < 0x100; ++value) {
      char32_t character = page.character(static_cast<char>(value));
      if (character == 0) continue;
      ASSERT_TRUE(page.byte_of(character, &byte)) << page.number() << " " << value;
      EXPECT_EQ(static_cast<unsigned char>(byte), value) << page.number();
    }
  }
}

}  // namespace

/*
 * Checks the choice of the code page, the conversions in both directions, the decoding of typed
 * bytes and the start-up report, mostly through tables of cases. The conversions are state of the
 * whole process, so the Conversion fixture drops them after each of its tests. The code page
 * tables themselves are compared with the C library's converters and case mapping. The start-up
 * test runs in a child process, because it changes the environment, the locale, the active code
 * page and handle 2.
 */
#include "dos/host/host_codepage.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cwctype>
#include <string>

#include "dos/host/host_system_test_support.h"

namespace {

using namespace std::literals;

// The refused cases expect the locale's own page as well as the flag: "1252" under de_DE gives 850
// and true. An override that is accepted wins over the language, as "437" does there.
TEST(CodePageChoice, LocaleLanguageAndOverride) {
  struct Case {
    const char* locale;
    const char* override_value;  // null: REDAT_CODEPAGE unset
    uint16_t code_page;
    bool refused;
  };
  const Case cases[] = {
      {"de_DE.UTF-8", nullptr, 850, false},    {"ru_RU.UTF-8", nullptr, 866, false},
      {"ja_JP.UTF-8", nullptr, 437, false},    {"el_GR.UTF-8", nullptr, 737, false},
      {"he_IL.UTF-8", nullptr, 862, false},    {"pl_PL", nullptr, 852, false},
      {"de_DE@euro", nullptr, 850, false},     {"de", nullptr, 850, false},
      {"C", nullptr, 437, false},              {"POSIX", nullptr, 437, false},
      {"C.UTF-8", nullptr, 437, false},        {"sr_RS@latin", nullptr, 437, false},
      {"en_US.UTF-8", "866", 866, false},      {"de_DE.UTF-8", "437", 437, false},
      {"de_DE.UTF-8", "", 850, false},         // empty counts as unset
      {"de_DE.UTF-8", "1252", 850, true},      {"C", "850 ", 437, true},
      {"C", "0850", 437, true},                {"C", "cp850", 437, true},
      {"C", "65001", 437, true},
  };
  for (const Case& c : cases) {
    CodePageChoice choice = choose_code_page(c.locale, c.override_value);
    EXPECT_EQ(choice.code_page->number(), c.code_page) << c.locale << " " << (c.override_value ? c.override_value : "-");
    EXPECT_EQ(choice.override_refused, c.refused) << c.locale;
  }
}

// A test may call use() several times, since each call replaces the conversions of the one before.
class Conversion : public testing::Test {
 protected:
  void TearDown() override { host_drop_code_page_conversions(); }
  void use(uint16_t code_page, const char* host_charset = "UTF-8") {
    // A failed ASSERT leaves only this helper, and the calling test goes on. The result of
    // find_code_page is dereferenced unchecked, so the number must be one that it knows.
    ASSERT_TRUE(host_use_code_page(*find_code_page(code_page), host_charset)) << code_page << " " << host_charset;
  }
  // Converts through a buffer of 64 bytes in as many rounds as the text needs, going on each time
  // from the count of bytes consumed.
  static std::string to_host(std::string_view text) {
    std::string result;
    while (!text.empty()) {
      char out[64];
      size_t consumed = 0;
      size_t written = code_page_to_host(text, out, sizeof out, &consumed);
      result.append(out, written);
      text.remove_prefix(consumed);
    }
    return result;
  }
};

// 7Fh occurs in none of the inputs, so each one in a result was put there by the conversion.
// Literals are split after some escapes because a hex escape takes in every hex digit that
// follows: "\xBC" "ber" would otherwise read "be" as part of the number.
TEST_F(Conversion, HostTextIntoTheCodePage) {
  struct Case {
    uint16_t code_page;
    const char* host_charset;
    std::string_view host;
    std::string_view dos;  // with 7Fh for what the code page lacks
  };
  const Case cases[] = {
      {437, "UTF-8", "notes.txt", "notes.txt"},
      {437, "UTF-8", "\xC3\xBC" "ber.txt", "\x81" "ber.txt"},                   // über
      {850, "UTF-8", "gr\xC3\xB6\xC3\x9F" "e.txt", "gr\x94\xE1" "e.txt"},       // größe
      {437, "UTF-8", "ab\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt", "ab\x7F\x7F\x7F.txt"},  // ab日本語
      {866, "UTF-8", "\xD0\xBF\xD1\x80\xD0\xB8", "\xAF\xE0\xA8"},               // при
      {437, "UTF-8", "\xD0\xBF\xD1\x80\xD0\xB8", "\x7F\x7F\x7F"},
      {737, "UTF-8", "\xCE\xB1\xCE\xB2", "\x98\x99"},                           // αβ
      {852, "UTF-8", "\xC5\x99" "e", "\xFD" "e"},                               // ře
      // Bytes that are no UTF-8: each one stands for itself.
      {437, "UTF-8", "a\xFF" "b", "a\x7F" "b"},
      {437, "UTF-8", "a\xC3", "a\x7F"},                                         // cut at the end
      {437, "UTF-8", "a\xE6\x97" "b", "a\x7F\x7F" "b"},                         // cut in the middle
      {437, "UTF-8", "\x80\x80.txt", "\x7F\x7F.txt"},
      // Another host character set.
      {850, "ISO-8859-1", "\xFC" "ber", "\x81" "ber"},
  };
  for (const Case& c : cases) {
    use(c.code_page, c.host_charset);
    EXPECT_EQ(host_text_to_code_page(c.host, 0x7F), c.dos) << c.code_page << " " << c.host;
  }
  use(437);
  // The sv suffix keeps the length of one byte; as a plain C string the expected text would be
  // empty.
  EXPECT_EQ(host_text_to_code_page("\xE6\x97\xA5", '\0'), "\0"sv) << "the name marker";
}

TEST_F(Conversion, CodePageTextOutToTheHost) {
  use(437);
  EXPECT_EQ(to_host("\x81" "ber \x9A" "BER\r\n"), "\xC3\xBC" "ber \xC3\x9C" "BER\r\n");
  EXPECT_EQ(to_host("\xC9\xCD\xBB"), "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97") << "box drawing";
  use(866);
  EXPECT_EQ(to_host("\xAF\xE0\xA8"), "\xD0\xBF\xD1\x80\xD0\xB8");
  use(857);
  EXPECT_EQ(to_host("a\xD5" "b"), "a?b") << "a byte that 857 leaves undefined";
  use(437, "ISO-8859-1");
  // ISO-8859-1 has the character of 81h as FCh but no box drawing, so C9h becomes a question mark.
  EXPECT_EQ(to_host("\x81\xC9"), "\xFC?") << "a character the host's set lacks";
}

TEST_F(Conversion, OutputNeverCutsACharacter) {
  use(437);
  char out[5];
  size_t consumed = 0;
  // "a" and two characters of two bytes each: the second does not fit.
  EXPECT_EQ(code_page_to_host("a\x81\x81", out, 4, &consumed), 3u);
  // Two bytes taken for three written: the caller can go on at the second 81h with nothing lost or
  // repeated.
  EXPECT_EQ(consumed, 2u);
  EXPECT_EQ(std::string(out, 3), "a\xC3\xBC");
}

// The way out uses the prepared table and the way back uses iconv and the code page's own lookup,
// so a byte that returns unchanged shows that the two agree.
TEST_F(Conversion, EveryCharacterGoesOutAndComesBack) {
  for (const CodePage& page : dos_code_pages()) {
    use(page.number());
    for (int byte = 0x80; byte < 0x100; ++byte) {
      std::string dos(1, static_cast<char>(byte));
      std::string host = to_host(dos);
      if (host == "?") continue;  // undefined in this code page
      EXPECT_EQ(host_text_to_code_page(host, 0x7F), dos) << page.number() << " " << byte;
    }
  }
}

// The case tables and the characters of the bytes are written out; the C
// library's converters and its case mapping of each code page character must
// agree with them.
TEST(CodePageCase, AgreesWithTheCLibrary) {
  // The "C" locale maps case for ASCII only; towupper needs a Unicode locale to be a measure for
  // the upper half of the pages.
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  for (const CodePage& page : dos_code_pages()) {
    std::string name = "CP" + std::to_string(page.number());
    iconv_t to_unicode = iconv_open("UCS-4LE", name.c_str());
    iconv_t from_unicode = iconv_open(name.c_str(), "UCS-4LE");
    ASSERT_NE(to_unicode, reinterpret_cast<iconv_t>(static_cast<intptr_t>(-1)));
    ASSERT_NE(from_unicode, reinterpret_cast<iconv_t>(static_cast<intptr_t>(-1)));
    for (int byte = 0; byte < 0x100; ++byte) {
      char in = static_cast<char>(byte);
      char* in_at = &in;
      size_t in_left = 1;
      char32_t code_point = 0;
      // The four bytes are written straight into the char32_t, so this comparison relies on a
      // little-endian machine, unlike the conversion code itself.
      char* out_at = reinterpret_cast<char*>(&code_point);
      size_t out_left = 4;
      // The byte before may have ended in an error, and its state must not carry over.
      iconv(to_unicode, nullptr, nullptr, nullptr, nullptr);
      if (iconv(to_unicode, &in_at, &in_left, &out_at, &out_left) == static_cast<size_t>(-1)) {
        // A byte without a character must be left alone by upper() and must give 0 from
        // character(), the value that host_use_code_page takes as undefined.
        EXPECT_EQ(page.upper(in), in) << page.number() << ": undefined byte " << byte;
        EXPECT_EQ(page.character(in), 0u) << page.number() << ": undefined byte " << byte;
        continue;
      }
      EXPECT_EQ(page.character(in), code_point) << page.number() << ": byte " << byte;
      char32_t upper = static_cast<char32_t>(std::towupper(static_cast<wint_t>(code_point)));
      // The byte itself is expected unless its capital differs and the page holds it. In 437, 81h
      // (ü) becomes 9Ah (Ü), but 98h (ÿ) stays, because the page has no Ÿ.
      char expected = in;
      char back = 0;
      in_at = reinterpret_cast<char*>(&upper);
      in_left = 4;
      out_at = &back;
      out_left = 1;
      iconv(from_unicode, nullptr, nullptr, nullptr, nullptr);
      if (upper != code_point && iconv(from_unicode, &in_at, &in_left, &out_at, &out_left) != static_cast<size_t>(-1)) {
        expected = back;
      }
      EXPECT_EQ(static_cast<unsigned char>(page.upper(in)), static_cast<unsigned char>(expected))
          << page.number() << ": byte " << byte;
    }
    iconv_close(to_unicode);
    iconv_close(from_unicode);
  }
  // Later tests run in the same process, so the locale is put back.
  std::setlocale(LC_CTYPE, "C");
}

TEST_F(Conversion, TypedCharacters) {
  struct Case {
    uint16_t code_page;
    std::string_view bytes;
    TypedCharacter outcome;
    unsigned char code;
    size_t length;
  };
  const Case cases[] = {
      {437, "\xC3\xBC", TypedCharacter::character, 0x81, 2},            // ü
      {437, "\xC3\xBCx", TypedCharacter::character, 0x81, 2},
      {866, "\xD0\xBF", TypedCharacter::character, 0xAF, 2},            // п
      {437, "\xE6\x97\xA5", TypedCharacter::character, 0, 3},           // 日: lacking
      {437, "\xC3", TypedCharacter::incomplete, 0, 1},
      {437, "\xE6\x97", TypedCharacter::incomplete, 0, 1},
      {437, "\xFF", TypedCharacter::no_text, 0, 1},
      {437, "\xBC\xC3", TypedCharacter::no_text, 0, 1},
  };
  for (const Case& c : cases) {
    use(c.code_page);
    // EEh is no expected code, so a 0 for a lacking character must have been written by the call.
    // For the other outcomes the code is not compared, as the function leaves it unset.
    unsigned char code = 0xEE;
    size_t length = 0;
    EXPECT_EQ(host_typed_character(c.bytes, &code, &length), c.outcome) << c.bytes;
    EXPECT_EQ(length, c.length) << c.bytes;
    if (c.outcome == TypedCharacter::character) {
      EXPECT_EQ(code, c.code) << c.bytes;
    }
  }
}

TEST(HostCharacterSet, TheCLocaleReadsAsUtf8) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
  // In this locale the C library names an ASCII set, which the function replaces; under C.UTF-8
  // below, the library's own answer passes through.
  EXPECT_EQ(host_character_set(), "UTF-8");
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  EXPECT_EQ(host_character_set(), "UTF-8");
  std::setlocale(LC_CTYPE, "C");
}

TEST(CodePageStart, RefusedValueIsReportedAndTheLocaleChoiceStands) {
  struct Case {
    const char* value;
    std::string message;
    uint16_t code_page;
  };
  const Case cases[] = {
      {"1252", "\r\nError:  Code page 1252: not supported\r\n", 437},
      {"866", "", 866},
      {"", "", 437},
  };
  for (const Case& c : cases) {
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    // The parent's copy of the write end has to be closed too, or the read below would never meet
    // the end of the pipe. The pipe is read only once the child's status is known, so its buffer
    // must hold the whole message.
    int status = host_test::run_in_child(
        [&] {
          close(err[0]);
          dup2(err[1], 2);
          // An empty value still sets the variable, so the third case tests a set but empty
          // override and not an absent one.
          setenv("REDAT_CODEPAGE", c.value, 1);
          // Fixes the locale's choice at 437, whatever locale the tests are started under.
          std::setlocale(LC_ALL, "C");
          host_code_page_start();
          return static_cast<int>(active_code_page().number() == c.code_page ? 0 : 90);
        },
        [&](pid_t) { close(err[1]); });
    EXPECT_TRUE(host_test::exited_with(status, 0)) << c.value << " " << status;
    EXPECT_EQ(host_test::read_until_closed(err[0]), c.message) << c.value;
    close(err[0]);
  }
}

}  // namespace

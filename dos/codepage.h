// The DOS code pages that a DOS program's text is in: one byte a character,
// the bytes below 80h ASCII, the others the code page's own.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Which character each byte of 80h and above stands for, and the way back.
struct CodePageCharacters {
  std::array<char16_t, 128> of_byte;  // 0: a byte the code page leaves undefined
  // Code point << 8 | byte, ascending: the bytes for a binary search by code point.
  std::array<uint32_t, 128> by_code_point;
};

class CodePage {
 public:
  constexpr CodePage(uint16_t number, std::array<unsigned char, 256> upper, const CodePageCharacters& characters)
      : number_(number), upper_(upper), characters_(characters) {}

  uint16_t number() const { return number_; }

  // Upper case as this code page has it: a to z, and each letter of 80h and
  // above whose capital the code page holds (in 437 and 850, 81h 'ü' gives
  // 9Ah 'Ü'); every other byte stays as it is.
  char upper(char c) const { return static_cast<char>(upper_[static_cast<unsigned char>(c)]); }
  std::string upper(std::string_view text) const;

  // The Unicode code point of a byte (0 for one the code page leaves
  // undefined); bytes below 80h are ASCII.
  char32_t character(char byte) const;
  // The byte of a code point; false when the code page lacks it.
  bool byte_of(char32_t code_point, char* byte) const;

 private:
  uint16_t number_;
  std::array<unsigned char, 256> upper_;
  CodePageCharacters characters_;
};

// The code pages used here, in ascending numbers: 437, 737, 775, 850, 852,
// 857, 862 and 866 (double-byte code pages are not).
std::span<const CodePage> dos_code_pages();

// The code page of that number, or null when it is none of them.
const CodePage* find_code_page(uint16_t number);

// The OEM code page that Windows gives a language (a locale name's part
// before '_', such as "de" or "ru"): 437 for every language without one of
// its own, and for "C" and "POSIX".
const CodePage& code_page_for_language(std::string_view language);

// The code page that the DOS machine's text is in (437 until a host chooses).
const CodePage& active_code_page();
void set_active_code_page(const CodePage& code_page);

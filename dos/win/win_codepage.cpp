#include "dos/win/win_codepage.h"

#include <windows.h>

#include <array>

#include "dos/codepage.h"
#include "dos/dos_names.h"

namespace {

unsigned chosen_code_page = 0;

bool is_single_byte(unsigned code_page) {
  CPINFO info;
  return code_page != 0 && code_page != CP_UTF8 && GetCPInfo(code_page, &info) && info.MaxCharSize == 1;
}

// DOS text is one byte a character: a UTF-8 or double-byte console page
// cannot hold it, the OEM page of the system can, and 437 always exists.
unsigned choose_code_page() {
  unsigned console = GetConsoleOutputCP();
  if (is_single_byte(console)) return console;
  unsigned oem = GetOEMCP();
  if (is_single_byte(oem)) return oem;
  return 437;
}

std::array<char, 256> make_upper_table(unsigned code_page) {
  std::array<char, 256> table{};
  for (int code = 0; code < 256; ++code) table[static_cast<size_t>(code)] = static_cast<char>(code);
  for (int code = 0x80; code < 256; ++code) {
    char narrow = static_cast<char>(code);
    wchar_t wide = 0;
    if (MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, &narrow, 1, &wide, 1) != 1) continue;
    std::wstring upper = upper_wide(std::wstring_view(&wide, 1));
    bool exact = false;
    std::string back = to_code_page(upper, '\x7F', &exact);
    if (exact && back.size() == 1) table[static_cast<size_t>(code)] = back[0];
  }
  return table;
}

}  // namespace

// The shared code (paths upper-cased, aliases) follows the page chosen; a
// page without a table of ours upper-cases as 437 does.
void use_tables_of(unsigned code_page) {
  const CodePage* tables = code_page != 0 ? find_code_page(static_cast<uint16_t>(code_page)) : nullptr;
  set_active_code_page(tables != nullptr ? *tables : *find_code_page(437));
}

unsigned dos_code_page() {
  if (chosen_code_page == 0) {
    chosen_code_page = choose_code_page();
    use_tables_of(chosen_code_page);
  }
  return chosen_code_page;
}

void set_dos_code_page(unsigned code_page) {
  chosen_code_page = code_page;
  use_tables_of(code_page);
}

std::string to_code_page(std::wstring_view text, char lacking, bool* exact) {
  std::string result;
  result.reserve(text.size());
  bool all_exact = true;
  unsigned code_page = dos_code_page();
  // One character at a time, so that each one the page lacks is told apart
  // (the conversion as a whole would only say that some were).
  for (size_t i = 0; i < text.size(); ++i) {
    wchar_t c = text[i];
    if (c < 0x80) {
      result += static_cast<char>(c);
      continue;
    }
    char code = 0;
    BOOL used_default = FALSE;
    int length = 0;
    if (c < 0xD800 || c > 0xDFFF) {
      length = WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, &c, 1, &code, 1, nullptr, &used_default);
    } else if (c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      ++i;  // a character beyond the basic plane: no single-code page has it
    }
    if (length == 1 && !used_default) {
      result += code;
    } else {
      result += lacking;
      all_exact = false;
    }
  }
  if (exact != nullptr) *exact = all_exact;
  return result;
}

std::string to_utf8(std::wstring_view text) {
  if (text.empty()) return {};
  int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length, nullptr, nullptr);
  return narrow;
}

std::wstring upper_wide(std::wstring_view text) {
  if (text.empty()) return {};
  std::wstring upper(text.size(), L'\0');
  int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.data(), static_cast<int>(text.size()),
                             upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0);
  if (length <= 0) return std::wstring(text);
  upper.resize(static_cast<size_t>(length));
  return upper;
}

std::string upper_utf8(std::string_view text) {
  if (text.empty()) return {};
  int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return to_utf8(upper_wide(wide));
}

std::string upper_code_page(std::string_view text) {
  static unsigned table_page = 0;
  static std::array<char, 256> table;
  if (table_page != dos_code_page()) {
    table = make_upper_table(dos_code_page());
    table_page = dos_code_page();
  }
  std::string upper(text);
  for (char& c : upper) c = dos_upper(table[static_cast<unsigned char>(c)]);
  return upper;
}

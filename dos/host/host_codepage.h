// The DOS code page on the host: chosen from the locale, and the conversions
// of text between it and the locale's character set wherever text crosses
// (host names, the command text, console output and keys).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "dos/codepage.h"

// The code page of the language of `ctype_locale` (an LC_CTYPE locale name
// such as "de_DE.UTF-8"), unless `override_value` (REDAT_CODEPAGE) names one
// of the eight exactly.  A value that is set, not empty, and names none is
// refused: the locale's choice stands.
struct CodePageChoice {
  const CodePage* code_page;
  bool override_refused;
};
CodePageChoice choose_code_page(std::string_view ctype_locale, const char* override_value);

// The character set of the LC_CTYPE locale, with UTF-8 for the ASCII of the C
// and POSIX locales: nearly every file system and terminal holds UTF-8, and
// a job run without a locale should still read "café.txt" as such.
std::string host_character_set();

// Prepares the conversions between `code_page` and the host character set
// `host_charset`.  Returns false when the C library cannot convert between
// them; text then passes as its bytes stand.
bool host_use_code_page(const CodePage& code_page, const std::string& host_charset);

// Text passes as its bytes stand again, as before any host_use_code_page.
void host_drop_code_page_conversions();

// Chooses the code page (the locale already set), reports a refused
// REDAT_CODEPAGE on standard error, makes it the active code page and
// prepares the conversions.
void host_code_page_start();

// A start-up line about a setting of the environment (see startup_line()),
// with `value` the setting's own bytes: converted to the code page, shown as
// a DOS name is (every control character, every byte that is no text and
// every character the code page lacks as '_'), and converted back for the
// terminal.
std::string host_startup_line(std::string_view subject, std::string_view value, std::string_view reason);

// Writes that line on standard error.
void host_report_at_start_up(std::string_view subject, std::string_view value, std::string_view reason);

// Host text in the code page.  Each character that the code page lacks, and
// each byte that is no text in the host character set, becomes `lacking`.
std::string host_text_to_code_page(std::string_view text, char lacking);

// The first character of bytes typed on the terminal (the first byte being
// 80h or above): its code page byte (0 when the code page lacks it) and the
// number of bytes it took.  Incomplete: the bytes may be the start of a
// character; no_text: the first byte is no text and stands alone.
enum class TypedCharacter { character, incomplete, no_text };
TypedCharacter host_typed_character(std::string_view bytes, unsigned char* code, size_t* length);

// Code page text in the host character set, for output: converts from the
// start of `text` as much as fits into `room` bytes of `out`, sets *consumed
// to the bytes of `text` taken, returns the bytes written.  Safe in a signal
// handler (a table built beforehand, no allocation).  A character that the
// host character set lacks comes out as '?'.
size_t code_page_to_host(std::string_view text, char* out, size_t room, size_t* consumed);
// False while output passes as its bytes stand (no conversion prepared).
bool code_page_output_converts();

/*
 * Carries text between a DOS code page and the host's character set, through the one `conversions`
 * record that both directions share. Host text goes through iconv to code points and from there
 * through the code page's own table. Output goes the other way without iconv, copying ready-made
 * byte forms from a table of 128 entries. host_use_code_page opens the converter and fills that
 * table; until it has succeeded, text passes unchanged. At start-up the page is chosen from a
 * locale that must already be set, then made active, and only then are the conversions prepared.
 */
#include "dos/host/host_codepage.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dos/dos.h"
#include "dos/dos_names.h"
#include "dos/startup_line.h"
#include "dos/host/host_console.h"

namespace {

// iconv_open reports failure as -1 cast to iconv_t, so a test against null would not notice it.
const iconv_t no_converter = reinterpret_cast<iconv_t>(static_cast<intptr_t>(-1));
// Code points, four bytes each, little-endian whatever the machine.
constexpr const char* unicode_charset = "UCS-4LE";

// The longest form of one character in a host character set (UTF-8 needs
// at most 3 bytes for what a code page holds; GB 18030 needs 4).
constexpr size_t longest_host_form = 7;

struct HostForm {
  unsigned char length;
  char bytes[longest_host_form];
};

// The code page is only pointed to, so it must outlive its use here. The readers test `prepared`
// first: the table means nothing while that is false.
struct Conversions {
  bool prepared = false;
  iconv_t from_host = no_converter;
  // The code page's own table leads from Unicode into it.
  const CodePage* code_page = nullptr;
  // The host form of each code page byte of 80h and above.
  HostForm host_form[128];
};

Conversions conversions;

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The bytes are read as unsigned, because a signed char of 80h or above would spread its sign over
// the higher bits. FC 00 00 00 gives U+00FC.
uint32_t code_point_at(const char* bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

// The code page byte of a code point; false when the code page lacks it.
bool code_page_byte(uint32_t code_point, unsigned char* byte) {
  char found;
  if (!conversions.code_page->byte_of(code_point, &found)) return false;
  *byte = static_cast<unsigned char>(found);
  return true;
}

// Converts one piece of text with `converter`; false when it stopped on a
// byte it cannot convert.
size_t convert(iconv_t converter, const char* in, size_t in_length, char* out, size_t room) {
  // The descriptor keeps a shift state between calls. This puts it back to the start, so that an
  // earlier conversion, perhaps stopped halfway, has no effect on this one.
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  char* in_at = const_cast<char*>(in);
  char* out_at = out;
  size_t out_left = room;
  if (iconv(converter, &in_at, &in_length, &out_at, &out_left) == static_cast<size_t>(-1) || in_length != 0) {
    return static_cast<size_t>(-1);
  }
  return room - out_left;
}

// May be called repeatedly, as the closed descriptor is replaced by the failure value at once and
// is not closed twice.
void drop_conversions() {
  if (conversions.from_host != no_converter) iconv_close(conversions.from_host);
  conversions.from_host = no_converter;
  conversions.code_page = nullptr;
  conversions.prepared = false;
}

}  // namespace

CodePageChoice choose_code_page(std::string_view ctype_locale, const char* override_value) {
  // Without any of the three separators find_first_of gives npos, and the whole name is the
  // language: "de" stays "de", "de_DE@euro" becomes "de".
  std::string_view language = ctype_locale.substr(0, ctype_locale.find_first_of("_.@"));
  CodePageChoice choice{&code_page_for_language(language), false};
  if (override_value == nullptr || *override_value == '\0') return choice;
  std::string_view value = override_value;
  for (const CodePage& page : dos_code_pages()) {
    // Compared as decimal text and not parsed, so "0850" and "850 " match no page and are refused.
    if (value == std::to_string(page.number())) {
      choice.code_page = &page;
      return choice;
    }
  }
  choice.override_refused = true;
  return choice;
}

std::string host_character_set() {
  std::string charset = nl_langinfo(CODESET);
  if (charset == "ANSI_X3.4-1968" || charset == "ASCII" || charset == "US-ASCII") return "UTF-8";
  return charset;
}

bool host_use_code_page(const CodePage& code_page, const std::string& host_charset) {
  // Earlier conversions go first, since the assignment to from_host below would otherwise lose an
  // open descriptor.
  drop_conversions();
  iconv_t unicode_to_host = iconv_open(host_charset.c_str(), unicode_charset);
  conversions.from_host = iconv_open(unicode_charset, host_charset.c_str());
  bool ok = unicode_to_host != no_converter && conversions.from_host != no_converter;
  for (unsigned byte = 0x80; ok && byte < 0x100; ++byte) {
    HostForm& form = conversions.host_form[byte - 0x80];
    form = HostForm{1, {'?'}};
    // A byte that the code page leaves undefined (three in 857) has no
    // character to show.
    char32_t code_point = code_page.character(static_cast<char>(byte));
    if (code_point == 0) continue;
    char unicode[4];
    for (int i = 0; i < 4; ++i) unicode[i] = static_cast<char>(code_point >> (8 * i));
    size_t length = convert(unicode_to_host, unicode, sizeof unicode, form.bytes, sizeof form.bytes);
    // A conversion that failed may already have written into form.bytes, so the whole entry is set
    // again.
    if (length == static_cast<size_t>(-1) || length == 0) {
      form = HostForm{1, {'?'}};
    } else {
      form.length = static_cast<unsigned char>(length);
    }
  }
  if (unicode_to_host != no_converter) iconv_close(unicode_to_host);
  if (!ok) {
    // One of the two descriptors may have opened although the other did not; this closes from_host
    // in that case.
    drop_conversions();
    return false;
  }
  conversions.code_page = &code_page;
  conversions.prepared = true;
  return true;
}

void host_drop_code_page_conversions() { drop_conversions(); }

void host_code_page_start() {
  const char* ctype_locale = std::setlocale(LC_CTYPE, nullptr);
  const char* override_value = std::getenv("REDAT_CODEPAGE");
  CodePageChoice choice = choose_code_page(ctype_locale != nullptr ? ctype_locale : "C", override_value);
  set_active_code_page(*choice.code_page);
  host_use_code_page(*choice.code_page, host_character_set());
  // Reported in the code page chosen, as every other start-up line is.
  if (choice.override_refused) host_report_at_start_up("Code page ", override_value, ": not supported");
}

std::string host_startup_line(std::string_view subject, std::string_view value, std::string_view reason) {
  std::string line = startup_line(subject, host_text_to_code_page(value, lacking_character), reason,
                                  lacking_character, code_page_output_converts());
  std::string shown;
  char converted[256];
  // Each round takes at least one byte, because 256 bytes have room for the longest host form, so
  // the loop comes to an end.
  for (std::string_view rest = line; !rest.empty();) {
    size_t consumed = 0;
    size_t length = code_page_to_host(rest, converted, sizeof converted, &consumed);
    shown.append(converted, length);
    rest.remove_prefix(consumed);
  }
  return shown;
}

void host_report_at_start_up(std::string_view subject, std::string_view value, std::string_view reason) {
  host_write_all(stderr_handle, host_startup_line(subject, value, reason));
}

std::string host_text_to_code_page(std::string_view text, char lacking) {
  if (!conversions.prepared || is_ascii(text)) return std::string(text);
  std::string result;
  result.reserve(text.size());
  iconv(conversions.from_host, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  while (in_left > 0) {
    char unicode[256];
    char* out = unicode;
    size_t out_left = sizeof unicode;
    size_t outcome = iconv(conversions.from_host, &in, &in_left, &out, &out_left);
    // errno is kept before another call can change it. What was converted ahead of the stop is
    // added first, which keeps the text in order.
    int error = outcome == static_cast<size_t>(-1) ? errno : 0;
    for (const char* at = unicode; at < out; at += 4) {
      unsigned char byte;
      result += code_page_byte(code_point_at(at), &byte) ? static_cast<char>(byte) : lacking;
    }
    if (error == EILSEQ || error == EINVAL) {
      // A byte that begins no character, or a character cut off at the end:
      // that byte stands for itself, and the text goes on after it.
      result += lacking;
      ++in;
      --in_left;
      // In "a", E6, 97, "b" the byte E6 is skipped, then 97 fails in its turn and "b" converts,
      // which gives "a", two `lacking` and "b".
      iconv(conversions.from_host, nullptr, nullptr, nullptr, nullptr);
    } else if (error != 0 && error != E2BIG) {
      break;
    }
  }
  return result;
}

TypedCharacter host_typed_character(std::string_view bytes, unsigned char* code, size_t* length) {
  if (!conversions.prepared) {
    *code = static_cast<unsigned char>(bytes[0]);
    *length = 1;
    return TypedCharacter::character;
  }
  iconv(conversions.from_host, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  // Room for exactly one code point makes iconv stop after the first character. More input then
  // ends in an error for lack of room, so a full buffer is the sign of success, not the outcome:
  // C3 BC 78 leaves one byte over and the length is 3 - 1 = 2.
  char unicode[4];
  char* out = unicode;
  size_t out_left = sizeof unicode;
  size_t outcome = iconv(conversions.from_host, &in, &in_left, &out, &out_left);
  if (out_left == 0) {  // one character, whatever follows it
    *length = bytes.size() - in_left;
    if (!code_page_byte(code_point_at(unicode), code)) *code = 0;
    return TypedCharacter::character;
  }
  *length = 1;
  if (outcome == static_cast<size_t>(-1) && errno == EINVAL) return TypedCharacter::incomplete;
  return TypedCharacter::no_text;
}

size_t code_page_to_host(std::string_view text, char* out, size_t room, size_t* consumed) {
  size_t written = 0;
  size_t taken = 0;
  for (; taken < text.size(); ++taken) {
    auto byte = static_cast<unsigned char>(text[taken]);
    if (byte < 0x80 || !conversions.prepared) {
      if (written == room) break;
      out[written++] = static_cast<char>(byte);
      continue;
    }
    const HostForm& form = conversions.host_form[byte - 0x80];
    // A character goes out whole or not at all. The caller goes on from *consumed, so a room
    // smaller than the next form would give a looping caller no progress.
    if (room - written < form.length) break;
    std::memcpy(out + written, form.bytes, form.length);
    written += form.length;
  }
  *consumed = taken;
  return written;
}

bool code_page_output_converts() { return conversions.prepared; }

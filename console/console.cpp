/*
 * Sends report text out through DOS display calls and pauses it page by page. Fields are put
 * together in a FieldText and printed in one call where they can be; new_line counts lines_left in
 * run_state down, and at zero the key pressed at the prompt sets the next count.
 * decide_prompt_mode has to come before check_output_device: the first may move output to the
 * error stream, and the second then judges the device really written to and loads lines_left from
 * page_lines.
 */
#include "console/console.h"

#include <cstring>

#include "dos/dos.h"
#include "run/char_class.h"
#include "run/run_state.h"

const std::string_view more_prompt_text =
    " -- MORE --  <space> page, <enter> line, </> half page, <C> continuous ";

namespace {
constexpr uint8_t escape_char = 0x1B;
constexpr uint8_t enter_char = 0x0D;
}  // namespace

void print_char(char c) { dos_display_output(c); }

void print_text(std::string_view text) { dos_display_string(text); }

namespace {

// Fields are short, and every line has several: a machine word at a time,
// a byte that is '$' is the one whose lane the xor leaves zero.
bool text_holds_dollar(std::string_view text) {
  using Word = size_t;
  // All bits set divided by 0xFF gives 0x01 in each byte, so multiplying by a byte value repeats
  // it in all lanes.
  constexpr Word ones = static_cast<Word>(-1) / 0xFF;
  constexpr Word high_bits = ones * 0x80;
  constexpr Word dollars = ones * '$';
  size_t at = 0;
  for (; at + sizeof(Word) <= text.size(); at += sizeof(Word)) {
    Word word;
    std::memcpy(&word, text.data() + at, sizeof word);
    Word lanes = word ^ dollars;
    // Subtracting 1 sets the high bit of a zero lane, and ~lanes drops bytes whose high bit was
    // set already. A borrow can mark a 0x01 lane falsely, but it starts at a zero lane, so the yes
    // or no stays right.
    if (((lanes - ones) & ~lanes & high_bits) != 0) return true;
  }
  for (; at < text.size(); ++at) {
    if (text[at] == '$') return true;
  }
  return false;
}

}  // namespace

bool FieldText::holds_dollar() const {
  if (dollar_ == unknown) dollar_ = text_holds_dollar(text()) ? 1 : 0;
  return dollar_ == 1;
}

void print_field(const FieldText& field) {
  std::string_view text = field.text();
  if (!field.holds_dollar()) {
    print_text(text);
    return;
  }
  for (char c : text) print_char(c);
}

void put_count(FieldText& field, uint32_t value) {
  // The largest value, 4,294,967,295, takes 13 characters with its separators; they are collected
  // last digit first.
  char digits[16];
  uint8_t count = 0;
  int in_group = 0;
  char separator = run_state.country.thousands_separator[0];
  for (;;) {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
    if (value == 0) break;
    if (++in_group == 3) {
      digits[count++] = separator;
      in_group = 0;
    }
  }
  for (int blanks = run_state.count_width - count; blanks > 0; --blanks) field.put(' ');
  while (count > 0) field.put(digits[--count]);
  run_state.count_width = 0;
}

void print_count(uint32_t value) {
  FieldText field;
  put_count(field, value);
  print_field(field);
}

void put_decimal(FieldText& field, uint16_t value) {
  char digits[5];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value = static_cast<uint16_t>(value / 10);
  } while (value != 0);
  while (count > 0) field.put(digits[--count]);
}

void print_decimal(uint16_t value) {
  FieldText field;
  put_decimal(field, value);
  print_field(field);
}

void print_line(const char* text) {
  FieldText field;
  for (; *text != '\0'; ++text) {
    // put drops what goes beyond the capacity, so a full field is printed and emptied before the
    // next character.
    if (field.full()) {
      print_field(field);
      field.clear();
    }
    field.put(*text);
  }
  print_field(field);
  new_line();
}

uint8_t read_key_char() { return static_cast<uint8_t>(bios_read_key() & 0xFF); }

void new_line() {
  RunState& rs = run_state;
  print_text("\r\n");
  // Tested before the decrement: lines_left is unsigned, and 0 would wrap round and start pausing.
  if (rs.lines_left == 0) return;
  if (--rs.lines_left != 0) return;
  print_text(more_prompt_text);
  flush_keyboard();
  uint8_t key = static_cast<uint8_t>(to_upper(static_cast<char>(read_key_char())));
  erase_line();
  if (key == enter_char) {
    rs.lines_left = 1;
  } else if (key == '/') {
    // The added 1 keeps a page of 1 from giving 0, which would switch pausing off; 23 gives 12.
    rs.lines_left = static_cast<uint8_t>(rs.page_lines / 2 + 1);
  } else if (key == 'C' || key == escape_char) {
    rs.lines_left = 0;
  } else {
    rs.lines_left = rs.page_lines;
  }
}

void erase_line() {
  print_char('\r');
  for (int i = 0; i < 79; ++i) print_char(' ');
  print_char('\r');
}

void check_escape() {
  RunState& rs = run_state;
  if (rs.output_redirected || rs.lines_left != 0) return;
  if (!bios_key_waiting()) return;
  if (read_key_char() != escape_char) return;
  flush_keyboard();
  // One line left brings the prompt at the next new_line. page_lines must not stay 0, or the space
  // bar there would end pausing.
  rs.lines_left = 1;
  if (rs.page_lines == 0) rs.page_lines = rs.default_page;
}

void flush_keyboard() {
  while (bios_key_waiting()) bios_read_key();
}

void to_error_stream() {
  dos_force_duplicate(stderr_handle, stdout_handle);
  run_state.lines_left = 0;
  run_state.output_redirected = false;
}

void decide_prompt_mode() {
  RunState& rs = run_state;
  if (!rs.set_date && !rs.set_time && rs.attr_mask == 0) {
    rs.prompt = false;
    return;
  }
  if (rs.prompt) to_error_stream();
}

void check_output_device() {
  RunState& rs = run_state;
  uint16_t device_word = 0;
  // A handle whose device information cannot be read is treated as a file:
  // no pausing and no Esc test, the safe choice for output nobody watches.
  DosError error = dos_get_device_info(stdout_handle, &device_word);
  bool console = error == dos_error::none && (device_word & device_character) != 0 &&
                 (device_word & device_console_output) != 0;
  if (!console) {
    rs.page_lines = 0;
    rs.output_redirected = true;
  }
  rs.lines_left = rs.page_lines;
}

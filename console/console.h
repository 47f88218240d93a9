// Console output, line ends with the MORE prompt, the keyboard during output,
// and the routing of output to the error stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

void print_char(char c);               // one character, through Display Output
void print_text(std::string_view text);  // a fixed text, through Display String

// A field of the report put together before it is printed, so that it goes
// out in one Display String call rather than one Display Output a character.
class FieldText {
 public:
  // The widest field is a count in the widest count_width.
  static constexpr size_t capacity = 256;
  void put(char c) {
    if (length_ < capacity) data_[length_++] = c;
    dollar_ = unknown;
  }
  void put(std::string_view text) {
    size_t count = text.size() < capacity - length_ ? text.size() : capacity - length_;
    std::memcpy(data_ + length_, text.data(), count);
    length_ += count;
    dollar_ = unknown;
  }
  std::string_view text() const { return {data_, length_}; }
  void clear() {
    length_ = 0;
    dollar_ = unknown;
  }
  bool full() const { return length_ == capacity; }
  // Whether the field holds a '$', looked for once while it stays as it is
  // (the report prints the same stamp's text for every file).
  bool holds_dollar() const;

 private:
  static constexpr int8_t unknown = -1;
  char data_[capacity];
  size_t length_ = 0;
  mutable int8_t dollar_ = unknown;
};

// The field as it is, a '$' in it too: Display String would end the text
// there, so such a field goes out a character at a time.
void print_field(const FieldText& field);
void put_count(FieldText& field, uint32_t value);  // as print_count
void put_decimal(FieldText& field, uint16_t value);
void print_count(uint32_t value);      // thousands separators, width count_width
void print_decimal(uint16_t value);
void print_line(const char* text);     // the text, then new_line
void new_line();
void erase_line();
void check_escape();
void flush_keyboard();
void to_error_stream();
void decide_prompt_mode();
void check_output_device();

// Reads a key and returns its character code.
uint8_t read_key_char();

// The fixed texts of paging.
extern const std::string_view more_prompt_text;

#include "dos/country_formats.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint16_t order_us = 0;
constexpr uint16_t order_europe = 1;
constexpr uint16_t order_japan = 2;

// One field of a strftime format: its conversion letter, and the literal
// text that follows it up to the next conversion.
struct FormatField {
  char conversion;
  std::string text_after;
};

// Spells out the composite conversions the orders and separators are read
// from, so that "%D" reads as "%m/%d/%y" and "%r" as "%I:%M:%S %p".
std::string expand_composites(std::string_view format) {
  std::string expanded;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 >= format.size()) {
      expanded += format[i];
      continue;
    }
    char letter = format[i + 1];
    const char* replacement = nullptr;
    switch (letter) {
      case 'D': replacement = "%m/%d/%y"; break;
      case 'F': replacement = "%Y-%m-%d"; break;
      case 'T': replacement = "%H:%M:%S"; break;
      case 'R': replacement = "%H:%M"; break;
      case 'r': replacement = "%I:%M:%S %p"; break;
      default: break;
    }
    if (replacement != nullptr) {
      expanded += replacement;
    } else {
      expanded += '%';
      expanded += letter;
    }
    ++i;
  }
  return expanded;
}

// Splits a format into its conversions with the text after each; the text
// before the first conversion is dropped.  Flags, widths and the E and O
// modifiers of glibc ("%-d", "%_m", "%Ey") are skipped, "%%" is text.
std::vector<FormatField> split_format(std::string_view format) {
  std::string expanded = expand_composites(format);
  std::vector<FormatField> fields;
  for (size_t i = 0; i < expanded.size(); ++i) {
    if (expanded[i] != '%') {
      if (!fields.empty()) fields.back().text_after += expanded[i];
      continue;
    }
    size_t j = i + 1;
    while (j < expanded.size() && std::strchr("_-0^#", expanded[j]) != nullptr) ++j;
    while (j < expanded.size() && expanded[j] >= '0' && expanded[j] <= '9') ++j;
    if (j < expanded.size() && (expanded[j] == 'E' || expanded[j] == 'O')) ++j;
    if (j >= expanded.size()) break;
    if (expanded[j] == '%') {
      if (!fields.empty()) fields.back().text_after += '%';
    } else {
      fields.push_back({expanded[j], ""});
    }
    i = j;
  }
  return fields;
}

bool is_day(char c) { return c == 'd' || c == 'e'; }
bool is_month(char c) { return c == 'm'; }
bool is_year(char c) { return c == 'y' || c == 'Y'; }
bool is_hour(char c) { return c == 'H' || c == 'k' || c == 'I' || c == 'l'; }

// The separator as the country record holds it: one character and a NUL.
// Anything else (empty, several bytes, a byte of 80h or above, such as a
// UTF-8 sequence) keeps the fallback.
void take_separator(std::string_view text, char* field, char fallback) {
  bool usable = text.size() == 1 && static_cast<unsigned char>(text[0]) < 0x80;
  field[0] = usable ? text[0] : fallback;
  field[1] = '\0';
}

void apply_date_format(std::string_view format, CountryInfo& info) {
  std::vector<FormatField> fields = split_format(format);
  const FormatField* first = nullptr;
  for (const FormatField& field : fields) {
    if (is_day(field.conversion) || is_month(field.conversion) || is_year(field.conversion)) {
      first = &field;
      break;
    }
  }
  if (first == nullptr) return;
  if (is_day(first->conversion)) info.date_format = order_europe;
  else if (is_year(first->conversion)) info.date_format = order_japan;
  else info.date_format = order_us;
  take_separator(first->text_after, info.date_separator, '-');
}

void apply_time_format(std::string_view format, CountryInfo& info) {
  std::vector<FormatField> fields = split_format(format);
  for (size_t i = 0; i < fields.size(); ++i) {
    if (!is_hour(fields[i].conversion)) continue;
    char hour = fields[i].conversion;
    info.time_format = (hour == 'I' || hour == 'l') ? 0 : 1;
    bool minute_follows = i + 1 < fields.size() && fields[i + 1].conversion == 'M';
    take_separator(minute_follows ? std::string_view(fields[i].text_after) : std::string_view(),
                   info.time_separator, ':');
    return;
  }
}

void copy_field(char* field, const char* text) {
  field[0] = text[0];
  field[1] = '\0';
}

}  // namespace

CountryInfo us_country_info() {
  CountryInfo info{};
  info.date_format = order_us;
  std::memcpy(info.currency_symbol, "$", 2);
  copy_field(info.thousands_separator, ",");
  copy_field(info.decimal_separator, ".");
  copy_field(info.date_separator, "-");
  copy_field(info.time_separator, ":");
  info.currency_format = 0;
  info.currency_digits = 2;
  info.time_format = 0;
  copy_field(info.list_separator, ",");
  return info;
}

CountryInfo country_from_locale_formats(std::string_view date_format,
                                        std::string_view time_format,
                                        std::string_view thousands_separator) {
  CountryInfo info = us_country_info();
  apply_date_format(date_format, info);
  apply_time_format(time_format, info);
  take_separator(thousands_separator, info.thousands_separator, ',');
  return info;
}

bool is_c_locale_name(std::string_view name) {
  return name == "C" || name == "POSIX" || name.substr(0, 2) == "C.";
}


#include "dos/host/host_dos_names.h"

#include "dos/codepage.h"
#include "dos/dos_names.h"
#include "dos/host/host_codepage.h"

namespace {

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> host_dos_names(const std::vector<std::string_view>& host_names) {
  // ASCII names are their own converted form: only the others are copied.
  size_t converted_count = 0;
  for (std::string_view name : host_names) converted_count += is_ascii(name) ? 0 : 1;
  std::vector<std::string> converted;
  converted.reserve(converted_count);  // the views below point into it
  std::vector<std::string_view> names;
  names.reserve(host_names.size());
  for (std::string_view name : host_names) {
    if (is_ascii(name)) {
      names.push_back(name);
    } else {
      converted.push_back(host_text_to_code_page(name, lacking_character));
      names.push_back(converted.back());
    }
  }
  return assign_dos_names(names, active_code_page());
}

bool host_is_long_name(std::string_view host_name, std::string_view wanted) {
  // Conversion never lengthens a name: one character, one byte.
  if (wanted.size() > host_name.size()) return false;
  if (is_ascii(host_name)) return is_long_name_of(wanted, host_name, host_name, active_code_page());
  std::string converted = host_text_to_code_page(host_name, lacking_character);
  return is_long_name_of(wanted, converted, host_name, active_code_page());
}

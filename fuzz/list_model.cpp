/*
 * Reads the list byte by byte, marking each as a separator, as text to store, or as neither.
 * Stored bytes gather in one spec until a separator or the end of the list sends it to hand_out,
 * which normalizes it, so the DOS machine must be installed first. A refused or too long spec ends
 * the reading early, keeping what was gathered.
 */
#include "fuzz/list_model.h"

#include <cstdint>

#include "fuzz/normalize_model.h"

namespace {

constexpr uint8_t end_of_list = 0x1A;
constexpr size_t longest_spec = 79;

// Keeps a reference, so the content must outlive it.
class ListBytes {
 public:
  explicit ListBytes(const std::string& content) : content_(content) {}
  // The next byte, or 1Ah past the physical end.
  uint8_t next() { return position_ < content_.size() ? static_cast<uint8_t>(content_[position_++]) : end_of_list; }

 private:
  const std::string& content_;
  size_t position_ = 0;
};

// Normalizes a finished spec into the reading; false when that ended the run.
bool hand_out(ListReading& reading, const std::string& spec) {
  Normalized normalized = model_normalize(spec, true, false);
  if (normalized.exit_code != 0) {
    reading.exit_code = normalized.exit_code;
    return false;
  }
  reading.specs.push_back(normalized.text);
  return true;
}

}  // namespace

ListReading model_read_list(const std::string& content) {
  ListReading reading;
  ListBytes bytes(content);
  std::string spec;
  bool in_quotes = false;
  for (;;) {
    uint8_t c = bytes.next();
    bool separator = false;
    bool store = false;
    // Must precede the control character test, as 1Ah is below 20h. It ends the list even inside
    // quotes.
    if (c == end_of_list) {
      if (!spec.empty()) hand_out(reading, spec);
      return reading;
    }
    // Separates inside quotes too, so a line end finishes an unclosed name.
    if (c < 0x20) {
      separator = true;
    } else if (c == ' ') {
      separator = !in_quotes;
      store = in_quotes;
    } else if (c == '"') {
      if (in_quotes) {
        separator = true;
      } else if (spec.empty()) {
        in_quotes = true;
      } else {
        // Inside an unquoted spec a quote is an ordinary character.
        store = true;
      }
    } else if ((c == ';' || c == ':') && !in_quotes && spec.empty()) {
      if (c == ';') {
        do {
          c = bytes.next();
          if (c == end_of_list) return reading;
        } while (c >= 0x20);
      } else {
        reading.output += "Notice:  ";
        for (c = bytes.next(); c >= 0x20 && c != end_of_list; c = bytes.next()) {
          reading.output += static_cast<char>(c);
        }
        reading.output += "\r\n";
        if (c == end_of_list) return reading;
      }
    } else {
      if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
      if (c == '/') c = '\\';
      store = true;
    }
    // Runs of separators hand out nothing; the quote state is cleared only along with a finished
    // spec.
    if (separator && !spec.empty()) {
      if (!hand_out(reading, spec)) return reading;
      spec.clear();
      in_quotes = false;
    }
    if (store) {
      // 79 characters fit; storing an 80th drops the spec and leaves exit_code at 0.
      if (spec.size() == longest_spec) {
        reading.output += "Filespec too long in file list!  Closing file list.\r\n";
        return reading;
      }
      spec += static_cast<char>(c);
    }
  }
}

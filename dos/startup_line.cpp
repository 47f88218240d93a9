/*
 * Assembles the start-up error line, masking characters in the value alone; subject and reason go
 * in unchanged.
 */
#include "dos/startup_line.h"

std::string startup_line(std::string_view subject, std::string_view value, std::string_view reason, char lacking,
                         bool high_bytes_pass) {
  std::string line = "\r\nError:  ";
  line += subject;
  for (char c : value) {
    // Where char is signed, 81h would be negative and fail the 20h test.
    auto byte = static_cast<unsigned char>(c);
    bool shown = c != lacking && byte >= 0x20 && byte != 0x7F && (high_bytes_pass || byte < 0x80);
    line += shown ? c : '_';
  }
  line += reason;
  line += "\r\n";
  return line;
}

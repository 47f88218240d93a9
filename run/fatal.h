// Ending the run.
#pragma once

#include <cstdint>
#include <string_view>

namespace exit_code {
constexpr uint8_t normal = 0;
constexpr uint8_t usage = 16;
constexpr uint8_t no_memory = 17;
constexpr uint8_t no_template = 18;
constexpr uint8_t list_read = 19;
constexpr uint8_t spammed = 20;
constexpr uint8_t dots = 21;
constexpr uint8_t tree_overflow = 22;
}  // namespace exit_code

// DOS Terminate with the exit code.
[[noreturn]] void end_program(uint8_t code);

// Routes output to the error stream, prints the message (which carries its
// own line breaks) and ends the program.
[[noreturn]] void fail_with(std::string_view message, uint8_t code);

// A plain model of normalize_spec, written with std::string from the
// program's rules for the eight steps.  It asks the installed DOS machine the
// same questions the program asks: the current drive, the drive's current
// directory and the directory test.
#pragma once

#include <string>

constexpr int no_backslash = -1;

// Either the exit code of a refused text or the full search path.
struct Normalized {
  int exit_code = 0;
  std::string text;
  int last_sep = no_backslash;
  std::string pattern;
};

Normalized model_normalize(std::string text, bool list_mode, bool exact_names);

// The message that ends the run with a failure exit code of normalization.
std::string normalize_failure_message(int exit_code);

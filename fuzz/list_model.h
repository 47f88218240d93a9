// A plain model of the file list reader: what a list of these bytes hands
// out, one normalized spec after another, and what it prints on the way.
#pragma once

#include <string>
#include <vector>

struct ListReading {
  std::vector<std::string> specs;  // normalized, in the order handed out
  std::string output;              // notices and the too-long message
  int exit_code = 0;               // of a spec that normalization refused
};

// Normalizes through model_normalize on the installed DOS machine.
ListReading model_read_list(const std::string& content);

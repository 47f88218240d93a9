// A test name made from a case's description, for the tables of cases of
// the DOS layer's tests.
#pragma once

#include <cctype>
#include <string>

namespace dos_test {

inline std::string test_name(const char* description) {
  std::string name;
  for (const char* c = description; *c != '\0'; ++c) {
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  }
  return name;
}

}  // namespace dos_test

// The whole program from arbitrary command text over the fixed tree.
//
// The input up to its first carriage return is the command text (the CR ends
// it, as it ends every command tail); the bytes after that CR are the keys
// typed while the program waits for one.  A run that waits for a key the
// input does not have is over.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_harness.h"

namespace {
constexpr uint64_t call_bound = 2'000'000;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t end_of_command = input.find('\r');
  std::string command = input.substr(0, end_of_command);

  ScriptedMachine machine;
  fill_fixed_tree(machine);
  machine.command_tail = command + '\r';
  if (end_of_command != std::string::npos) {
    for (char key : input.substr(end_of_command + 1)) machine.answers.push_back(key_of(key));
  }
  const std::map<char, ScriptedEntry> before = machine.drives;

  RunEnd end = run_bounded(machine, call_bound);

  check_run_end(end, machine);
  check_report_counts(end, machine);
  check_tree(before, machine.drives, command_may_ask_for_change(command));
  check_no_failed_change_step(machine);
  return 0;
}

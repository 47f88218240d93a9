// The file list reader, with the normalization of every spec it hands out.
// The input is the content of the list L in the current directory.
//
// First the whole program runs with the command @L and is checked like every
// run.  Then the reader itself is driven as the main loop drives it, and the
// specs it hands out, what it prints and how it ends are held against a
// plain model of the list format.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dos/flat_block.h"
#include "fuzz/counted_dos.h"
#include "fuzz/fuzz_harness.h"
#include "fuzz/list_model.h"
#include "fuzz/normalize_model.h"
#include "paths/paths.h"
#include "run/run_state.h"

namespace {

const char* const list_path = "C:\\WORK\\L";

void set_up_machine(ScriptedMachine& machine, const std::string& content) {
  fill_fixed_tree(machine);
  machine.add(list_path, attr_archive, 0x0021, 0, 0, content);
}

// Every spec takes at least two bytes of the list and lists at most the few
// files of one directory.
uint64_t call_bound(size_t size) { return 200'000 + 2'000 * static_cast<uint64_t>(size); }

void check_whole_run(const std::string& content) {
  ScriptedMachine machine;
  set_up_machine(machine, content);
  machine.command_tail = "@L\r";
  const std::map<char, ScriptedEntry> before = machine.drives;

  RunEnd end = run_bounded(machine, call_bound(content.size()));

  check_run_end(end, machine);
  check_report_counts(end, machine);
  if (end.keyboard_exhausted) report_finding("waited for a key without /P or /M", machine.out);
  check_tree(before, machine.drives, false);
  check_no_failed_change_step(machine);
}

std::string show(const std::vector<std::string>& specs, const std::string& output, int exit_code) {
  std::string text = "exit " + std::to_string(exit_code) + ", output \"" + output + "\", specs:";
  for (const std::string& spec : specs) text += " \"" + spec + "\"";
  return text;
}

void check_reader_against_model(const std::string& content) {
  ScriptedMachine model_machine;
  set_up_machine(model_machine, content);
  install_scripted_machine(&model_machine);
  ListReading expected = model_read_list(content);

  ScriptedMachine machine;
  set_up_machine(machine, content);
  install_scripted_machine(&machine);
  reset_run_state();
  RunState& rs = run_state;
  std::vector<uint8_t> list_block(list_buffer_size);
  rs.list_buffer = flat_block(list_block.data());
  rs.list_pos = list_pos_refill;
  rs.list_mode = true;
  std::strcpy(rs.working_buffer, list_path);
  start_counting_dos_calls(call_bound(content.size()));

  std::vector<std::string> specs;
  int exit_code = 0;
  try {
    do {
      if (!next_list_spec()) break;
      specs.emplace_back(rs.working_buffer, strnlen(rs.working_buffer, sizeof rs.working_buffer));
    } while (rs.list_mode);
  } catch (const ScriptedExit& exit) {
    exit_code = exit.exit_code;
  }

  if (specs != expected.specs || machine.out != expected.output || exit_code != expected.exit_code) {
    report_finding("the list reader differs from the model",
                   "program: " + show(specs, machine.out, exit_code) +
                       "\n  model:   " + show(expected.specs, expected.output, expected.exit_code));
  }
  if (machine.err != normalize_failure_message(exit_code)) report_finding("failure message", machine.err);
  if (exit_code == 0 && !machine.open_files.empty()) report_finding("the list was left open", "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string content(reinterpret_cast<const char*>(data), size);
  check_whole_run(content);
  check_reader_against_model(content);
  return 0;
}

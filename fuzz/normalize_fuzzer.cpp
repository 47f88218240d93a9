// normalize_spec on whatever the working buffer can hold when it runs, held
// against a plain model of its eight steps written with std::string.
//
// The first input byte chooses the settings: bit 0 list_mode, bit 1
// exact_names, bits 2 and 3 the current directory (C:\WORK\SUB, the root of
// C:, a directory 69 characters long, or drive Q: that does not exist and has
// no current directory).  The rest is the text.  The token parser and the list
// reader both leave at most 79 characters, upper case (only a to z fold),
// with '/' turned into '\' and never a carriage return; a NUL byte that a DOS
// command tail may carry ends the text early.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/counted_dos.h"
#include "fuzz/fuzz_harness.h"
#include "fuzz/normalize_model.h"
#include "paths/paths.h"
#include "run/run_state.h"

namespace {

constexpr size_t longest_text = 79;

struct Settings {
  bool list_mode;
  bool exact_names;
  int current;  // 0 to 3, as above
};

void set_up_machine(ScriptedMachine& machine, const Settings& settings) {
  fill_fixed_tree(machine);
  machine.add("C:\\WORK\\SUB\\FOO.TXT");
  machine.add("C:\\WORK\\SUB\\X\\BAR.TXT");
  switch (settings.current) {
    case 0: machine.current_directories['C'] = "WORK\\SUB"; break;
    case 1: machine.current_directories['C'] = ""; break;
    case 2:
      machine.current_directories['C'] =
          "WORK\\AAAAAAAA.AAA\\BBBBBBBB.BBB\\CCCCCCCC.CCC\\DDDDDDDD.DDD\\EEEEEEEE.EEE";
      break;
    default: machine.current_drive = 'Q' - 'A'; break;
  }
}

std::string as_parsed(const uint8_t* data, size_t size) {
  std::string text;
  for (size_t i = 0; i < size && text.size() < longest_text; ++i) {
    char c = static_cast<char>(data[i]);
    if (c == '\0' || c == '\r') break;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '/') c = '\\';
    text += c;
  }
  return text;
}

std::string show(const Normalized& n) {
  return "exit " + std::to_string(n.exit_code) + " text \"" + n.text + "\" last_sep " +
         std::to_string(n.last_sep) + " pattern \"" + n.pattern + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Settings settings{(data[0] & 1) != 0, (data[0] & 2) != 0, (data[0] >> 2) & 3};
  std::string text = as_parsed(data + 1, size - 1);

  ScriptedMachine model_machine;
  set_up_machine(model_machine, settings);
  install_scripted_machine(&model_machine);
  Normalized expected = model_normalize(text, settings.list_mode, settings.exact_names);

  ScriptedMachine machine;
  set_up_machine(machine, settings);
  install_scripted_machine(&machine);
  reset_run_state();
  RunState& rs = run_state;
  rs.list_mode = settings.list_mode;
  rs.exact_names = settings.exact_names;
  std::memcpy(rs.working_buffer, text.c_str(), text.size() + 1);
  start_counting_dos_calls(1000);
  Normalized got;
  try {
    normalize_spec();
    got.text.assign(rs.working_buffer, strnlen(rs.working_buffer, sizeof rs.working_buffer));
    if (got.text.size() >= sizeof rs.working_buffer) report_finding("working buffer without its NUL", got.text);
    got.last_sep = rs.last_sep;
    got.pattern.assign(rs.name_pattern, strnlen(rs.name_pattern, sizeof rs.name_pattern));
  } catch (const ScriptedExit& exit) {
    got.exit_code = exit.exit_code;
  }

  int asked = machine.count_calls(DosCall::get_current_drive) +
              machine.count_calls(DosCall::get_current_directory) + machine.count_calls(DosCall::find_first);
  if (asked > 3) report_finding("a normalization asked DOS more than three times", "\"" + text + "\"");
  if (got.exit_code != expected.exit_code || got.text != expected.text || got.last_sep != expected.last_sep ||
      got.pattern != expected.pattern) {
    report_finding("normalize_spec differs from the model",
                   "\"" + text + "\" settings " + std::to_string(data[0] & 15) + "\n  program: " + show(got) +
                       "\n  model:   " + show(expected));
  }
  if (got.exit_code != 0 && machine.err != normalize_failure_message(got.exit_code)) {
    report_finding("failure message", "\"" + machine.err + "\"");
  }
  if (got.exit_code == 0 && (!machine.err.empty() || !machine.out.empty())) {
    report_finding("a normalization printed something", machine.out + machine.err);
  }
  return 0;
}

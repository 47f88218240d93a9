// Helpers shared by the unit tests that run the program on the scripted DOS
// machine.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "dos/scripted/scripted_machine.h"
#include "run/command_line.h"
#include "run/run_state.h"

namespace test_support {

// Stamps packed by hand, so that tests do not depend on the program's own
// packing.
constexpr DosDate dos_date(int year, int month, int day) {
  return static_cast<DosDate>(((year - 1980) << 9) | (month << 5) | day);
}
constexpr DosTime dos_time(int hour, int minute, int second) {
  return static_cast<DosTime>((hour << 11) | (minute << 5) | (second / 2));
}

// Lines of a screen as DOS prints them: CR LF after every line, and a lone LF
// for an empty line.
inline std::string screen_lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    if (line.empty()) {
      text += "\n";
    } else {
      text += line;
      text += "\r\n";
    }
  }
  return text;
}

// A help screen: CR LF first, then its lines.
inline std::string help_screen(std::initializer_list<std::string_view> lines) {
  return "\r\n" + screen_lines(lines);
}

// Report lines, each ended by CR LF.
inline std::string report_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

constexpr int scan_completed = -1;

// Starts the program on the machine and scans its command line, stopping
// before the steps that follow the scan.  Returns the exit code when the
// scan ended the run, or scan_completed.
inline int scan_only(ScriptedMachine& machine) {
  install_scripted_machine(&machine);
  reset_run_state();
  try {
    start_up();
    scan_command_line();
  } catch (const ScriptedExit& exit) {
    return exit.exit_code;
  }
  return scan_completed;
}

inline int scan_only(ScriptedMachine& machine, const std::string& tail) {
  machine.command_tail = tail + "\r";
  return scan_only(machine);
}

// The filespec tokens the scan recorded, each up to its blank or CR.
inline std::vector<std::string> recorded_tokens() {
  std::vector<std::string> tokens;
  for (int i = 0; i < run_state.spec_index; ++i) {
    const char* start = run_state.spec_table[i];
    tokens.emplace_back(start, std::strcspn(start, " \t\r"));
  }
  return tokens;
}

}  // namespace test_support

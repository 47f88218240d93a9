// What the fuzz targets share: the small fixed tree they run on, a bounded
// run of the whole program, and the checks made after every run.  A check
// that fails prints what it saw and aborts, which libFuzzer reports as a
// finding together with the input.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "dos/scripted/scripted_machine.h"

// C: holds, below its root, WORK (the current directory) with files of every
// attribute, a file list, an empty directory, a small subtree (with odd names
// and stamps) and a chain of
// directories long enough to reach the 79-character limit of paths; D: has a
// file in its root.  No keys are typed.
void fill_fixed_tree(ScriptedMachine& machine);

// The program's end as a test can see it.
struct RunEnd {
  bool keyboard_exhausted = false;  // waited for a key the script did not have
  int exit_code = 0;                // when not
};

// Runs the whole program on `machine`; more than `call_bound` DOS and BIOS
// calls is a finding.
RunEnd run_bounded(ScriptedMachine& machine, uint64_t call_bound);

[[noreturn]] void report_finding(std::string_view what, std::string_view detail);

// The exit code is 0 or 16 to 22; a normal end printed the totals, any other
// end put its message on standard error.
void check_run_end(const RunEnd& end, const ScriptedMachine& machine);

// No entry was added, removed, renamed or resized and no content or
// directory changed; unless `files_may_change`, no file changed either, and
// when they may, only their A, S, H and R bits and stamps did.
void check_tree(const std::map<char, ScriptedEntry>& before,
                const std::map<char, ScriptedEntry>& after, bool files_may_change);

// Without injected failures no step of a change can fail on the machine: its
// paths come from the search that found the file.
void check_no_failed_change_step(const ScriptedMachine& machine);

// After a normal end, the report adds up: the directory summaries give the
// totals, no more files were changed than found, every changed file has its
// arrow and, in a listing, every found file its size.
void check_report_counts(const RunEnd& end, const ScriptedMachine& machine);

// Whether a command text holds a switch character followed by D, T, C or A
// in either case: the only way for it to ask for a change.  Taken from the
// text alone, so that quoted names that merely look like switches only make
// the check looser.
bool command_may_ask_for_change(std::string_view command_text);

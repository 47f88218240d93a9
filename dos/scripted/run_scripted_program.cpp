// Runs the whole program on a scripted DOS machine.  Kept apart from the
// machine itself, which does not need the program to be linked.
#include "dos/scripted/scripted_machine.h"
#include "run/program.h"
#include "run/run_state.h"

int run_scripted_program(ScriptedMachine& machine) {
  install_scripted_machine(&machine);
  reset_run_state();
  try {
    redat_main();
  } catch (const ScriptedExit& exit) {
    return exit.exit_code;
  }
}

/*
 * Holds the one shared run record and restores its initial values.
 */
#include "run/run_state.h"

RunState run_state;

void reset_run_state() { run_state = RunState{}; }

// The program's entry point, called by the DOS machine that loaded it.
#pragma once

// Runs REDAT from start-up to its end.  Never returns: every way out goes
// through DOS Terminate.
[[noreturn]] void redat_main();

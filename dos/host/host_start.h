// Start-up of the host layer, called once by main() before the program runs.
#pragma once

// Builds the command text from argv[1..], reads the locale, installs the
// signal handlers and prepares output buffering.
void host_start(int argc, char** argv);

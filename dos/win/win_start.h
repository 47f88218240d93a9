// Start-up of the Windows layer, called once before the program runs.
#pragma once

// Takes the command text from the command line, looks at the console and
// installs the control handler.
void win_start();

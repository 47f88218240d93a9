// The loader on Windows: it prepares the DOS layer and starts the program.
#include "dos/win/win_start.h"
#include "run/program.h"

int main() {
  win_start();
  redat_main();
}

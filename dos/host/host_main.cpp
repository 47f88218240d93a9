// The loader of the host: it builds the command text from the arguments,
// prepares the console and keyboard, and starts the program.
#include "dos/host/host_start.h"
#include "run/program.h"

int main(int argc, char** argv) {
  host_start(argc, argv);
  redat_main();
}

/*
 * Ends the run through DOS Terminate, switching to the error stream before printing a failure.
 */
#include "run/fatal.h"

#include "console/console.h"
#include "dos/dos.h"

void end_program(uint8_t code) { dos_terminate(code); }

void fail_with(std::string_view message, uint8_t code) {
  to_error_stream();
  print_text(message);
  end_program(code);
}

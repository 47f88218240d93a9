#include "dos/host/host_system.h"

#include <sys/stat.h>

#include <clocale>
#include <cstdlib>
#include <ctime>

#include "dos/command_text.h"
#include "dos/dos.h"
#include "dos/host/host_codepage.h"
#include "dos/host/host_console.h"
#include "dos/host/host_drive_config.h"
#include "dos/host/host_keyboard.h"
#include "dos/change_sequence.h"
#include "dos/source_date_epoch.h"
#include "dos/host/host_signals.h"
#include "dos/host/host_start.h"

namespace {

std::string command_tail = "\r";

// What stands in the command text for a character that the code page lacks:
// no DOS name holds 7Fh, so the filespec matches nothing.
constexpr char command_text_lacking = 0x7F;

bool host_local_time_of(int64_t seconds, ClockReading* reading) {
  time_t moment = static_cast<time_t>(seconds);
  tm local{};
  if (localtime_r(&moment, &local) == nullptr) return false;
  int year = local.tm_year + 1900;
  if (year < 0 || year > 0xFFFF) return false;
  reading->year = static_cast<uint16_t>(year);
  reading->month = static_cast<uint8_t>(local.tm_mon + 1);
  reading->day = static_cast<uint8_t>(local.tm_mday);
  reading->hour = static_cast<uint8_t>(local.tm_hour);
  reading->minute = static_cast<uint8_t>(local.tm_min);
  reading->second = static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  return true;
}

tm local_now(long* nanoseconds) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  if (nanoseconds != nullptr) *nanoseconds = now.tv_nsec;
  tm local{};
  localtime_r(&now.tv_sec, &local);
  return local;
}

// A link counts too: whatever the root holds under that name is no switch.
bool root_holds(std::string_view name) {
  std::string path = "/";
  path.append(name);
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

[[noreturn]] void end_run(int exit_code) {
  host_console_flush();
  host_restore_terminal();
  put_back_left_change();
  host_sync_drive_images();
  // A signal noted during the last change still ends the run as a signal.
  host_end_run_if_signalled();
  std::exit(exit_code);
}

}  // namespace

void host_set_command_tail(std::string tail) { command_tail = std::move(tail); }

void host_start(int argc, char** argv) {
  // The three categories the program reads (the character set, the date
  // and time order, the thousands separator): loading the others costs a
  // file each and serves nothing.
  for (int category : {LC_CTYPE, LC_TIME, LC_NUMERIC}) std::setlocale(category, "");
  // First of the start-up lines, and before the command text is converted.
  host_code_page_start();
  std::vector<std::string_view> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  host_set_command_tail(host_text_to_code_page(build_command_tail(arguments, root_holds), command_text_lacking));
  host_console_start();
  host_configure_drives();
  host_clock_start();
  host_install_signal_handlers();
}

void host_clock_start() {
  const char* value = std::getenv("SOURCE_DATE_EPOCH");
  if (start_clock(value, host_local_time_of) == ClockSetting::refused) {
    host_report_at_start_up(refused_clock_subject, value, refused_clock_reason);
  }
}

const char* dos_command_tail() { return command_tail.c_str(); }

void dos_terminate(uint8_t exit_code) { end_run(exit_code); }

void dos_terminate_old() { end_run(0); }

void dos_get_date(uint16_t* year, uint8_t* month, uint8_t* day) {
  if (fixed_date(year, month, day)) return;
  tm local = local_now(nullptr);
  *year = static_cast<uint16_t>(local.tm_year + 1900);
  *month = static_cast<uint8_t>(local.tm_mon + 1);
  *day = static_cast<uint8_t>(local.tm_mday);
}

void dos_get_time(uint8_t* hour, uint8_t* minute, uint8_t* second, uint8_t* hundredths) {
  if (fixed_time(hour, minute, second, hundredths)) return;
  long nanoseconds = 0;
  tm local = local_now(&nanoseconds);
  *hour = static_cast<uint8_t>(local.tm_hour);
  *minute = static_cast<uint8_t>(local.tm_min);
  // A leap second reads as the last second of its minute, as DOS has no 60.
  *second = static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  *hundredths = static_cast<uint8_t>(nanoseconds / 10'000'000);
}

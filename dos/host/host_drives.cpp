#include "dos/drive.h"
#include "dos/host/host_drive_config.h"
#include "dos/host/host_directory_drive.h"

namespace {

// The host's root directory is drive C:, and C: is the current drive.
constexpr char host_current_drive = 'C';

}  // namespace

Drive& drive_for_letter(char letter) {
  static HostDirectoryDrive root_drive("/");
  static EmptyDrive empty_drive;
  if (letter == host_current_drive) return root_drive;
  if (Drive* configured = host_configured_drive(letter)) return *configured;
  return empty_drive;
}

char current_drive_letter() { return host_current_drive; }

#include "dos/win/win_drives.h"

#include <windows.h>

#include <array>
#include <memory>

#include "dos/drive.h"
#include "dos/win/win_directory_drive.h"

namespace {

// A working directory on no drive (\\server\share\...) leaves the run on
// this letter, whose current directory then names nothing.
constexpr char fallback_drive = 'C';

char working_directory_letter() {
  wchar_t buffer[4] = {};
  DWORD length = GetCurrentDirectoryW(4, buffer);
  // A longer directory does not fit: then the call only gives the length,
  // and the first characters are read with room for all of it.
  std::wstring directory;
  if (length >= 4) {
    directory.resize(length);
    length = GetCurrentDirectoryW(length, directory.data());
    directory.resize(length);
  } else {
    directory.assign(buffer, length);
  }
  if (directory.size() >= 2 && directory[1] == L':' && iswalpha(directory[0])) {
    return static_cast<char>(towupper(directory[0]));
  }
  return 0;
}

}  // namespace

bool win_current_directory_is_known(char letter) {
  return letter != current_drive_letter() || working_directory_letter() != 0;
}

Drive& drive_for_letter(char letter) {
  static std::array<std::unique_ptr<WinDirectoryDrive>, 26> drives;
  static EmptyDrive empty_drive;
  if (letter < 'A' || letter > 'Z') return empty_drive;
  size_t index = static_cast<size_t>(letter - 'A');
  // Every DOS call asks for its drive: Windows is asked once per letter.
  if (drives[index] != nullptr) return *drives[index];
  if ((GetLogicalDrives() & (1u << index)) == 0) return empty_drive;
  {
    std::wstring root = L"\\\\?\\";
    root += static_cast<wchar_t>(letter);
    root += L":\\";
    drives[index] = std::make_unique<WinDirectoryDrive>(letter, root);
  }
  return *drives[index];
}

char current_drive_letter() {
  char letter = working_directory_letter();
  return letter != 0 ? letter : fallback_drive;
}

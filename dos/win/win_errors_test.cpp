/*
 * Runs a table of Windows errors through dos_error_from_win32 and compares the DOS codes.
 */
#include "dos/win/win_errors.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

TEST(WindowsErrors, MapToTheDosCodesOfEveryCall) {
  struct Case {
    DWORD win32;
    DosError dos;
  };
  // The expected codes are plain numbers, so a changed dos_error constant shows up as well. The
  // last row takes the default branch, which gives 31.
  const Case cases[] = {
      {ERROR_SUCCESS, 0},          {ERROR_FILE_NOT_FOUND, 2},  {ERROR_PATH_NOT_FOUND, 3},
      {ERROR_DIRECTORY, 3},        {ERROR_BAD_NETPATH, 3},     {ERROR_TOO_MANY_OPEN_FILES, 4},
      {ERROR_ACCESS_DENIED, 5},    {ERROR_INVALID_HANDLE, 6},  {ERROR_NOT_ENOUGH_MEMORY, 8},
      {ERROR_INVALID_DATA, 13},    {ERROR_WRITE_PROTECT, 19},  {ERROR_SHARING_VIOLATION, 32},
      {ERROR_LOCK_VIOLATION, 32},  {ERROR_DISK_FULL, 39},      {ERROR_HANDLE_DISK_FULL, 39},
      {ERROR_NOT_READY, 31},       {ERROR_CRC, 31},
  };
  for (const Case& c : cases) EXPECT_EQ(dos_error_from_win32(c.win32), c.dos) << "Windows error " << c.win32;
}

}  // namespace

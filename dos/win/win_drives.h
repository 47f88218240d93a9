// Windows' own drives and current directories as DOS drives.
#pragma once

// False when `letter` is the current drive but Windows' current directory
// lies on no drive letter (a network path): then it names nothing, so that
// relative names never fall through to the root of some drive.
bool win_current_directory_is_known(char letter);

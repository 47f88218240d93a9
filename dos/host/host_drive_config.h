// The drives other than C: that the environment names: REDAT_DRIVE_x (x a
// letter) names a host directory, the root of drive x, or a FAT disk image
// file; REDAT_WRITE_PROTECT lists the letters whose drives are
// write-protected.
#pragma once

#include "dos/drive.h"

// Reads the environment once, at start-up.  A value that names nothing
// usable is reported on standard error, letter by letter from A, and its
// drive stays empty.
void host_configure_drives();

// The drive the environment gave the letter, or null.
Drive* host_configured_drive(char letter);

// Puts what was written to the drives' images on disk.  Safe in a signal
// handler.
void host_sync_drive_images();

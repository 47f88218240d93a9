// The DOS country settings, taken from the host's locale (see
// dos/country_formats.h for how its formats are read).
#pragma once

#include "dos/country_formats.h"

// The FAT targets run the drive without a host: no signal ever waits for a
// change there.
#include "dos/change_sequence.h"

void deliver_deferred_signal() {}

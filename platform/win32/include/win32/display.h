// The display subset: the mouse cursor's display counter. There is no screen
// here; the counter is kept per process as Windows keeps it per thread queue.
#pragma once

#include "types.h"

// Adds one (show) or takes one away and returns the new display count; the
// cursor shows while the count is 0 or more (it starts at 0).
int ShowCursor(BOOL show);

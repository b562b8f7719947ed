// Virtual-key codes translated through the terminal's keyboard layout (US,
// NumLock on). Not pulled in by <windows.h>: include it where keys are read.
#pragma once

#include "types.h"

#define MAPVK_VK_TO_CHAR 2

// With MAPVK_VK_TO_CHAR: the unshifted character of the key (letters in
// capitals, as Windows gives them), 0 for a key without one (function,
// shift, arrow keys). Other map types give 0.
UINT MapVirtualKeyA(UINT code, UINT mapType);

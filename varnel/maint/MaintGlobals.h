// Process-wide values of the supervisor maintenance.
#pragma once

#include <cstdint>

// [ATM] SuperEntryWhenSafeOpen: enter supervisor mode when the safe opens.
extern int32_t g_iSuperEntryWhenSafeOpen;

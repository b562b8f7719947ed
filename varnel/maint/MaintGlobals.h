// Process-wide values of the supervisor maintenance.
#pragma once

#include <cstdint>

// [ATM] SuperEntryWhenSafeOpen: enter supervisor mode when the safe opens.
extern int32_t g_iSuperEntryWhenSafeOpen;
// 2 while a key entry owns the PIN pad keys, 1 when the rear screen's
// key routing has them back.
extern volatile int32_t g_iMaintKeyState;

/*
 * Defines the supervisor maintenance flags; both start at 1.
 */
#include "maint/MaintGlobals.h"

int32_t g_iSuperEntryWhenSafeOpen = 1;
volatile int32_t g_iMaintKeyState = 1;

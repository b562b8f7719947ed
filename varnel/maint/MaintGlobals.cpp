#include "maint/MaintGlobals.h"

int32_t g_iSuperEntryWhenSafeOpen = 1;

/*
 * Defines the global volatile counter g_iZeroStateLightRefresh, starting at zero.
 */
#include "states/OInService.h"

volatile int32_t g_iZeroStateLightRefresh = 0;

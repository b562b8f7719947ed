#include "states/OInService.h"

#include "base/NotAvailable.h"

volatile int32_t g_iZeroStateLightRefresh = 0;

void OInService::vRefreshDeviceRow(char) { vNotAvailable("OInService::vRefreshDeviceRow"); }

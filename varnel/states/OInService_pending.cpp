#include "states/OInService.h"

#include "base/NotAvailable.h"

volatile int32_t g_iZeroStateLightRefresh = 0;

int OInService::iCreateCashOperationTransMsg(char*, int, int, int) {
  return iNotAvailable("OInService::iCreateCashOperationTransMsg", 1);
}
int OInService::iCreateSupervisorTransMsg(char*, int, int, int) {
  return iNotAvailable("OInService::iCreateSupervisorTransMsg", 1);
}
void OInService::vRefreshDeviceRow(char) { vNotAvailable("OInService::vRefreshDeviceRow"); }

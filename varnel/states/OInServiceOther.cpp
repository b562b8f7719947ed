// State procedures of devices and subsystems that are not here yet: each
// says so and closes the session.
#include "base/LOGMODULE/TLog.h"
#include "states/CStateManager.h"
#include "states/OInService.h"

namespace {
void vNotAvailable(const char* name) {
  g_oTrace.vPrint("%s NOT AVAILABLE\n", name);
  OInService::GetInstance().vSetNextState(CStateManager::kDefaultClose);
}
}  // namespace

void OInService::vProcStateType03() { vNotAvailable("OInService::vProcStateType03"); }
void OInService::vProcStateType66() { vNotAvailable("OInService::vProcStateType66"); }
void OInService::vProcStateType67() { vNotAvailable("OInService::vProcStateType67"); }
void OInService::vProcStateType70() { vNotAvailable("OInService::vProcStateType70"); }
void OInService::vProcStateType71() { vNotAvailable("OInService::vProcStateType71"); }
void OInService::vProcStateType30_Wincore() { vNotAvailable("OInService::vProcStateType30_Wincore"); }

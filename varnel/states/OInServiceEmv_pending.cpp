/*
 * Each of the three HLX EMV state procedures here passes its own name to vNotAvailable and ends at
 * the default close state, whatever its state number.
 */
#include "base/NotAvailable.h"
#include "states/OInService.h"

namespace {
// The default close, in the foreground or for the caller.
void vNoEmvState(OInService& svc, const char* name, int foreground, int* next) {
  vNotAvailable(name);
  // Foreground sets the next state directly; otherwise it goes through next, and a null next sets
  // nothing.
  if (foreground) svc.vSetNextState(CStateManager::kDefaultClose);
  else if (next) *next = CStateManager::kDefaultClose;
}
}  // namespace

void OInService::vProcStateEMV_HLX_BeginIccInit(int, int foreground, int* next) {
  vNoEmvState(*this, "OInService::vProcStateEMV_HLX_BeginIccInit", foreground, next);
}
void OInService::vProcStateEMV_HLX_ReIccInit(int, int foreground, int* next) {
  vNoEmvState(*this, "OInService::vProcStateEMV_HLX_ReIccInit", foreground, next);
}
void OInService::vProcStateEMV_HLX_CompleteAppInit(int, int foreground, int* next) {
  vNoEmvState(*this, "OInService::vProcStateEMV_HLX_CompleteAppInit", foreground, next);
}

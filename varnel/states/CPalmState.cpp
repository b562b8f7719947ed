/*
 * Provides the palm-vein handler's singleton; both methods only pass their names to vNotAvailable
 * or iNotAvailable, the reply step with NEXT_MSG as fallback.
 */
#include "states/CPalmState.h"

#include "base/NotAvailable.h"
#include "trans/OProcFunction.h"

CPalmState& CPalmState::GetInstance() {
  static CPalmState* instance = new CPalmState();
  return *instance;
}

void CPalmState::vReportStatus(char) { vNotAvailable("CPalmState::vReportStatus"); }

int CPalmState::iProcReplyStep(const uint16_t*, int) { return iNotAvailable("CPalmState::iProcReplyStep", NEXT_MSG); }

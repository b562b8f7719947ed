#include "states/CPalmState.h"

#include "base/NotAvailable.h"

CPalmState& CPalmState::GetInstance() {
  static CPalmState* instance = new CPalmState();
  return *instance;
}

void CPalmState::vReportStatus(char) { vNotAvailable("CPalmState::vReportStatus"); }

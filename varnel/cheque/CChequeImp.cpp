/*
 * Implements the cheque facade's single instance and its checks for accepted cheques. The status
 * write, the store, both device checks and the code-line read each pass their qualified name and a
 * result value to the not-available helpers. Which driver is asked depends on
 * g_oConfiguration.m_iChequeType, where 3 selects the item processing module.
 */
#include "cheque/CChequeImp.h"

#include "base/NotAvailable.h"
#include "base/OConfiguration.h"

CChequeImp& CChequeImp::GetInstance() {
  // A heap object held by a function-local static is built once, on the first call, and static
  // teardown does not destroy it.
  static CChequeImp* instance = new CChequeImp();
  return *instance;
}

void CChequeImp::SetChequeStatus(char, int) { vNotAvailable("CChequeImp::SetChequeStatus"); }
int CChequeImp::iStore(const char*, int*) { return iNotAvailable("CChequeImp::iStore", -1); }
int CChequeImp::iCheckCHK() { return iNotAvailable("CChequeImp::iCheckCHK", 1); }
int CChequeImp::iZeroStateCheckCHK() { return iNotAvailable("CChequeImp::iZeroStateCheckCHK", 1); }
int CChequeImp::iGetCPMData(char*) { return iNotAvailable("CChequeImp::iGetCPMData", 0); }

// Unlike HasAcceptedCheques, this answers false for any cheque type but 3 instead of falling back
// to the bunch list.
bool CChequeImp::IPMHasAcceptedCheques() const {
  return g_oConfiguration.m_iChequeType == 3 && m_oChequeIPM.HasAcceptedCheques();
}

bool CChequeImp::HasAcceptedCheques() const {
  if (g_oConfiguration.m_iChequeType == 3) return m_oChequeIPM.HasAcceptedCheques();
  // For every cheque type but 3, "accepted" means the cash-in module's bunch list of deposited
  // cheques is not empty.
  return !m_oBunchCheque.m_vecDepositedCheques.empty();
}

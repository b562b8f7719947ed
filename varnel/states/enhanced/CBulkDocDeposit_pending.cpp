/*
 * Gives CBulkDocDeposit a lazily created singleton that is never freed. Each of its three
 * operations reports itself unavailable through iNotAvailable, with these defaults: the state
 * entry the default close state, the image amount 0 (false) and the function NEXT_MSG.
 */
#include "base/NotAvailable.h"
#include "states/enhanced/CEnhanceNeighbours.h"
#include "trans/OProcFunction.h"

CBulkDocDeposit& CBulkDocDeposit::GetInstance() {
  static CBulkDocDeposit* instance = new CBulkDocDeposit();
  return *instance;
}

int CBulkDocDeposit::DoBulkDocumentDeposit(const tStateRecord&) {
  return iNotAvailable("CBulkDocDeposit::DoBulkDocumentDeposit", CStateManager::kDefaultClose);
}

bool CBulkDocDeposit::GetImageAmount(std::string*, int) {
  return iNotAvailable("CBulkDocDeposit::GetImageAmount", 0) != 0;
}

int CBulkDocDeposit::DoFuncBulkDocumentDeposit(const char*) {
  return iNotAvailable("CBulkDocDeposit::DoFuncBulkDocumentDeposit", NEXT_MSG);
}

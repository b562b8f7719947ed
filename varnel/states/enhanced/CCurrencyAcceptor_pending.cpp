#include "base/NotAvailable.h"
#include "states/enhanced/CEnhanceNeighbours.h"

CCurrencyAcceptor& CCurrencyAcceptor::GetInstance() {
  static CCurrencyAcceptor* instance = new CCurrencyAcceptor();
  return *instance;
}

int CCurrencyAcceptor::DoCurrencyAcceptorDDC(const tStateRecord&) {
  return iNotAvailable("CCurrencyAcceptor::DoCurrencyAcceptorDDC", CStateManager::kDefaultClose);
}

int CCurrencyAcceptor::DoFuncCurrencyAcceptorDDC(const char*) {
  return iNotAvailable("CCurrencyAcceptor::DoFuncCurrencyAcceptorDDC", 0);
}

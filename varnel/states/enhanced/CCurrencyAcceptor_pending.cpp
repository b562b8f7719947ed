/*
 * Gives CCurrencyAcceptor a lazily created singleton that is never freed, plus bodies that each
 * report the operation as unavailable. Each body passes its own name and a default to
 * iNotAvailable. The defaults are the default close state for the state entry, 0 for the function
 * and the host error, and -1 for both buffer setters. vSetStoredResultBuffers only reports.
 */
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

int CCurrencyAcceptor::iSendErrorToHost(uint8_t, int, const char*, int) {
  return iNotAvailable("CCurrencyAcceptor::iSendErrorToHost", 0);
}

int CCurrencyAcceptor::iSetAmountBufferID(const char*) {
  return iNotAvailable("CCurrencyAcceptor::iSetAmountBufferID", -1);
}

int CCurrencyAcceptor::iSetCurrencyCodeBufferID(const char*) {
  return iNotAvailable("CCurrencyAcceptor::iSetCurrencyCodeBufferID", -1);
}

void CCurrencyAcceptor::vSetStoredResultBuffers() { vNotAvailable("CCurrencyAcceptor::vSetStoredResultBuffers"); }

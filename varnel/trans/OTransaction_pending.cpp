/*
 * Singleton accessor, created on first use and never freed, and an identity loader that reports
 * itself not available.
 */
#include "trans/OTransaction.h"

#include "base/NotAvailable.h"

OTransaction& OTransaction::GetInstance() {
  static OTransaction* instance = new OTransaction();
  return *instance;
}

int OTransaction::iLoadAtmIdentity() { return iNotAvailable("OTransaction::iLoadAtmIdentity", 1); }

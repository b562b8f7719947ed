/*
 * Provides the recycler singleton. Every recycler configuration call forwards to iNotAvailable
 * with its qualified name and -1.
 */
#include "aux/CRecycler.h"

#include "base/NotAvailable.h"

CRecycler& CRecycler::GetInstance() {
  // The instance is created on the heap and is not deleted here, so it stays usable while static
  // objects are destroyed at exit.
  static CRecycler* instance = new CRecycler();
  return *instance;
}

int CRecycler::ConfigCashInNotesID() { return iNotAvailable("CRecycler::ConfigCashInNotesID", -1); }
int CRecycler::WriteRecyclerStatus() { return iNotAvailable("CRecycler::WriteRecyclerStatus", -1); }
int CRecycler::CheckNotesDefinition() { return iNotAvailable("CRecycler::CheckNotesDefinition", -1); }
int CRecycler::ConfigCassetteType(const char*) { return iNotAvailable("CRecycler::ConfigCassetteType", -1); }
int CRecycler::CashInSupplyCounter() { return iNotAvailable("CRecycler::CashInSupplyCounter", -1); }

// The remote key loading commands with RSA need the PIN pad's RSA
// operations, which this terminal's PIN pad library does not offer.
#include "base/NotAvailable.h"
#include "base/OConfiguration.h"

int OConfiguration::iSendEPPInfo() { return iNotAvailable("OConfiguration::iSendEPPInfo", -1); }
int OConfiguration::iLoadKeyByRSA() { return iNotAvailable("OConfiguration::iLoadKeyByRSA", -1); }

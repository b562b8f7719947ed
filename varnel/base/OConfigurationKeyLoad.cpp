// Host key loading drives the PIN pad's key commands, which this terminal's
// PIN pad adapter does not offer yet.
#include "base/NotAvailable.h"
#include "base/OConfiguration.h"

int OConfiguration::iLoadKey() { return iNotAvailable("OConfiguration::iLoadKey", -1); }
int OConfiguration::iSendEPPInfo() { return iNotAvailable("OConfiguration::iSendEPPInfo", -1); }
int OConfiguration::iLoadKeyByRSA() { return iNotAvailable("OConfiguration::iLoadKeyByRSA", -1); }

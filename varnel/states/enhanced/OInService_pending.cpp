/*
 * Each of these OInService EMV members passes its qualified name to iNotAvailable, with 1 for the
 * int ones, or to vNotAvailable, and returns what iNotAvailable gives.
 */
#include "base/NotAvailable.h"
#include "states/OInService.h"

int OInService::iProcEMVDDCOperation(int) { return iNotAvailable("OInService::iProcEMVDDCOperation", 1); }
int OInService::iSCEmvProcess() { return iNotAvailable("OInService::iSCEmvProcess", 1); }
int OInService::iSCEmvComplete() { return iNotAvailable("OInService::iSCEmvComplete", 1); }
void OInService::vTraceICCData() { vNotAvailable("OInService::vTraceICCData"); }

// Ready to the host, built with the logical cassettes.
#include "base/LOGMODULE/TLog.h"
#include "cash/CLogicalCassetteMgr.h"

void CLogicalCassetteMgr::vSendReady() { g_oTrace.vPrintError("CLogicalCassetteMgr::vSendReady NOT AVAILABLE\n"); }

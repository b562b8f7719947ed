/*
 * Returns one function-local static manager from GetInstance; vInsertMsg ignores its arguments and
 * only traces.
 */
#include "cash/OHostUMsgMgr.h"

#include "base/LOGMODULE/TLog.h"

OHostUMsgMgr& OHostUMsgMgr::GetInstance() {
  static OHostUMsgMgr manager;
  return manager;
}

void OHostUMsgMgr::vInsertMsg(int, int, const char*) { g_oTrace.vPrint("OHostUMsgMgr::vInsertMsg NOT AVAILABLE\n"); }

/*
 * Gives one shared ODDCMsgDI01 object, while each of the other methods here ignores its arguments
 * and only writes a trace line naming itself as not available.
 */
#include "base/LOGMODULE/TLog.h"
#include "cash/ODDCMsgDI01.h"

// The function-local static is built on the first call, and every later call returns the same
// object.
ODDCMsgDI01* ODDCMsgDI01::GetInstance() {
  static ODDCMsgDI01 instance;
  return &instance;
}

void ODDCMsgDI01::vSetDispenseErrorMDS(int, int, const char*, int) {
  g_oTrace.vPrint("ODDCMsgDI01::vSetDispenseErrorMDS NOT AVAILABLE\n");
}

void ODDCMsgDI01::SetErrorCUID(const char*) { g_oTrace.vPrint("ODDCMsgDI01::SetErrorCUID NOT AVAILABLE\n"); }

void ODDCMsgDI01::vSetSolicitedMsg(int, int, const char*) {
  g_oTrace.vPrint("ODDCMsgDI01::vSetSolicitedMsg NOT AVAILABLE\n");
}

void ODDCMsgDI01::ResetEvent2Flag() { g_oTrace.vPrint("ODDCMsgDI01::ResetEvent2Flag NOT AVAILABLE\n"); }

void ODDCMsgDI01::CheckAllStatusAfterMaintainanceMode() {
  g_oTrace.vPrint("ODDCMsgDI01::CheckAllStatusAfterMaintainanceMode NOT AVAILABLE\n");
}

void ODDCMsgDI01::RefreshLastStatus() { g_oTrace.vPrint("ODDCMsgDI01::RefreshLastStatus NOT AVAILABLE\n"); }

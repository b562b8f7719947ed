// The transaction request and close states and the request builder.
#include "base/LOGMODULE/TLog.h"
#include "states/CStateManager.h"
#include "states/OInService.h"

int32_t OInService::vProcStateType09() {
  g_oTrace.vPrint("OInService::vProcStateType09 NOT AVAILABLE\n");
  vSetNextState(CStateManager::kDefaultClose);
  return kStayInService;
}

int32_t OInService::vProcStateType10() {
  g_oTrace.vPrint("OInService::vProcStateType10 NOT AVAILABLE\n");
  return kStayInService;
}

int OInService::iCreateTransactionRequestMsg(void*) {
  g_oTrace.vPrint("OInService::iCreateTransactionRequestMsg NOT AVAILABLE\n");
  return 1;
}

void OInService::vGetTransReqStateParams(int* screen, int* timeOutNextState, int* failNextState, int* timer,
                                         int* extension, int* emvData, int* onlineRegardless) {
  g_oTrace.vPrint("OInService::vGetTransReqStateParams NOT AVAILABLE\n");
  for (int* out : {screen, timeOutNextState, failNextState, timer, extension, emvData, onlineRegardless})
    if (out) *out = 0;
  if (timeOutNextState) *timeOutNextState = CStateManager::kDefaultClose;
  if (failNextState) *failNextState = CStateManager::kDefaultClose;
}

int OInService::iEmvOnlineRequest(int* answerCode) {
  g_oTrace.vPrint("OInService::iEmvOnlineRequest NOT AVAILABLE\n");
  if (answerCode) *answerCode = 0;
  return 1443;
}

// The kernel's PIN request (offline PIN): the control application takes the
// PIN and answers the 524-byte record with the PIN block (text at 0), the
// PIN length (int at 128) and the result code (int at 132).
#include <cstring>

#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "emv/OEMVHandler.h"
#include "generic/OGeneric.h"

namespace {
constexpr int kMsgGetPin = 3186;
constexpr int kPinRecordSize = 524;
constexpr DWORD kPinAnswerMs = 300000;
constexpr int kBufWaitHtmlFlag = 8888;
}  // namespace

int OEMVHandler::iRequestPinFromApp(unsigned char* record) {
  if (!record) return 1;
  memset(record, 0, kPinRecordSize);
  ResetEvent(hHtmlProcessCompletedEvent());
  OBufferMgr::GetInstance().vSetBufferStr(kBufWaitHtmlFlag, "0");
  if (g_oGeneric.iReviewRecordWithApp(kMsgGetPin, record, kPinRecordSize, kPinAnswerMs) != 0) {
    // No answer: no PIN, and the kernel takes the PIN entry as failed.
    memset(record, 0, kPinRecordSize);
    g_oTrace.vPrintWarning("EMV PIN REQUEST: NO ANSWER FROM THE CONTROL APPLICATION.\n");
    return 1;
  }
  vWaitHtmlProcessCompleted("Begin Wait for html process completed", "Wait for html process completed dRet=%d\n");
  int32_t result = 0;
  memcpy(&result, record + 132, sizeof result);
  return result;
}

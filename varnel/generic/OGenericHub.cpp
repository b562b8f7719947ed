// The hub's request worker and its small helpers.
#include <cstdlib>
#include <cstring>

#include "XStringTools.h"
#include "app/AppGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "DevReturn.h"
#include "states/OInService.h"
#include "trans/OProcFunction.h"

namespace {

constexpr int kReqRunState = 3130;
constexpr int kReqPrepareEmv = 3177;
constexpr int kReqExecuteReply = 3199;
constexpr int kEmvAnswerSize = 1560;
// This is the size of g_acAppTransReply. Request 3199 copies this many bytes into
// g_pTransReplyBuffer, so that buffer must be at least as large.
constexpr int kReplyRecordSize = 571544;

// The three-character name of a state number.
std::string strStateName(int state) {
  char name[16];
  if (state < 1000000) {
    snprintf(name, sizeof(name), "%03d", state);
  } else {
    name[0] = static_cast<char>((state >> 16) & 0xFF);
    name[1] = static_cast<char>((state >> 8) & 0xFF);
    name[2] = static_cast<char>(state & 0xFF);
    name[3] = 0;
  }
  return name;
}

}  // namespace

// The reply that the control application's pipe service received with
// request 3199 (kept by that service).
unsigned char g_acAppTransReply[kReplyRecordSize];

// Runs on the worker thread that iStartRequest starts, using m_iRequestCode. String answers read
// "0;<state before>;<state after>". The EMV answer is a 1560-byte record holding the 32-bit result
// in its first four bytes. Unknown codes send no answer.
int OGeneric::Svc() {
  auto currentState = [] { return OInService::GetInstance().iGetCurrentState(); };
  const std::string before = strStateName(currentState());
  XStringTools answer;
  switch (m_iRequestCode) {
    case kReqRunState:
      OInService::GetInstance().iProcessState();
      answer.Format("0;%s;%s", before.c_str(), strStateName(currentState()).c_str());
      iSendCommonIPCString(IPC_PIPE_NAME_KIB_APP_FOR_VARNEL, kReqRunState, answer.c_str());
      break;
    case kReqPrepareEmv: {
      char record[kEmvAnswerSize] = {};
      const int32_t rc = GetICCCardInfoForEMV();
      memcpy(record, &rc, sizeof(rc));
      iSendCommonIPCBuffer(IPC_PIPE_NAME_KIB_APP_FOR_VARNEL, kReqPrepareEmv, record, sizeof(record));
      break;
    }
    case kReqExecuteReply:
      memcpy(g_pTransReplyBuffer, g_acAppTransReply, kReplyRecordSize);
      iExecuteTransReply(g_pTransReplyBuffer);
      answer.Format("0;%s;%s", before.c_str(), strStateName(currentState()).c_str());
      // The reply-execution answer goes over the LOGEJ pipe, not the pipe used for 3130 and 3177.
      iSendCommonIPCString(IPC_PIPE_NAME_KIB_APP_FOR_VARNEL_LOGEJ, kReqExecuteReply, answer.c_str());
      break;
    default:
      break;
  }
  return 0;
}

int OGeneric::iStartRequest(int requestCode) {
  // While a request runs, the new one is refused with "-1", tagged with the running request's
  // code, and 1 is returned.
  if (IsRunning()) {
    iSendCommonIPCString(IPC_PIPE_NAME_KIB_APP_FOR_VARNEL, m_iRequestCode, "-1");
    return 1;
  }
  // A run that has ended is released before the next start.
  if (GetThreadHandle()) Stop(1000);
  // The code is stored before Start, so Svc reads the new value.
  m_iRequestCode = requestCode;
  return Start(0, 0, nullptr);
}

void OGeneric::vSetSupervisorHotKey() {
  m_iSupervisorHotKey = 1;
  g_iMaintHotKey = 1;
}

void OGeneric::vRequestModeChange(int mode) {
  // The mode is stored before the event is signalled, so whoever waits on the event sees the new
  // request.
  g_iRequestedMode = mode;
  if (g_hModeChangeEvent) SetEvent(g_hModeChangeEvent);
}

int OGeneric::iReturnCardAndEndSession() {
  tDevReturn ret[kDevReturnEntries] = {};
  // Ejects with a timer-9 timeout. A 0 result (taken or no card) sets retain flag '2'; any other
  // result sets '1'. The session flag is cleared whatever the result.
  const int rc = iEjectCard(g_oConfiguration.iGetTimer(9), ret, 0, nullptr, 0, 0, 0);
  OProcFunction::GetInstance().vSetCardRetainFlag(rc == 0 ? '2' : '1');
  OInService::GetInstance().vSetCustomerSessionFlag(0);
  return rc;
}

int iExecuteTransReply(const void* reply) {
  OProcFunction& reply_ = OProcFunction::GetInstance();
  // The previous command message is freed before the new record is set. The parse result goes back
  // to the caller, and iWaitHostAnswer compares it with 9001.
  reply_.vFreeFuncCmdMsg();
  reply_.iSetFuncCmdMsg(static_cast<tTransReplyRecord*>(const_cast<void*>(reply)));
  return reply_.iParseFuncCmdMsg();
}

int OGeneric::iBinaryWeight4(const char* text) {
  if (!text) return 0;
  int value = 0;
  // Weights 1, 2, 4 and 8 apply from the first character on, stopping at a terminator: "1011"
  // gives 1 + 0 + 4 + 8 = 13.
  for (int i = 0, weight = 1; i < 4 && text[i]; ++i, weight *= 2) value += weight * (text[i] - '0');
  return value;
}

int OGeneric::bIsNotAllDigits(const char* text) {
  if (!text) return 1;
  for (; *text; ++text) {
    if (*text < '0' || *text > '9') return 1;
  }
  return 0;
}

int OGeneric::bIsValidIpOctet(const std::string& part) {
  // Rejects empty parts, parts of more than three characters and non-digit characters: "256" gives
  // 0, "07" gives 1.
  if (part.empty() || part.size() > 3) return 0;
  for (char c : part) {
    if (c < '0' || c > '9') return 0;
  }
  // Any one- or two-digit part is an octet, a three-digit one up to 255.
  return std::stoi(part) <= 255 ? 1 : 0;
}

std::string sIntToBinaryString(int value) {
  if (value < 0) return "";
  // The width follows the range: 4 bits below 16, then 8, 12 or 16. Above 65535 only the low four
  // bits are kept, so 200 gives "11001000" and 70001 gives "0001". A negative value gives "".
  int digits = 4;
  if (value >= 16 && value <= 255) digits = 8;
  else if (value >= 256 && value <= 4095) digits = 12;
  else if (value >= 4096 && value <= 65535) digits = 16;
  else if (value > 65535) value &= 0xF;
  std::string bits;
  for (int i = digits - 1; i >= 0; --i) bits += (value >> i) & 1 ? '1' : '0';
  return bits;
}

int bLookUpCashUnitByNumber(int number, tCashBox* out, const tCashBox* units, int count) {
  memset(out, 0, sizeof(*out));
  for (int i = 0; units && i < count; ++i) {
    // Numbers are matched as the character '0' + number, so number 1 matches cNumber '1'. The
    // first match is copied; with none, out stays zeroed.
    if (units[i].cNumber == static_cast<char>('0' + number)) {
      *out = units[i];
      return 1;
    }
  }
  return 0;
}

namespace {
constexpr int kBufWaitHtmlFlag = 8888;
}

HANDLE hHtmlProcessCompletedEvent() {
  // This manual-reset named event is created once, on the first call, and shared by every later
  // call.
  static HANDLE event = CreateEventA(nullptr, TRUE, FALSE, "KIB_APP_HTML_PROCESS_COMPLETED");
  return event;
}

void vWaitHtmlProcessCompleted(const char* beginText, const char* endFormat) {
  // The wait happens only when buffer 8888 holds "1" at this moment.
  if (atoi(OBufferMgr::GetInstance().pszGetBuffer(kBufWaitHtmlFlag)) != 1) return;
  g_oTrace.vPrint("%s", beginText);
  // The display program sets the event; a bound keeps a missing display from stopping Varnel.
  const DWORD rc = WaitForSingleObject(hHtmlProcessCompletedEvent(), kHtmlWaitMs);
  if (rc == WAIT_TIMEOUT) g_oTrace.vPrintWarning("WAIT FOR HTML PROCESS COMPLETED TIMED OUT AFTER %u MS\n", kHtmlWaitMs);
  g_oTrace.vPrint(endFormat, static_cast<int>(rc));
}

void OGeneric::vNotifyAppMode(int messageNumber) { vHubNotifyAppMode(messageNumber); }

void vHubNotifyAppMode(int messageNumber) {
  // The event is reset and the flag set to "0" before sending, so a completion left over from an
  // earlier notice is not taken. The wait then happens only if the flag has become "1" by the time
  // vWaitHtmlProcessCompleted checks it.
  ResetEvent(hHtmlProcessCompletedEvent());
  OBufferMgr::GetInstance().vSetBufferStr(kBufWaitHtmlFlag, "0");
  g_oGeneric.iSendCommonIPCString(IPC_PIPE_NAME_KIB_APP_FOR_VARNEL, messageNumber, "");
  vWaitHtmlProcessCompleted("Begin Wait for html process completed", "Wait for html process completed dRet=%d\n");
}

/*
 * Frames messages to the control application and sends them. Each message is a 16-character header
 * ("%08d%08d", message number then data length) followed by the data. Most sends go through the
 * IAppPipeClient that vSetAppPipeClient injects, and those methods return -1 until it is set.
 * Status pushes instead open a short-lived CIConduix connection of their own. The journal round
 * trip sends a tJournalRecord and overwrites it only with an answer of exactly header plus record.
 * The journal writers send one formatted message to the main journal and, when configured, to the
 * EJ data and EJ file journals.
 */
#include "generic/OGeneric.h"
#include "base/OConfiguration.h"

#include <cstring>

#include "CIConduix.h"
#include "DevReturn.h"
#include "XStringTools.h"
#include "base/LOGMODULE/TJournalLog.h"
#include "base/LOGMODULE/TLog.h"
#include "deposit/CashDepositImp.h"
#include "print/OXmlData.h"

// The hub instance the header declares extern; it is built during static initialisation, so
// m_csHub is initialised before main runs.
OGeneric g_oGeneric;

namespace {

constexpr int kMsgJournalRecord = 3181;
constexpr int kMsgCashInfo = 3163;
// Two 8-digit fields, matching the "%08d%08d" framing.
constexpr int kHeaderSize = 16;
// Five minutes, the wait for a journal round trip's answer.
constexpr DWORD kAppPipeTimeoutMs = 300000;

// Forces a terminator into the field's last byte, so a 32-byte field always ends at index 31 even
// if the peer filled it completely.
void vTerminate(char* field, size_t size) { field[size - 1] = 0; }

// A control application message: "%08d%08d" (message number, data length), then the data.
std::string strBuildMessage(int msgId, const void* data, int length) {
  XStringTools message;
  // Message 3163 with 224,505 bytes gives the header "0000316300224505".
  message.Format("%08d%08d", msgId, length);
  // Without data or with length 0, only the header is sent.
  if (data && length > 0) message.append(static_cast<const char*>(data), static_cast<size_t>(length));
  return message;
}

}  // namespace

OGeneric::OGeneric()
    : XThread(0),
      m_pAppPipe(nullptr),
      m_iLightOnHour(18),
      m_iLightOnMinute(0),
      m_iLightOffHour(7),
      m_iLightOffMinute(0),
      m_iLightOffMode(3),
      m_iRecognizeAnswerFlag(0),
      m_iUploadAnswerFlag(0),
      m_iLightBoxOn(0),
      m_iSupervisorHotKey(0),
      m_iSiuHardwareError(0),
      m_iPowerOnUps(0),
      m_sockRecognize(INVALID_SOCKET),
      m_sockCheckOut(INVALID_SOCKET),
      m_sockUpload(INVALID_SOCKET),
      m_iRequestCode(0),
      m_iExitMark(0),
      m_iAppRequestsOff(0),
      m_hUpdateStatusMutex(nullptr) {
  // Deleted again in the destructor, so the critical section lives exactly as long as the object.
  InitializeCriticalSection(&m_csHub);
  memset(&m_tDepositInfo, 0, sizeof(m_tDepositInfo));
  memset(&m_tDepositHeader, 0, sizeof(m_tDepositHeader));
  // The saved operation code starts as eight spaces followed by a terminator.
  memset(m_szSavedOpCode, ' ', 8);
  m_szSavedOpCode[8] = 0;
  memset(m_acRecognizeAnswer, 0, sizeof(m_acRecognizeAnswer));
  memset(m_acUploadAnswer, 0, sizeof(m_acUploadAnswer));
}

OGeneric::~OGeneric() { DeleteCriticalSection(&m_csHub); }

void OGeneric::vSetAppPipeClient(IAppPipeClient* client) { m_pAppPipe = client; }

int OGeneric::iSendAndReceive(const char* pipeName, int msgId, const void* data, int length, std::string& answer,
                              DWORD timeoutMs) {
  // A negative length is rejected before any header is built.
  if (!m_pAppPipe || length < 0) return -1;
  return m_pAppPipe->iSendAndReceive(pipeName, strBuildMessage(msgId, data, length), answer, timeoutMs);
}

int OGeneric::iSendCommonIPCBuffer(const char* pipeName, int msgId, const void* data, int length) {
  if (!m_pAppPipe || length < 0) return -1;
  return m_pAppPipe->iSend(pipeName, strBuildMessage(msgId, data, length));
}

int OGeneric::SendCommonIPCDataForSendStatus(const char* pipeName, int msgId, const void* data, int length,
                                              DWORD timeoutMs) {
  if (!pipeName || length < 0) return -1;
  // A pipe object local to this call, so this path uses neither m_pAppPipe nor the journal lock,
  // and it works before vSetAppPipeClient.
  CIConduix pipe;
  pipe.SetShortConnectFlag(1);
  pipe.SetBufferParameter(1048576, 60000);
  pipe.ExecuteCMD(CONDUIX_CMD_SEND_TIMEOUT, nullptr, static_cast<int>(timeoutMs));
  const std::string message = strBuildMessage(msgId, data, length);
  const int rc = pipe.SendData(pipeName, message.data(), static_cast<int>(message.size()));
  // An absent device peer leaves the customer's display as it is.
  if (rc == CONDUIX_ERR_NO_PIPE) g_oTrace.vPrint("send IPC message to control fail,need restart Vistel\n");
  return rc;
}

int OGeneric::iSendCommonIPCString(const char* pipeName, int msgId, const char* text) {
  // A null text sends a header that declares length 0.
  return iSendCommonIPCBuffer(pipeName, msgId, text, text ? static_cast<int>(strlen(text)) : 0);
}

int OGeneric::iJournalRoundTrip(tJournalRecord& record) {
  if (!m_pAppPipe) return -1;
  // Serialises round trips, because each call reuses the caller's record as both request and
  // answer.
  std::lock_guard<std::mutex> lock(m_mtxLogEJ);
  std::string answer;
  int rc = iSendAndReceive(IPC_PIPE_NAME_KIB_APP_FOR_VARNEL_LOGEJ, kMsgJournalRecord, &record, sizeof(record), answer,
                           kAppPipeTimeoutMs);
  // Any other answer size, or a failed send, returns -1 and leaves the record exactly as it was
  // sent.
  if (rc == 0 && answer.size() == kHeaderSize + sizeof(record)) {
    memcpy(&record, answer.data() + kHeaderSize, sizeof(record));
    // The texts come from outside: keep each within its field.
    vTerminate(record.acStamp1, sizeof(record.acStamp1));
    vTerminate(record.acStamp2, sizeof(record.acStamp2));
    vTerminate(record.acText, sizeof(record.acText));
    vTerminate(record.acLogName, sizeof(record.acLogName));
    vTerminate(record.acFileName, sizeof(record.acFileName));
    vTerminate(record.acFullPath, sizeof(record.acFullPath));
  } else {
    rc = -1;
  }
  return rc;
}

int OGeneric::iSendCashInfoToApp(const tDepositInfoRecord& record) {
  return iSendCommonIPCBuffer(IPC_PIPE_NAME_KIB_APP_FOR_VARNEL, kMsgCashInfo, &record, sizeof(record));
}

void OGeneric::vFillCashInfoHeader(tDepositInfoRecord& record, const tDepositHeaderSource& header) {
  char* card = record.acData + tDepositInfoRecord::kCardNumberOffset;
  // At most 31 characters are copied, so the card number and its terminator fit the 32-byte card
  // field.
  const size_t n = strnlen(header.acField[3], sizeof(header.acField[3]) - 1);
  memcpy(card, header.acField[3], n);
  card[n] = 0;
}

void OGeneric::vFillCashInfoUnits(tDepositInfoRecord& record, const tDevReturn* ret, int count) {
  if (!ret || count <= 0) return;
  // A count of 10 copies only the first 8 entries.
  if (count > tDepositInfoRecord::kDevResultCount) count = tDepositInfoRecord::kDevResultCount;
  memcpy(record.acData + tDepositInfoRecord::kDevResultsOffset, ret, sizeof(tDevReturn) * static_cast<size_t>(count));
}

int OGeneric::iRecordRetractForCheckout() {
  CashDepositImp* facade = CashDepositImp::GetInstance();
  // Returns -1 when there is no deposit instance.
  return facade ? facade->SendMsgToCheckOut() : -1;
}

void OGeneric::vJournal(int severity, int stamp, int category, const char* fmt, va_list args) {
  // Each journal gets a fresh copy, because a va_list can be consumed only once and args is reused
  // below.
  va_list copy;
  va_copy(copy, args);
  g_oJournal.vWriteLog(severity, category, stamp, fmt, copy);
  va_end(copy);
  if (g_oConfiguration.m_iEJDataConfigured) {
    va_copy(copy, args);
    g_oJournalEJData.vWriteLog(severity, category, stamp, fmt, copy);
    va_end(copy);
  }
  if (g_oConfiguration.m_iEJFileConfigured) {
    va_copy(copy, args);
    g_oJournalEJFile.vWriteLog(severity, category, stamp, fmt, copy);
    va_end(copy);
  }
}

void OGeneric::vJournalMsg(int category, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // vJournalMsgRaw differs only by passing stamp 0, where this passes 1.
  vJournal(0, 1, category, fmt, args);
  va_end(args);
}

void OGeneric::vJournalMsgRaw(int category, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vJournal(0, 0, category, fmt, args);
  va_end(args);
}

void OGeneric::vJournalError(int category, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vJournal(1, 1, category, fmt, args);
  va_end(args);
}

void OGeneric::vJournalWarning(int category, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vJournal(2, 1, category, fmt, args);
  va_end(args);
}

int OGeneric::vAddJournalRecord(const char* text) {
  // Always returns 0. It does nothing when the journal printer type is 0 or the text is null.
  if (!g_oConfiguration.m_iJournalPrinterType || !text) return 0;
  SYSTEMTIME st;
  GetLocalTime(&st);
  XStringTools time;
  // Zero-padded local date and time, with month through seconds two digits each.
  time.Format("%d-%02d-%02d %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
  OXmlData& store = OXmlData::oGetInstance();
  // Fields 0 to 2 hold the time, a constant "0" and the text; bInsertRecord then stores them as
  // one record.
  store.vSetValue(0, time);
  store.vSetValue(1, "0");
  store.vSetValue(2, text);
  store.bInsertRecord();
  return 0;
}

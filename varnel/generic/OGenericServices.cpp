// The hub's services that the other subsystems call: EMV preparation, the
// failed eject, the journal resume worker, the roll-back states, the
// section reader, the new-buffer request and the mode-record exchange.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DevReturn.h"
#include "Hardware/OJournalDev.h"
#include "base/LOGMODULE/TLog.h"
#include "base/NotAvailable.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"

#include "emv/OEMVHandler.h"
#include "print/OXmlData.h"
#include "states/CStateManager.h"
#include "states/OInService.h"

namespace {

constexpr int kHeaderSize = 16;
constexpr DWORD kAppPipeTimeoutMs = 300000;
constexpr int kMsgNewBuffer = 3149;
constexpr int kMsgModeRecord = 3169;
constexpr int kModeRecordSize = 196;

// Splits at every separator and keeps empty pieces, e.g. "a,,b" gives {"a","","b"}, and an empty
// text gives one empty string.
std::vector<std::string> vecSplit(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(separator, from);
    parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  return parts;
}

}  // namespace

bool OGeneric::bIsADATransaction() { return g_oConfiguration.EnableADA == 1 && m_tSiu.iHeadset == 2; }

int OGeneric::GetICCCardInfoForEMV() {
  OEMVHandler& emv = OEMVHandler::GetInstance();
  const int rc = emv.iBeginAppInit();
  // App init is completed only when the begin step returns 0; otherwise the begin step's code is
  // returned.
  return rc != 0 ? rc : emv.iCompleteAppInit();
}

int OGeneric::iHandleCardEjectFailure(char reportToHost, tDevReturn* ret) {
  tDevReturn local[kDevReturnEntries] = {};
  // Callers may pass null. A zeroed local array is then used, so the log line below can still read
  // two entries.
  if (!ret) ret = local;
  // Without a session or a card read there is no card to capture (a failed
  // eject at power-up, with an empty reader).
  const bool hadCard = OInService::GetInstance().bIsCustomerSession() || m_szCardNo[0] != 0;
  // The session flag is cleared whether or not the card is captured.
  OInService::GetInstance().vSetCustomerSessionFlag(0);
  char text[129] = {};
  // At most 128 bytes go into a zeroed 129-byte buffer, so the description always prints
  // terminated.
  memcpy(text, ret[0].acDescription, sizeof ret[0].acDescription < 128 ? sizeof ret[0].acDescription : 128);
  g_oTrace.vPrint("CARD EJECT FAILED:%d  %d %s.\n", ret[0].iLogicCode, ret[1].iLogicCode, text);
  const bool hlx = g_oConfiguration.bIsHLX();
  // Capture happens only when a card was present and the current state's type is 'J'; the state is
  // looked up without logging.
  const bool closeState =
      hadCard && CStateManager::GetInstance().GetStateNoLog(OInService::GetInstance().iGetCurrentState()).type == 'J';
  if (closeState) {
    iCaptureCard(ret, nullptr, 1, 0, 1);
    bSetRetainCardRecord(3, m_szCardNo);
    vJournalMsg(10, "CARD CAPTURED: TERMINAL DECISION.\r\n\t PAN: %s\n", m_szDispCardNo);
    if (reportToHost) {
      // On the capture path the fault goes out under device 'D' on HLX and '5' otherwise, with
      // status '2', and only when reportToHost is set.
      const char device = hlx ? 'D' : '5';
      bUpdateDevFitnessToFile(device, '2', nullptr, nullptr, 0);
      iSendDeviceFaultMsg(HOST_LINK_WINDOW, device, '2');
    }
    // 49 means the card was captured; 1 below means it was not.
    return 49;
  }
  // Without a capture, only HLX reports the fault, and always under 'D'.
  if (hlx && reportToHost) {
    bUpdateDevFitnessToFile('D', '2', nullptr, nullptr, 0);
    iSendDeviceFaultMsg(HOST_LINK_WINDOW, 'D', '2');
  }
  return 1;
}

// The 5,186-byte notice belongs to the control application's record set,
// whose layout this terminal does not have.
int OGeneric::iSendDeviceStatusToApp(int, const tDevReturn*) {
  return iNotAvailable("OGeneric::iSendDeviceStatusToApp", -1);
}

// The bitmap receipt belongs to the printing subsystem.
DWORD WINAPI OGeneric::CardJamPrintThread(LPVOID) {
  return static_cast<DWORD>(iNotAvailable("OGeneric::CardJamPrintThread", 1));
}

DWORD WINAPI OGeneric::ResumeJournalThread(LPVOID) {
  // As a thread start routine it ignores its argument and works through the global hub.
  OGeneric& hub = g_oGeneric;
  const bool hlx = g_oConfiguration.bIsHLX();
  try {
    if (hlx) hub.iSendDeviceFaultMsg(HOST_LINK_WINDOW, 'H', '8');
    if (!g_pJournalDev) return 1;
    tDevReturn ret[kDevReturnEntries] = {};
    // The banner print also tests the journal device. If it fails, no stored record is touched and
    // the thread returns 1.
    if (g_pJournalDev->iPrintStr(0, "BEGIN RESUME JOURNAL!\n", ret) != 0) return 1;
    OXmlData& store = OXmlData::oGetInstance();
    std::string cursor;
    // Each record is deleted only after it printed, so a record whose print failed stays for the
    // next resume; any print failure ends the thread with 1.
    while (store.iGetNextResumeData(cursor)) {
      memset(ret, 0, sizeof ret);
      if (g_pJournalDev->iPrintStr(0, store.strGetValue(2).c_str(), ret) != 0) return 1;
      store.bDeleteRecord(cursor);
    }
    // 'H','7' goes to the host only when the store drained completely; 'H','8' was sent at the
    // start.
    if (store.bIsEmpty() && hlx) hub.iSendDeviceFaultMsg(HOST_LINK_WINDOW, 'H', '7');
  } catch (...) {
    g_oTrace.vPrintError("EXCEPTION WHILE RESUMEJOURNAL.\n");
  }
  return 0;
}

void OGeneric::GetRollBackFuncTypeState() {
  try {
    char text[256] = {};
    GetPrivateProfileStringA("CUSTOMIZE", "RollBackFuncTypeNextState", "", text, sizeof text,
                             g_oConfiguration.m_szCommonConfigPath);
    // Cleared before parsing, so an empty or missing key leaves no roll-back entries.
    m_vecRollBack.clear();
    if (!text[0]) return;
    // The value is pairs separated by '|', each "a,b". For example, "X,1|Y,2|Z" yields (X,1) and
    // (Y,2), and Z is dropped because it does not have exactly two items.
    for (const std::string& pair : vecSplit(text, '|')) {
      const std::vector<std::string> items = vecSplit(pair, ',');
      if (items.size() == 2) m_vecRollBack.emplace_back(items[0], items[1]);
    }
  } catch (...) {
    g_oTrace.vPrintError("OGeneric::GetRollBackFuncTypeState Exception\n");
  }
}

void OGeneric::vReadSectionToMap(std::map<std::string, std::string>& map, const char* path, const char* section) {
  if (!path || !section) return;
  std::vector<char> names(10240, 0);
  // With a null key name the call lists every key of the section as NUL-terminated names, with an
  // extra NUL after the last one.
  const DWORD n = GetPrivateProfileStringA(section, nullptr, "", names.data(), static_cast<DWORD>(names.size()), path);
  for (DWORD at = 0; at < n && names[at];) {
    const std::string key(&names[at]);
    char value[1024] = {};
    GetPrivateProfileStringA(section, key.c_str(), "", value, sizeof value, path);
    // A key that is already in the map is overwritten; values longer than 1023 characters are cut.
    map[key] = value;
    // Steps past the name and its terminator; the closing empty name, or reaching n, ends the
    // loop.
    at += static_cast<DWORD>(key.size()) + 1;
  }
}

int OGeneric::iRequestNewBuffer(void* record) {
  // Always returns 0. The record stays unchanged when requests are off, the exchange fails, or the
  // reply is not exactly header plus record.
  if (!record || m_iAppRequestsOff == 1) return 0;
  std::lock_guard<std::mutex> lock(m_amtxAppPipe[0]);
  std::string answer;
  if (iSendAndReceive(IPC_PIPE_NAME_KIB_APP_FOR_VARNEL, kMsgNewBuffer, record, sizeof(tNewBufferRecord), answer,
                      kAppPipeTimeoutMs) == 0 &&
      answer.size() == kHeaderSize + sizeof(tNewBufferRecord))
    memcpy(record, answer.data() + kHeaderSize, sizeof(tNewBufferRecord));
  return 0;
}

int OGeneric::iExchangeModeRecord(unsigned char* record, unsigned char* answer) {
  if (!record || !answer) return 0;
  // When record and answer already match, there is no pipe trip: only the first 8 bytes are copied
  // back.
  if (memcmp(record, answer, kModeRecordSize) == 0) {
    memcpy(record, answer, 8);
    return 0;
  }
  if (m_iAppRequestsOff == 1) return 0;
  // The answer is set to the outgoing record before sending, so after a failed exchange it holds
  // what was sent.
  memcpy(answer, record, kModeRecordSize);
  std::lock_guard<std::mutex> lock(m_amtxAppPipe[0]);
  std::string reply;
  if (iSendAndReceive(IPC_PIPE_NAME_KIB_APP_FOR_VARNEL, kMsgModeRecord, record, kModeRecordSize, reply,
                      kAppPipeTimeoutMs) == 0 &&
      reply.size() == kHeaderSize + kModeRecordSize) {
    memcpy(record, reply.data() + kHeaderSize, kModeRecordSize);
    // After a good reply, record holds the returned 196 bytes and answer's first 8 bytes are taken
    // from it.
    memcpy(answer, record, 8);
  }
  return 0;
}

void OGeneric::vBroadcastDeviceEvent(int event, const void* data, int length, const std::vector<std::string>& listeners) {
  // A null data pointer sends length 0. Every listener is sent to, and each send's result is
  // ignored.
  for (const std::string& pipe : listeners) iSendCommonIPCBuffer(pipe.c_str(), event, data, data ? length : 0);
}

/*
 * Bridges screen handling to the control application over the pipe. A screen check publishes the
 * screen number in one shared buffer, clears a second buffer, sends the number, and then reads
 * both buffers back: the application may have rewritten the number or set a suppress flag. A
 * record exchange sends a fixed-length record and, after checking the reply's header code, copies
 * the reply body back into the same memory. Every pipe round-trip here holds m_mtxControlApp, so
 * concurrent callers take turns.
 */
#include "base/NotAvailable.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/AppGlobals.h"
#include "app/OVarnel.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "generic/OGeneric.h"

namespace {

constexpr int kBufCurrentScreenNumber = 8890;
constexpr int kBufInternalReserve1 = 8924;
constexpr int kMsgScreenCheck = 3118;
constexpr int kMsgScreenRecord = 3183;
constexpr int kAnswerScreenRecord = 4536;
constexpr int kHeaderSize = 16;
constexpr DWORD kScreenCheckTimeoutMs = 60000;
constexpr DWORD kScreenRecordTimeoutMs = 300000;

}  // namespace

int OGeneric::iCheckScreenWithControlApp(int* number, int* suppress) {
  if (suppress) *suppress = 0;
  if (!number) return -1;
  OBufferMgr& buffers = OBufferMgr::GetInstance();
  char text[16];
  // Zero-padded to three digits, e.g. 7 becomes "007"; the same text goes into the buffer and into
  // the pipe message.
  snprintf(text, sizeof(text), "%03d", *number);
  buffers.vSetBufferStr(kBufCurrentScreenNumber, text);
  // Cleared before sending so that a suppress request left over from an earlier screen is not read
  // back below.
  buffers.vSetBufferInt(kBufInternalReserve1, 0);
  std::string answer;
  int rc;
  {
    std::lock_guard<std::mutex> lock(m_mtxControlApp);
    rc = iSendAndReceive(IPC_PIPE_NAME_KIB_APP_FOR_VARNEL, kMsgScreenCheck, text, static_cast<int>(strlen(text)),
                         answer, kScreenCheckTimeoutMs);
  }
  // The application may have rewritten the number or asked to suppress the screen.
  const char* current = buffers.pszGetBuffer(kBufCurrentScreenNumber);
  // A missing or empty buffer leaves *number as it was; otherwise "012" becomes 12.
  if (current && *current) *number = atoi(current);
  const char* reserve = buffers.pszGetBuffer(kBufInternalReserve1);
  if (suppress) *suppress = reserve && reserve[0] == '1' ? 1 : 0;
  return rc;
}

int OGeneric::iExchangeScreenRecord(void* record, int length) {
  if (!record || length <= 0) return -1;
  std::string answer;
  int rc;
  {
    std::lock_guard<std::mutex> lock(m_mtxControlApp);
    rc = iSendAndReceive(IPC_PIPE_NAME_KIB_APP_FOR_VARNEL, kMsgScreenRecord, record, length, answer,
                         kScreenRecordTimeoutMs);
  }
  // The reply must hold the 16-byte header plus the whole record. A pipe error returns its own
  // code; a short reply returns -1.
  if (rc != 0 || answer.size() < kHeaderSize + static_cast<size_t>(length)) return rc != 0 ? rc : -1;
  char code[9] = {};
  // The first 8 header bytes carry the answer code as decimal text; the zeroed ninth byte
  // terminates it for atoi.
  memcpy(code, answer.data(), 8);
  if (atoi(code) != kAnswerScreenRecord) return -1;
  memcpy(record, answer.data() + kHeaderSize, static_cast<size_t>(length));
  return 0;
}

int OGeneric::iReplaceScreenData(int) { return iNotAvailable("OGeneric::iReplaceScreenData", -1); }

void OGeneric::vSetLanguageBase(int base) {
  m_iLanguageBase = base;
  g_oTrace.vPrint("Set LanguageBase = %d\n", base);
}

int OGeneric::iSendControlAppBytes(const char* pipeName, const char* bytes, int length) {
  if (!m_pAppPipe || !bytes || length < 0) return -1;
  std::lock_guard<std::mutex> lock(m_mtxControlApp);
  return m_pAppPipe->iSend(pipeName, std::string(bytes, static_cast<size_t>(length)));
}

int OGeneric::bRestartScreenProcess() {
  // The flag is cleared before killing, so a second call returns 0 without doing anything until
  // the flag is set to 1 again.
  if (g_bRestartVistel != 1) return 0;
  g_bRestartVistel = 0;
  char command[] = "taskkill /im Vistel* /f";
  iExecuteAnotherProcessWithoutWindow(command, -1);
  bKillProcessByName("Vistel");
  // Waits 3 s after both kill attempts before logging and returning 1.
  Sleep(3000);
  g_oTrace.vPrint("Restart Vistel process.\n");
  return 1;
}

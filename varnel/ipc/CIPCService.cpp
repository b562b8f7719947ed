/*
 * Carries the framed requests of the device pipe services and answers them. A frame is a 16-byte
 * ASCII header, eight digits of message number and eight of body length, followed by the body.
 * bParseFrame checks that length against the bytes that arrived, and vAnswer writes the same
 * header back. Plain services answer each accepted frame with no data. CIPCATM first routes the
 * frame by number: requests go to g_oGeneric, the 3199 reply is stored in g_acAppTransReply, and a
 * 196-byte mode record goes into its own buffer. It then answers the same way.
 */
#include "ipc/CIPCService.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <platform/path.h>

#include "XStringTools.h"
#include "base/LOGMODULE/TLog.h"
#include "generic/OGeneric.h"

namespace {
constexpr int kHeaderSize = 16;
constexpr int kReplyRecordSize = 571544;
constexpr int kModeRecordSize = 196;
}  // namespace

extern unsigned char g_acAppTransReply[kReplyRecordSize];

bool CIPCService::bParseFrame(const unsigned char* data, DWORD length, int* msgId, int* dataLength) {
  if (!data || length < kHeaderSize) return false;
  char field[9] = {};
  memcpy(field, data, 8);
  *msgId = atoi(field);
  memcpy(field, data + 8, 8);
  *dataLength = atoi(field);
  // Example: a 40-byte frame is accepted only with a length field of 24; a negative length fails
  // before the unsigned compare.
  return *dataLength >= 0 && static_cast<DWORD>(*dataLength) == length - kHeaderSize;
}

void CIPCService::vAnswer(int msgId, const void* data, int length) {
  XStringTools frame;
  // The zero-padded header stays 16 bytes for numbers and lengths from 0 to 99999999, which is
  // what bParseFrame reads.
  frame.Format("%08d%08d", msgId, length);
  if (data && length > 0) frame.append(static_cast<const char*>(data), static_cast<size_t>(length));
  SendDataByServer(frame.data(), static_cast<int>(frame.size()));
}

void CIPCService::OnReceive(const unsigned char* data, DWORD length, ULONG_PTR) {
  int msgId = 0;
  int dataLength = 0;
  if (!bParseFrame(data, length, &msgId, &dataLength)) {
    g_oTrace.vPrintWarning("%s: FRAME REFUSED, LENGTH %u\n", m_strName.c_str(), static_cast<unsigned>(length));
    return;
  }
  vAnswer(msgId, nullptr, 0);
}

CIPCATM::CIPCATM() : CIPCService("CIPCATM"), m_hModeRecordEvent(nullptr) { memset(m_acModeRecord, 0, sizeof(m_acModeRecord)); }

CIPCATM::~CIPCATM() {
  StopServer();
  if (m_hModeRecordEvent) CloseHandle(m_hModeRecordEvent);
}

void CIPCATM::OnReceive(const unsigned char* data, DWORD length, ULONG_PTR) {
  int msgId = 0;
  int dataLength = 0;
  if (!bParseFrame(data, length, &msgId, &dataLength)) {
    g_oTrace.vPrintWarning("CIPCATM: FRAME REFUSED, LENGTH %u\n", static_cast<unsigned>(length));
    return;
  }
  const unsigned char* body = data + kHeaderSize;
  switch (msgId) {
    case 3130:
    case 3177:
      g_oGeneric.iStartRequest(msgId);
      break;
    case 3199:
      // Only a body of exactly 571544 bytes (a 571560-byte frame) is copied and started; a refused
      // one still gets the empty answer below.
      if (dataLength != kReplyRecordSize) {
        g_oTrace.vPrintWarning("CIPCATM: REPLY REFUSED, LENGTH %d\n", dataLength);
        break;
      }
      memcpy(g_acAppTransReply, body, kReplyRecordSize);
      g_oGeneric.iStartRequest(msgId);
      break;
    default:
      if (dataLength == kModeRecordSize) {
        memcpy(m_acModeRecord, body, kModeRecordSize);
        // The event is created on the first mode record as manual-reset, so after SetEvent it
        // stays signalled; this file never resets it.
        if (!m_hModeRecordEvent) m_hModeRecordEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        SetEvent(m_hModeRecordEvent);
      }
      break;
  }
  vAnswer(msgId, nullptr, 0);
}

void vEppPipeLogProc(int, const char* text, int) {
  // Nothing is logged unless the c:\LogCtrl folder exists; each call appends the raw text to the
  // file of the current local day.
  if (!text || GetFileAttributesA("c:\\LogCtrl\\") == INVALID_FILE_ATTRIBUTES) return;
  SYSTEMTIME st;
  GetLocalTime(&st);
  char path[128];
  snprintf(path, sizeof(path), "c:\\LogCtrl\\KibVARNEL_%04d-%02d-%02d.txt", st.wYear, st.wMonth, st.wDay);
  FILE* f = fopen(platform::MapPath(path).c_str(), "ab");
  if (!f) return;
  fputs(text, f);
  fclose(f);
}

CIPCEpp g_oIPCEpp;
CIPCSensor g_oIPCSensor;
CIPCItemModule g_oIPCItemModule;
CIPCCashDispenser g_oIPCCashDispenser;
CIPCCashDispenser g_oIPCCoinDispenser;
CIPCReceipt g_oIPCReceipt;
CIPCFingerVein g_oIPCFingerVein;
CIPCReceipt g_oIPCJournal;
CIPCReceipt g_oIPCStatement;
CIPCReceipt g_oIPCChequePrinter;
CIPCCashDeposit g_oIPCCashDeposit;
CIPCCashDeposit g_oIPCCoinDeposit;
CIPCBarcodeReader g_oIPCBarcode;
CIPCCheckReader g_oIPCCheckReader;
CIPCCardDispenser g_oIPCCardDispenser;
CIPCCardReader g_oIPCCardReader;
CIPCCardReader g_oIPCRFReader;
CIPCEnvelope g_oIPCEnvelope;
CIPCCashDeposit g_oIPCBunchCheque;
CIPCCamera g_oIPCCamera;
CIPCATM g_oIPCATM;
CIPCATM g_oIPCATMLog;

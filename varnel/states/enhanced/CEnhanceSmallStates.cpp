// The small enhanced states: encrypted PIN EP, printer PR, FIT check @B,
// transaction request @I and indirect next state @K.
#include <windows.h>

#include <cstring>

#include "DevReturn.h"
#include "app/DeviceGlobals.h"
#include "app/OError.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "print/ReceiptPrinter.h"
#include "screen/OScreen.h"
#include "states/OInService.h"
#include "states/enhanced/CEnhanceStateProc.h"
#include "states/enhanced/CEnhanceStates.h"
#include "trans/OTransaction.h"

namespace {

// The buffer that @D fills with the encoded PIN block.
constexpr int kBufPin = 64;

void vNext(int n) { OInService::GetInstance().vSetNextState(n); }

// The current state number comes from CEnhanceStateProc::iGetStateNum, not from the info-entry
// number @D uses.
int32_t iStateNum() { return CEnhanceStateProc::GetInstance().iGetStateNum(); }

tStateRecord Record(int32_t n) { return CStateManager::GetInstance().GetState(n); }

}  // namespace

// ---- EP ----

CGetEncryptedPINStateEP& CGetEncryptedPINStateEP::GetInstance() {
  static CGetEncryptedPINStateEP* instance = new CGetEncryptedPINStateEP();
  return *instance;
}

// Field 0 is the destination buffer and fields 1 and 2 are the good and bad next states.
void CGetEncryptedPINStateEP::vLoad() {
  memset(m_acPinBlock, 0, sizeof m_acPinBlock);
  m_iStateNum = iStateNum();
  m_tState = Record(m_iStateNum);
  m_iBuffer = m_tState.value[0];
  m_iGoodNextState = m_tState.value[1];
  m_iBadNextState = m_tState.value[2];
}

void CGetEncryptedPINStateEP::vFlowProcess() {
  vLoad();
  OBufferMgr& buffers = OBufferMgr::GetInstance();
  buffers.vTraceCaller("CGetEncryptedPINStateEP::vFlowProcess", __FILE__, __LINE__);
  buffers.vGetBufferStr(kBufPin, m_acPinBlock);
  // Good only when the PIN buffer holds exactly 16 characters, the length @D stores.
  vNext(strlen(m_acPinBlock) == 16 ? m_iGoodNextState : m_iBadNextState);
  // The copy is made in both cases, even when empty, and the local block is zeroed afterwards.
  vSetBuffer();
}

void CGetEncryptedPINStateEP::vSetBuffer() {
  OBufferMgr& buffers = OBufferMgr::GetInstance();
  buffers.vTraceCaller("CGetEncryptedPINStateEP::vSetBuffer", __FILE__, __LINE__);
  buffers.vSetBufferStr(m_iBuffer, m_acPinBlock);
  memset(m_acPinBlock, 0, sizeof m_acPinBlock);
}

// ---- PR ----

CEnhancePrinterStatePR& CEnhancePrinterStatePR::GetInstance() {
  static CEnhancePrinterStatePR* instance = new CEnhancePrinterStatePR();
  return *instance;
}

// Fields 3 and 7 are not read here.
void CEnhancePrinterStatePR::vLoad() {
  memset(m_acPrintData, 0, sizeof m_acPrintData);
  m_iStateNum = iStateNum();
  m_tState = Record(m_iStateNum);
  const int32_t* f = m_tState.value;
  m_iPrinter = f[0];
  m_iOperation = f[1];
  m_iScreen = f[2];
  m_iGoodNextState = f[4];
  m_iNoDataNextState = f[5];
  m_iErrorNextState = f[6];
  m_iPrintBuffer = f[8];
}

void CEnhancePrinterStatePR::vGetPrintData(int32_t* next) {
  // Empty print data selects the no-data next state.
  OBufferMgr::GetInstance().vGetBufferStr(m_iPrintBuffer, m_acPrintData);
  *next = m_acPrintData[0] ? m_iGoodNextState : m_iNoDataNextState;
}

void CEnhancePrinterStatePR::vPrintText(int32_t* next) {
  tDevReturn ret[kDevReturnEntries] = {};
  // Without a printer object, rc 1 leads to the error next state.
  const int rc = g_pReceiptPrinter ? g_pReceiptPrinter->iPrintStrEx(0, m_acPrintData, ret, 0) : 1;
  if (rc != 0) {
    g_oError.vLogDevReturn(ret);
    *next = m_iErrorNextState;
  }
}

// cutreceipt_mode selects iCutRight, otherwise iCutAndRetract; only a failure changes the caller's
// next state.
void CEnhancePrinterStatePR::vCutPaper(int32_t* next) {
  tDevReturn ret[kDevReturnEntries] = {};
  int rc = 1;
  if (g_pReceiptPrinter)
    rc = g_oConfiguration.cutreceipt_mode ? g_pReceiptPrinter->iCutRight(ret) : g_pReceiptPrinter->iCutAndRetract(ret);
  if (rc != 0) *next = m_iErrorNextState;
}

void CEnhancePrinterStatePR::vFlowProcess() {
  vLoad();
  if (m_iScreen) OScreen::GetInstance().iShowScreen(m_iScreen, -1, 0);
  int32_t next = 0;
  vGetPrintData(&next);
  // Empty data goes to the no-data next state without using the printer.
  if (next == m_iNoDataNextState && !m_acPrintData[0]) {
    vNext(next);
    return;
  }
  next = m_iGoodNextState;
  // Printer 1 prints on operations 1 and 4 and cuts on 2 and 3. Printer 2 prints on 1 and cuts on
  // 4. Any other operation does nothing and keeps the good next state. Any other printer goes to
  // the error next state.
  if (m_iPrinter == 1) {
    if (m_iOperation == 1 || m_iOperation == 4) vPrintText(&next);
    else if (m_iOperation == 2 || m_iOperation == 3) vCutPaper(&next);
  } else if (m_iPrinter == 2) {
    if (m_iOperation == 1) vPrintText(&next);
    else if (m_iOperation == 4) vCutPaper(&next);
  } else {
    next = m_iErrorNextState;
  }
  memset(m_acPrintData, 0, sizeof m_acPrintData);
  vNext(next);
}

// ---- @B ----

CEnhanceCheckFitStateaB& CEnhanceCheckFitStateaB::GetInstance() {
  static CEnhanceCheckFitStateaB* instance = new CEnhanceCheckFitStateaB();
  return *instance;
}

void CEnhanceCheckFitStateaB::vLoad() {
  m_iStateNum = iStateNum();
  m_tState = Record(m_iStateNum);
  m_iGoodNextState = m_tState.value[0];
  m_iNoMatchNextState = m_tState.value[1];
}

void CEnhanceCheckFitStateaB::vFlowProcess() {
  vLoad();
  // A return of 0 journals the displayed card number and takes the good next state.
  if (g_oTransaction.iGetCardInfo(1000, 1) == 0) {
    g_oGeneric.vJournalMsg(3, "CARD INSERTED. PAN: %016s\n", g_oGeneric.m_szDispCardNo);
    vNext(m_iGoodNextState);
  } else {
    vNext(m_iNoMatchNextState);
  }
}

// ---- @I ----

CEnhanceTransRequestStateaI& CEnhanceTransRequestStateaI::GetInstance() {
  static CEnhanceTransRequestStateaI* instance = new CEnhanceTransRequestStateaI();
  return *instance;
}

void CEnhanceTransRequestStateaI::vLoad() {
  const int32_t number = iStateNum();
  vLoad(Record(number), number);
}

void CEnhanceTransRequestStateaI::vLoad(const tStateRecord& state, int32_t number) {
  m_tState = state;
  m_iStateNum = number;
  const int32_t* f = state.value;
  const int count = state.fieldCount;
  m_iScreen = f[0];
  // 999 becomes -1 and 900–931 are converted; other values are kept as given, without @D's 0.8
  // scaling.
  m_iTimeout = f[1] == 999 ? -1 : (f[1] >= 900 && f[1] <= 931) ? CEnhanceStateProc::iConvertTimeout(f[1]) : f[1];
  m_iNextState = f[2];
  m_iRecordForm = f[3];
  // Everything optional is reset on each load, so other record forms leave these fields at 0.
  m_iSendTrack2 = m_iTrackSelector = m_iSendOperationCode = m_iSendAmount = m_iSendPinBuffer = m_iGeneralBuffers = 0;
  m_iExtra1 = m_iNextState2 = m_iExtra2 = 0;
  memset(m_aiBufferList, 0, sizeof m_aiBufferList);
  m_iBufferCount = 0;
  // Copies fields from..to, stopping at 127 and at kMaxBuffers. A range with to below from copies
  // nothing.
  auto take = [this, f](int from, int to) {
    for (int i = from; i <= to && i < 128 && m_iBufferCount < kMaxBuffers; ++i) m_aiBufferList[m_iBufferCount++] = f[i];
  };
  // Form 0 has fixed fields 4–12 and a buffer list from field 13 to the end. Form 1 lists fields 4
  // to count−8 and takes the last three fields as the extras and second next state. Example: count
  // 15 lists fields 4–7 and takes fields 12, 13 and 14.
  if (m_iRecordForm == 0) {
    m_iSendTrack2 = f[4];
    m_iTrackSelector = f[5];
    m_iSendOperationCode = f[6];
    m_iSendAmount = f[7];
    m_iSendPinBuffer = f[8];
    m_iGeneralBuffers = f[9];
    m_iExtra1 = f[10];
    m_iNextState2 = f[11];
    m_iExtra2 = f[12];
    take(13, count - 1);
  } else if (m_iRecordForm == 1 && count >= 3) {
    take(4, count - 8);
    m_iExtra1 = f[count - 3];
    m_iNextState2 = f[count - 2];
    m_iExtra2 = f[count - 1];
  }
}

int32_t CEnhanceTransRequestStateaI::iFlowProcess() {
  vLoad();
  if (m_iScreen > 0) OScreen::GetInstance().iShowScreen(m_iScreen, -1, 0);
  OInService& service = OInService::GetInstance();
  const int32_t result = service.vProcStateType09();
  service.vTraceICCData();
  // dwData 10 with no payload. A failed send is only traced and does not change the result.
  COPYDATASTRUCT cds{10, 0, nullptr};
  if (g_oGeneric.iSendIPCMsg(HOST_LINK_WINDOW, &cds) != 0)
    g_oTrace.vPrintError("INSERVICE:exit '@I' state(Send TERM_EXITTRANSREQ msg failed).\n");
  return result;
}

// ---- @K ----

CEnhanceIndirectNextStateaK& CEnhanceIndirectNextStateaK::GetInstance() {
  static CEnhanceIndirectNextStateaK* instance = new CEnhanceIndirectNextStateaK();
  return *instance;
}

void CEnhanceIndirectNextStateaK::vLoad() {
  m_iStateNum = iStateNum();
  m_tState = Record(m_iStateNum);
  const int32_t* f = m_tState.value;
  const int buffer = f[0];
  // Only 65–90 and 256–355 are accepted; any other value selects by the FIT state digit.
  m_iIndexBuffer = (buffer >= 65 && buffer <= 90) || (buffer >= 256 && buffer <= 355) ? buffer : 0;
  m_iDefaultNextState = f[1];
  // The next-state table holds at most 100 entries.
  m_iCount = m_tState.fieldCount - 2;
  if (m_iCount < 0) m_iCount = 0;
  if (m_iCount > 100) m_iCount = 100;
  memset(m_acIndex, 0, sizeof m_acIndex);
  m_iIndex = 0;
  memset(m_aiNextState, 0, sizeof m_aiNextState);
  for (int i = 0; i < m_iCount; ++i) m_aiNextState[i] = f[2 + i];
}

bool CEnhanceIndirectNextStateaK::bIsIndexDigits() const {
  return m_acIndex[0] >= '0' && m_acIndex[0] <= '9' && m_acIndex[1] >= '0' && m_acIndex[1] <= '9';
}

bool CEnhanceIndirectNextStateaK::bSelectIndex() {
  if (m_iIndexBuffer) {
    char text[1100] = {};
    OBufferMgr::GetInstance().vGetBufferStr(m_iIndexBuffer, text);
    // A one-character buffer is read as "0" plus that digit and limits the table to 10 entries.
    // "7" gives index 7 and "42" gives 42. Empty text fails the digit check.
    if (strlen(text) >= 2) {
      m_acIndex[0] = text[0];
      m_acIndex[1] = text[1];
    } else {
      m_acIndex[0] = '0';
      m_acIndex[1] = text[0];
      if (m_iCount > 10) m_iCount = 10;
    }
    if (!bIsIndexDigits()) return false;
    m_iIndex = 10 * (m_acIndex[0] - '0') + (m_acIndex[1] - '0');
  } else {
    m_iIndex = g_oGeneric.m_iFitStateDigit;
  }
  // A negative index from the FIT chooses no entry.
  return m_iIndex >= 0 && m_iIndex < m_iCount;
}

void CEnhanceIndirectNextStateaK::vFlowProcess() {
  vLoad();
  // A non-digit index or an index outside the table goes to the default next state.
  vNext(bSelectIndex() ? m_aiNextState[m_iIndex] : m_iDefaultNextState);
}

/*
 * Builds the DDC transaction request records and sends one of them to the host link window.
 * vBuildRequest resets the singleton and copies the send options and buffer list of the "@I"
 * state. It then gathers the LUNO, MCN, tracks, EMV data, PIN, general and extra buffers,
 * operation code, amount and, under host option 15, the last-transaction data into working copies.
 * From these it fills the full and reduced records, clears the fields the state does not send and
 * wipes the working PIN and tracks. iSendRequest builds, picks the record by the record form,
 * sends it and wipes the PIN and tracks left in the full record.
 */
#include "states/enhanced/CTransRequestMsg_DDC.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "deposit/CashDepositImp.h"
#include "emv/OEMVHandler.h"
#include "generic/OGeneric.h"
#include "states/OInService.h"
#include "states/enhanced/CEnhanceStates.h"
#include "trans/CParaDefinition.h"
#include "trans/OTransaction.h"
#include "trans/TransBuffers.h"
#include "trans/TransUtil.h"

namespace {

// A null text is copied as an empty string; N is the field's declared size.
template <size_t N>
void vSet(char (&field)[N], const char* text) {
  vCopyText(field, N, text ? text : "");
}

// Reads the buffer into a 1100-byte scratch, then copies it into the field.
template <size_t N>
void vSetBuffer(char (&field)[N], int buffer) {
  char text[1100] = {};
  OBufferMgr::GetInstance().vGetBufferStr(buffer, text);
  vSet(field, text);
}

// The PIN buffer as traced: six characters, then '*'.
std::string sMaskedPin(const char* pin) {
  // Example: "1234ABCD" traces as "1234AB**"; six characters or fewer are unchanged.
  std::string out = pin;
  for (size_t i = 6; i < out.size(); ++i) out[i] = '*';
  return out;
}

}  // namespace

CTransRequestMsg_DDC& CTransRequestMsg_DDC::GetInstance() {
  // Created on first call and never deleted; the private constructor resets all fields.
  static CTransRequestMsg_DDC* instance = new CTransRequestMsg_DDC();
  return *instance;
}

// Needs a DDC configuration. A type2 of 0 goes out as DDC only when CUSTOMIZE/SendDDCTRQMsgFormat0
// in the common configuration file is 1.
bool CTransRequestMsg_DDC::bIsDDCRequest(const tStateRecord& state) {
  if (!g_oConfiguration.bIsDDC()) return false;
  return state.type2 != 0 ||
         GetPrivateProfileIntA("CUSTOMIZE", "SendDDCTRQMsgFormat0", 0, g_oConfiguration.m_szCommonConfigPath) == 1;
}

// The working PIN and tracks go through vWipeMemory; the other fields are plain zeroed.
void CTransRequestMsg_DDC::vReset() {
  memset(&m_tFull, 0, sizeof m_tFull);
  memset(&m_tReduced, 0, sizeof m_tReduced);
  memset(m_szLuno, 0, sizeof m_szLuno);
  m_cMCN = 0;
  vWipeMemory(m_szTrack1, sizeof m_szTrack1);
  vWipeMemory(m_szTrack2, sizeof m_szTrack2);
  vWipeMemory(m_szTrack3, sizeof m_szTrack3);
  vWipeMemory(m_szPin, sizeof m_szPin);
  memset(m_szEmvData, 0, sizeof m_szEmvData);
  memset(m_szBufferB, 0, sizeof m_szBufferB);
  memset(m_szBufferC, 0, sizeof m_szBufferC);
  memset(m_szExtra1, 0, sizeof m_szExtra1);
  memset(m_szExtra2, 0, sizeof m_szExtra2);
  memset(m_szOpCode, 0, sizeof m_szOpCode);
  memset(m_szAmount, 0, sizeof m_szAmount);
  memset(m_szLastSerial, 0, sizeof m_szLastSerial);
  m_cLastStatus = m_cLastRetract = 0;
  memset(m_szLastNotes, 0, sizeof m_szLastNotes);
  memset(m_szLastCoins, 0, sizeof m_szLastCoins);
  memset(m_szDepositNotes, 0, sizeof m_szDepositNotes);
  memset(m_aEntries, 0, sizeof m_aEntries);
  m_iEntryCount = 0;
  m_iRecordForm = m_iTrackSelector = m_iSendTrack2 = m_iSendOperationCode = m_iSendAmount = 0;
  m_iSendPinBuffer = m_iGeneralBuffers = m_iScreen = m_iTimeout = m_iNextState = m_iNextState2 = 0;
  m_cEmvFlag = 0;
}

// The reduced record holds no PIN or track fields, so only the full record and the working copies
// are wiped.
void CTransRequestMsg_DDC::vWipe() {
  vWipeMemory(m_tFull.szPin, sizeof m_tFull.szPin);
  vWipeMemory(m_tFull.szTrack1, sizeof m_tFull.szTrack1);
  vWipeMemory(m_tFull.szTrack2, sizeof m_tFull.szTrack2);
  vWipeMemory(m_tFull.szTrack3, sizeof m_tFull.szTrack3);
  vWipeMemory(m_szPin, sizeof m_szPin);
  vWipeMemory(m_szTrack1, sizeof m_szTrack1);
  vWipeMemory(m_szTrack2, sizeof m_szTrack2);
  vWipeMemory(m_szTrack3, sizeof m_szTrack3);
}

void CTransRequestMsg_DDC::vFillTracks() {
  OBufferMgr& buffers = OBufferMgr::GetInstance();
  char text[1100] = {};
  // Track 1: ';', the text (at most 76 characters), '?'.
  buffers.vGetBufferStr(kBufTrack1, text);
  // At most 1 + 76 + 1 = 78 characters plus the terminator, which fills the 79-byte field.
  if (text[0]) snprintf(m_szTrack1, sizeof m_szTrack1, ";%.76s?", text);
  buffers.vGetBufferStr(kBufTrack2, text);
  if (text[0]) {
    std::string t2 = text;
    // Missing sentinels are added. Example: "4000123=2512" becomes ";4000123=2512?".
    if (t2.front() != ';') t2.insert(0, 1, ';');
    if (t2.back() != '?') t2 += '?';
    // A text longer than the field keeps its sentinels.
    if (t2.size() > sizeof m_szTrack2 - 1) t2 = t2.substr(0, sizeof m_szTrack2 - 2) + "?";
    vSet(m_szTrack2, t2.c_str());
    vWipeMemory(t2.data(), t2.size());
  }
  buffers.vGetBufferStr(kBufTrack3, text);
  // Track 3 is copied as read, with no sentinels added.
  if (text[0]) vSet(m_szTrack3, text);
  vWipeMemory(text, sizeof text);
}

template <class Record>
void CTransRequestMsg_DDC::vFillCommon(Record& r) {
  vSet(r.szLuno, m_szLuno);
  // A Time Variant Number of its own for each record when MAC handling is on.
  char tvn[16] = {};
  // The scratch is 16 bytes. With MAC handling off the field stays zero from vReset.
  if (g_oConfiguration.m_iMacMode) vSet(r.szTimeVariant, OGeneric::sGetTimeVariantNumber(tvn));
  r.cTopOfReceipt = '1';
  r.cMCN = m_cMCN;
  vSet(r.szDepositNotes, m_szDepositNotes);
  vSet(r.szLastCoins, m_szLastCoins);
  // All 32 entries are copied whatever the count; entries past the count are zero from vReset.
  memcpy(r.aBuffers, m_aEntries, sizeof r.aBuffers);
  r.iBufferCount = m_iEntryCount;
}

void CTransRequestMsg_DDC::vBuildRequest() {
  // A non-DDC configuration returns here, leaving the records and options untouched.
  if (!g_oConfiguration.bIsDDC()) return;
  vReset();
  const CEnhanceTransRequestStateaI& state = CEnhanceTransRequestStateaI::GetInstance();
  m_iRecordForm = state.m_iRecordForm;
  m_iTrackSelector = state.m_iTrackSelector;
  m_iSendTrack2 = state.m_iSendTrack2;
  m_iSendOperationCode = state.m_iSendOperationCode;
  m_iSendAmount = state.m_iSendAmount;
  m_iSendPinBuffer = state.m_iSendPinBuffer;
  m_iGeneralBuffers = state.m_iGeneralBuffers;
  m_iScreen = state.m_iScreen;
  m_iTimeout = state.m_iTimeout;
  m_iNextState = state.m_iNextState;
  m_iNextState2 = state.m_iNextState2;
  OBufferMgr& buffers = OBufferMgr::GetInstance();
  // More than 32 listed buffers: the record holds the first 32.
  m_iEntryCount = state.m_iBufferCount > kMaxEntries ? kMaxEntries : state.m_iBufferCount;
  if (state.m_iBufferCount > kMaxEntries)
    g_oTrace.vPrintWarning("@I LISTS %d BUFFERS, %d SENT.\n", state.m_iBufferCount, kMaxEntries);
  for (int i = 0; i < m_iEntryCount; ++i) {
    buffers.vGetBufferStr(state.m_aiBufferList[i], m_aEntries[i].acText);
    m_aEntries[i].iId = state.m_aiBufferList[i];
  }

  g_oTrace.vPrint("CREATING TRANSACTION REQUEST MSG..\n");
  g_oGeneric.vSaveOperationCode();
  // A configured LUNO takes precedence over the LUNO buffer.
  if (g_oConfiguration.m_szLUNO[0]) vSet(m_szLuno, g_oConfiguration.m_szLUNO);
  else vSetBuffer(m_szLuno, kBufLuno);
  g_oTrace.vPrint("\tLUNO: %s\n", m_szLuno);
  g_oTrace.vPrint("\tTime Variant Number: N/A\n");
  g_oTrace.vPrint("\tTop of Receipt Transaction Flag:\n \twill print data for this transaction at the top of the receipt\n");
  // Each build advances the MCN once, and the transaction records it.
  m_cMCN = buffers.cNextMCON();
  g_oTransaction.vRecordCurrentMCN();
  g_oTrace.vPrint("\tMessage Co-Ordination Number: %c\n", m_cMCN);
  vFillTracks();
  OEMVHandler& emv = OEMVHandler::GetInstance();
  // EMV tags are sent only for an EMV card in mode 3 when fetching them succeeds and yields data.
  // Only then is the flag set to 50.
  if (emv.iGetEmvCardFlag() && emv.iGetEmvMode() == 3 &&
      emv.iGetTransReqObjTags(m_szEmvData, sizeof m_szEmvData) == 0 && m_szEmvData[0])
    m_cEmvFlag = 50;

  OInService& service = OInService::GetInstance();
  char pin[256] = {};
  // PIN source order: the second PIN block, which is wiped after use, then the first PIN block,
  // which is left in place, then the PIN buffer. Each is cut to 16 characters.
  if (service.m_szPinBlock2[0]) {
    snprintf(pin, sizeof pin, "%.16s", service.m_szPinBlock2);
    vWipeMemory(service.m_szPinBlock2, sizeof service.m_szPinBlock2);
  } else if (service.m_szPinBlock[0]) {
    snprintf(pin, sizeof pin, "%.16s", service.m_szPinBlock);
  } else {
    char text[256] = {};
    buffers.vGetBufferStr(kBufPin, text);
    snprintf(pin, sizeof pin, "%.16s", text);
    vWipeMemory(text, sizeof text);
  }
  vSet(m_szPin, pin);
  g_oTrace.vPrint("\tPIN Buffer(Buffer A): %s\n", sMaskedPin(m_szPin).c_str());
  vWipeMemory(pin, sizeof pin);
  vSetBuffer(m_szBufferB, kBufB);
  vSetBuffer(m_szBufferC, kBufC);
  g_oTrace.vPrint("\tGeneral Buffer B: %s\n", m_szBufferB);
  g_oTrace.vPrint("\tGeneral Buffer C: %s\n", m_szBufferC);
  // Buffer U is always taken and cleared; buffer V only when it holds text.
  vSet(m_szExtra1, service.m_szBufferU);
  memset(service.m_szBufferU, 0, sizeof service.m_szBufferU);
  if (service.m_szBufferV[0]) {
    vSet(m_szExtra2, service.m_szBufferV);
    memset(service.m_szBufferV, 0, sizeof service.m_szBufferV);
  }
  vSetBuffer(m_szOpCode, kBufOperation);
  g_oTrace.vPrint("\tOperation Code Data: %s\n", m_szOpCode);
  // Any configured length other than 12 uses 8. An empty amount buffer is filled with zeros of
  // that length, and the buffer keeps those zeros.
  const int amountLength = g_oConfiguration.m_iAmountBufferLength == 12 ? 12 : 8;
  if (buffers.bIsBufferEmpty(kBufAmount)) buffers.vSetBufferStr(kBufAmount, amountLength == 12 ? "000000000000" : "00000000");
  char amount[1100] = {};
  buffers.vGetBufferStr(kBufAmount, amount);
  // Keeps the first amountLength characters. Example: length 8 with buffer "000000012345" gives
  // "00000001".
  snprintf(m_szAmount, sizeof m_szAmount, "%.*s", amountLength, amount);
  g_oTrace.vPrint("\tAmount Entry Field: %s\n", m_szAmount);

  if (g_oConfiguration.m_aiHostOption[15] != 0) {
    // Wraps to four digits even for negatives. Example: 123456 gives "3456" and -1 gives "9999".
    snprintf(m_szLastSerial, sizeof m_szLastSerial, "%04d", (g_oGeneric.iGetLastTransSerialNo() % 10000 + 10000) % 10000);
    g_oTrace.vPrint("\tLast Transaction Serial Number: %s\n", m_szLastSerial);
    const bool ready = g_oGeneric.iGetLastSendReady() == 1;
    m_cLastStatus = ready ? '1' : '0';
    g_oTrace.vPrint(ready ? "\tLast Status Issued: good termination sent\n" : "\tLast Status Issued: none sent\n");
    // The last-send and retract flags are reset once read, so the next request reports them only
    // if they are set again.
    g_oGeneric.iSetLastSendReady(0);
    const bool retract = g_oGeneric.iGetLastRetractOperation() != 0;
    m_cLastRetract = retract ? '1' : '0';
    g_oTrace.vPrint(retract ? "\tLast Retract Operation: last retract operation\n"
                            : "\tLast Retract Operation: no retract\n");
    g_oGeneric.vSetLastRetractOperation(0);
    char notes[64] = {};
    if (g_oGeneric.iGetLastDispenseRecord(notes) == 0 && notes[0]) {
      vSet(m_szLastNotes, notes);
      g_oTrace.vPrint("\tLast Transaction Notes Dispensed: %s\n", m_szLastNotes);
    } else {
      // No dispense record gives twenty zeros.
      vSet(m_szLastNotes, "00000000000000000000");
      g_oTrace.vPrint("iGetLastDispenseRecord FAIL, Set Last Dispenser:%s\n", m_szLastNotes);
    }
    if (g_oConfiguration.m_iCoinDispenser) {
      char coins[64] = {};
      g_oGeneric.iGetLastCoinDispenseRecord(coins);
      vSet(m_szLastCoins, coins);
    }
    CashDepositImp* deposit = CashDepositImp::GetInstance();
    if (g_oConfiguration.m_iCashIn && deposit && deposit->HasPendingDeposit()) {
      // Twenty-six zeros. When bit 0 of host option 45 is set, the supply counters are written
      // before the last deposited notes are appended.
      std::string notes = "00000" + std::string(20, '0') + "0";
      if (g_oConfiguration.m_aiHostOption[45] & 1) {
        deposit->WriteSupplyCounters();
        notes += deposit->GetLastNotesDeposited();
      }
      vSet(m_szDepositNotes, notes.c_str());
    }
  }

  // The full record, then the reduced one.
  tDDCTransReqFull& f = m_tFull;
  // The full record gets every field; the reduced one only the common fields.
  vFillCommon(f);
  vSet(f.szTrack2, m_szTrack2);
  vSet(f.szTrack3, m_szTrack3);
  vSet(f.szOpCode, m_szOpCode);
  vSet(f.szAmount, m_szAmount);
  vSet(f.szPin, m_szPin);
  vSet(f.szBufferB, m_szBufferB);
  vSet(f.szBufferC, m_szBufferC);
  vSet(f.szTrack1, m_szTrack1);
  vSet(f.szLastSerial, m_szLastSerial);
  f.cLastStatus = m_cLastStatus;
  vSet(f.szLastNotes, m_szLastNotes);
  vSet(f.szExtra1, m_szExtra1);
  vSet(f.szExtra2, m_szExtra2);
  vSet(f.szEmvData, m_szEmvData);
  f.cLastRetract = m_cLastRetract;
  f.iOption12 = CParaDefinition::GetInstance().bIsOptionSet(12) ? 1 : 0;
  f.cEmvFlag = m_cEmvFlag;

  vFillCommon(m_tReduced);

  // Fields the state does not send.
  if (!(m_iTrackSelector & 1)) memset(f.szTrack3, 0, sizeof f.szTrack3);
  if (!(m_iTrackSelector & 2)) memset(f.szTrack1, 0, sizeof f.szTrack1);
  if (!m_iSendTrack2) memset(f.szTrack2, 0, sizeof f.szTrack2);
  if (!m_iSendOperationCode) memset(f.szOpCode, 0, sizeof f.szOpCode);
  if (!m_iSendAmount) memset(f.szAmount, 0, sizeof f.szAmount);
  if (!m_iSendPinBuffer) memset(f.szPin, 0, sizeof f.szPin);
  if (m_iGeneralBuffers != 1 && m_iGeneralBuffers != 3) memset(f.szBufferB, 0, sizeof f.szBufferB);
  if (m_iGeneralBuffers != 2 && m_iGeneralBuffers != 3) memset(f.szBufferC, 0, sizeof f.szBufferC);
  // The working copies of the PIN and the tracks are not kept.
  vWipeMemory(m_szPin, sizeof m_szPin);
  vWipeMemory(m_szTrack1, sizeof m_szTrack1);
  vWipeMemory(m_szTrack2, sizeof m_szTrack2);
  vWipeMemory(m_szTrack3, sizeof m_szTrack3);
}

void CTransRequestMsg_DDC::vGetRequestParams(int32_t* nextState2, int32_t* timeout, int32_t* nextState,
                                             int32_t* screen) const {
  // Null pointers are skipped. The values are those copied at the last vBuildRequest.
  if (nextState2) *nextState2 = m_iNextState2;
  if (timeout) *timeout = m_iTimeout;
  if (nextState) *nextState = m_iNextState;
  if (screen) *screen = m_iScreen;
}

// Reads the live "@I" state, not the copies taken at the last build.
void CTransRequestMsg_DDC::vGetInServiceParams(int* screen, int* timeoutNext, int* failNext, int* timer) {
  const CEnhanceTransRequestStateaI& state = CEnhanceTransRequestStateaI::GetInstance();
  // The "@I" state has shown its screen.
  if (screen) *screen = -1;
  if (timeoutNext) *timeoutNext = state.m_iNextState;
  if (failNext) *failNext = state.m_iNextState2;
  if (timer) {
    // 0 waits for the host's reply timer; no limit is bounded to an hour.
    const int seconds = state.m_iTimeout;
    *timer = seconds < 0 ? 3600 : seconds == 0 ? g_oConfiguration.iGetTimer(3) : seconds;
  }
}

// The destination must hold sizeof(tDDCTransReqFull), 36215 bytes. The reduced record needs 33267.
void CTransRequestMsg_DDC::vCopyFullRecord(void* destination) const { memcpy(destination, &m_tFull, sizeof m_tFull); }

void CTransRequestMsg_DDC::vCopyReducedRecord(void* destination) const {
  memcpy(destination, &m_tReduced, sizeof m_tReduced);
}

int CTransRequestMsg_DDC::iSendRequest(char* mcn) {
  vBuildRequest();
  int32_t reduced = 0;
  // A nonzero record form selects the reduced record (code 24); otherwise the full record (code
  // 23) is sent.
  bIsReducedRecord(&reduced);
  COPYDATASTRUCT cds{};
  if (reduced) cds = {TERM_TRANSREQ_DDC, sizeof m_tReduced, &m_tReduced};
  else cds = {TERM_TRANSREQ_DDC_FULL, sizeof m_tFull, &m_tFull};
  const int sent = g_oGeneric.iSendIPCMsg(HOST_LINK_WINDOW, &cds);
  // The MCN is reported even when the send fails.
  if (mcn) *mcn = m_cMCN;
  // Only the PIN and tracks are cleared after the send; the rest of both records stays readable
  // through the copy methods.
  vWipe();
  return sent;
}

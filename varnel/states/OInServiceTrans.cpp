// The transaction request state ('I'): the request record from the
// buffers and the state's send flags, its send to the host link program,
// the wait for the reply and its execution; the close state ('J').
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <string>

#include "app/AppGlobals.h"
#include "app/DeviceGlobals.h"
#include "app/OModeThread.h"
#include "aux/OPicPoints.h"
#include "cash/ODDCMsgDI01.h"
#include "cheque/CChequeImp.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "emv/OEMVHandler.h"
#include "generic/OGeneric.h"
#include "screen/CADATextSpeech.h"
#include "screen/OScreen.h"
#include "states/CStateManager.h"
#include "states/CEnhanceTransReply.h"
#include "states/OInService.h"
#include "states/SupervisorTables.h"
#include "states/enhanced/CTransRequestMsg_DDC.h"
#include "trans/OProcFunction.h"
#include "trans/TransBuffers.h"
#include "trans/OTransaction.h"
#include "trans/TransRecords.h"
#include "trans/TransUtil.h"

namespace {

// Where the host link program puts the reply's message co-ordination number.
constexpr size_t kReplyMCNOffset = 522228 + 27;
// Returned by iEmvOnlineRequest both when the current state is no request state and when no
// transaction reply arrived.
constexpr int kNotRequestState = 1443;

// A buffer's text into a record field, NUL-terminated within its width.
template <size_t N>
void vField(char (&field)[N], int buffer) {
  // The whole buffer text is read into this local array first; vCopyText then fits it to the
  // field's width N.
  char text[1100] = "";
  OBufferMgr::GetInstance().vGetBufferStr(buffer, text);
  vCopyText(field, N, text);
}

// The same width rule for text already at hand, such as a PIN block, a formatted number or a
// literal.
template <size_t N>
void vField(char (&field)[N], const char* text) {
  vCopyText(field, N, text);
}

// Only a plain 'I' state, with type2 zero, may send an online request for the EMV kernel.
bool bIsRequestState(const tStateRecord& s) { return s.type == 'I' && s.type2 == 0; }

// Drops transaction replies still queued from an earlier request.
void vDropStaleReplies() {
  // The lock is held for the whole walk so no message is added or taken meanwhile; erase hands
  // back the next entry, so the loop does not advance after a deletion.
  EnterCriticalSection(&g_HostMsgLock);
  for (auto it = g_HostMsgList.begin(); it != g_HostMsgList.end();) {
    if (**it != CNTR_TRANSREPLY) {
      ++it;
      continue;
    }
    g_oTrace.vPrintWarning("TRANSACTION REPLY WITHOUT A REQUEST, DROPPED.\n");
    // A last-message pointer to the deleted reply is cleared so it is not left pointing at freed
    // memory.
    if (g_pLastHostMsg == *it) g_pLastHostMsg = nullptr;
    delete *it;
    it = g_HostMsgList.erase(it);
  }
  LeaveCriticalSection(&g_HostMsgLock);
}

// The last transaction's serial number, status issued and notes dispensed.
void vFillLastStatus(tTransRequestRecord* r) {
  char serial[16];
  // The double modulo keeps the number in 0-9999 even when negative: -3 gives 9997 and "9997",
  // 123456 gives "3456".
  snprintf(serial, sizeof(serial), "%04d", (g_oGeneric.iGetLastTransSerialNo() % 10000 + 10000) % 10000);
  vField(r->szLastSerial, serial);
  const int ready = g_oGeneric.iGetLastSendReady();
  // A ready value outside 0-9 is sent as '0': 4 gives '4', 12 gives '0'.
  r->cLastStatus = static_cast<char>('0' + (ready >= 0 && ready <= 9 ? ready : 0));
  char notes[64] = "";
  g_oGeneric.iGetLastDispenseRecord(notes);
  vField(r->szLastNotes, notes);
}

// The held cheque: 'a', then '0', or '1' and the first cheque's code line.
void vFillChequeField(tTransRequestRecord* r) {
  CChequeImp& cheques = CChequeImp::GetInstance();
  // The field is left as it is, zero after the record's memset, for a DDC configuration or with no
  // accepted cheque.
  if (g_oConfiguration.bIsDDC() || !cheques.HasAcceptedCheques()) return;
  char line[sizeof(r->szCheque)] = {};
  const int length = cheques.iGetCPMData(line);
  r->szCheque[0] = 'a';
  r->szCheque[1] = '0';
  // Room is kept for 'a', the flag and a terminating NUL; a code line that is empty or too long is
  // sent as "a0" alone.
  if (length > 0 && static_cast<size_t>(length) <= sizeof(r->szCheque) - 3) {
    r->szCheque[1] = '1';
    memcpy(r->szCheque + 2, line, static_cast<size_t>(length));
  }
}

// A supervisor operation's record: the identifiers and co-ordination number
// as for a request state that sends no buffers, and the last status.
void vStartOperationRecord(tTransRequestRecord* r) {
  // With every value zero the state sends no tracks, operation code, amount, PIN or buffers B and
  // C, but the record still gets the terminal number, time variant and a new MCN.
  tStateRecord plain{};
  plain.type = 'I';
  OInService::GetInstance().iCreateTransactionRequestMsg(r, plain);
  vWipeMemory(r->szBarcode, sizeof(r->szBarcode));
  vFillLastStatus(r);
}

// The supervisor transaction type of a cash operation: balance check 0,
// clear notes 1, notes of cassettes 1-4 2-5, coins of hoppers 1-4 10-13;
// -1 for any other.
int iSupervisorTransType(int cassette, int operation) {
  // Operations 3 and 2 ignore the cassette; cassette 3 with operation 1 gives 4, hopper 2 with
  // operation 5 gives 11, cassette 5 with operation 0 gives -1.
  if (operation == 3) return 0;
  if (operation == 2) return 1;
  if (cassette < 1 || cassette > 4) return -1;
  if (operation == 0 || operation == 1) return cassette + 1;
  if (operation == 4 || operation == 5) return cassette + 9;
  return -1;
}

}  // namespace

tSupervisorScreen g_atSupervisorScreens[kSupervisorScreens] = {};
// Only the first entry is -1 here and lookups stop at the first -1 entry, so an unloaded table
// matches nothing.
tSupervisorTrans g_atSupervisorTrans[kSupervisorTransEntries] = {{-1, "", 0}};

// Every transaction entry becomes -1, so the next lookup stops at once; screens with an empty name
// are skipped by lookups.
void vClearSupervisorTables() {
  memset(g_atSupervisorScreens, 0, sizeof(g_atSupervisorScreens));
  for (auto& t : g_atSupervisorTrans) t = {-1, "", 0};
}

tStateRecord OInService::tGetCurrentStateRecord() { return CStateManager::GetInstance().GetState(iGetCurrentState()); }

void OInService::vGetTransReqStateParams(int* screen, int* timeoutNext, int* failNext, int* timer, int* extension,
                                         int* emvData, int* onlineRegardless) {
  vGetTransReqStateParams(tGetCurrentStateRecord(), screen, timeoutNext, failNext, timer, extension, emvData,
                          onlineRegardless);
}

// Any output pointer may be null. A DDC request takes its values from CTransRequestMsg_DDC and
// zeroes the three extension outputs; otherwise value[6] bit 0x80 makes value[7] an extension
// state whose value[6] bit 0x01 asks for EMV data and 0x02 for online regardless, so 0x03 sets
// both.
void OInService::vGetTransReqStateParams(const tStateRecord& state, int* screen, int* timeoutNext, int* failNext,
                                         int* timer, int* extension, int* emvData, int* onlineRegardless) {
  if (CTransRequestMsg_DDC::bIsDDCRequest(state)) {
    CTransRequestMsg_DDC::vGetInServiceParams(screen, timeoutNext, failNext, timer);
    if (extension) *extension = 0;
    if (emvData) *emvData = 0;
    if (onlineRegardless) *onlineRegardless = 0;
    return;
  }
  const int ext = !g_oConfiguration.bIsDDC() && (state.value[6] & 0x80) ? 1 : 0;
  int emv = 0, online = 0;
  if (ext) {
    const tStateRecord z = CStateManager::GetInstance().GetState(state.value[7]);
    // A state that is not 'Z' is only warned about; both of its flags then stay zero.
    if (z.type != 'Z') g_oTrace.vPrintWarning("STATE %d IS NO EXTENSION STATE.\n", state.value[7]);
    emv = z.type == 'Z' && (z.value[6] & 0x01) ? 1 : 0;
    online = z.type == 'Z' && (z.value[6] & 0x02) ? 1 : 0;
  }
  if (screen) *screen = state.value[0];
  if (timeoutNext) *timeoutNext = state.value[1];
  // Time-out and failure share the state's value[1].
  if (failNext) *failNext = state.value[1];
  // Configuration timer 3 is in seconds; callers multiply it by 1000 for the wait.
  if (timer) *timer = g_oConfiguration.iGetTimer(3);
  if (extension) *extension = ext;
  if (emvData) *emvData = emv;
  if (onlineRegardless) *onlineRegardless = online;
}

int OInService::iCreateTransactionRequestMsg(tTransRequestRecord* record) {
  return iCreateTransactionRequestMsg(record, tGetCurrentStateRecord());
}

// The record is zeroed first, so every field the state's flags do not select goes out as zero.
// Each call advances the MCN, supervisor and cash operation records included.
int OInService::iCreateTransactionRequestMsg(tTransRequestRecord* r, const tStateRecord& state) {
  if (!r) return 1;
  memset(r, 0, sizeof(*r));
  OBufferMgr& buffers = OBufferMgr::GetInstance();
  vField(r->szLuno, kBufLuno);
  char tvn[16] = "";
  OGeneric::sGetTimeVariantNumber(tvn);
  vField(r->szTimeVariant, tvn);
  r->cTopOfReceipt = g_pReceiptPrinter ? '1' : '0';
  r->cMCN = buffers.cNextMCON();
  g_oTransaction.vRecordCurrentMCN();

  // The state's send flags; an extension state carries buffers B and C.
  int bc = state.value[7];
  // Without an extension, value[7] holds the B and C flags itself; with one, value[7] names the
  // 'Z' state and its value[0] holds them, e.g. value[0] 3 sends both B and C.
  if (!g_oConfiguration.bIsDDC() && (state.value[6] & 0x80)) {
    const tStateRecord z = CStateManager::GetInstance().GetState(state.value[7]);
    bc = z.type == 'Z' ? z.value[0] : 0;
  }
  if (state.value[2]) vField(r->szTrack2, kBufTrack2);
  // value[3] 0x01 sends track 3 and 0x02 track 1, so 3 sends both.
  if (state.value[3] & 0x01) vField(r->szTrack3, kBufTrack3);
  if (state.value[3] & 0x02) vField(r->szTrack1, kBufTrack1);
  if (state.value[4]) {
    vField(r->szOpCode, kBufOperation);
    // The operation code is also passed to OPicPoints.
    OPicPoints::GetInstance().vSetOperationCode(r->szOpCode);
  }
  if (state.value[5]) vField(r->szAmount, kBufAmount);
  // Only the low seven bits ask for the PIN; 0x80 alone is the extension flag.
  if (state.value[6] & 0x7F) {
    // The second PIN block is taken once in preference to the first.
    if (m_szPinBlock2[0]) {
      vField(r->szPin, m_szPinBlock2);
      // Wiped after one use, so the next request falls back to the first block or the PIN buffer.
      vWipeMemory(m_szPinBlock2, sizeof(m_szPinBlock2));
    } else if (m_szPinBlock[0]) {
      vField(r->szPin, m_szPinBlock);
    } else {
      vField(r->szPin, kBufPin);
    }
    // The copy of the sent PIN is wiped when the reply times out in iRunTransRequestState.
    vCopyText(m_szPinBufferCopy, sizeof(m_szPinBufferCopy), r->szPin);
  }
  if (bc & 0x01) vField(r->szBufferB, kBufB);
  if (bc & 0x02) vField(r->szBufferC, kBufC);
  if (g_oTransaction.m_iLastTransStatus) vFillLastStatus(r);
  // Buffers U and V go only when their held text starts with their own letter.
  if (m_szBufferU[0] == 'U') vField(r->szBufferU, m_szBufferU);
  if (m_szBufferV[0] == 'V') vField(r->szBufferV, m_szBufferV);
  r->cNoChipInReply = '0';
  // Chip data of an EMV card when the state asks for it.
  int emvData = 0;
  // EMV data goes only for an EMV card, and only when the extension state asks for it; a DDC
  // request never gets it.
  if (OEMVHandler::GetInstance().iGetEmvCardFlag())
    vGetTransReqStateParams(state, nullptr, nullptr, nullptr, nullptr, nullptr, &emvData, nullptr);
  if (emvData) {
    vField(r->szCamFlags, "0000");
    OEMVHandler::GetInstance().iGetTransReqObjTags(r->szIcc, sizeof(r->szIcc));
  }
  r->cLastRetract = g_oGeneric.iGetLastRetractOperation() ? '1' : '0';
  vField(r->szBarcode, kBufBarcode);
  vFillChequeField(r);
  return 0;
}

int OInService::iSendTransRequestDDC(char* mcn) { return CTransRequestMsg_DDC::GetInstance().iSendRequest(mcn); }

void OInService::vSendOutOfServiceToHost() {
  // The out-of-service notice carries only its code, no data.
  COPYDATASTRUCT cds{TERM_OUTOFSERVICE, 0, nullptr};
  g_oGeneric.iSendIPCMsg(HOST_LINK_WINDOW, &cds);
}

int OInService::iCreateCashOperationTransMsg(char* record, int cassette, int operation, int amount) {
  if (!record) return 1;
  // Cassette 0-99, operation 0-9 and a non-negative amount; cassette 3, operation 1 and 5000 give
  // operation code "031" and amount "000000005000".
  if (cassette < 0 || cassette > 99 || operation < 0 || operation > 9 || amount < 0) {
    g_oTrace.vPrintError("CASH OPERATION REQUEST REFUSED, CAS[%d] OP[%d] AMOUNT[%d]\n", cassette, operation, amount);
    memset(record, 0, sizeof(tTransRequestRecord));
    return 1;
  }
  auto* r = reinterpret_cast<tTransRequestRecord*>(record);
  vStartOperationRecord(r);
  char field[16];
  snprintf(field, sizeof(field), "%02d%d", cassette, operation);
  vField(r->szOpCode, field);
  snprintf(field, sizeof(field), "%012d", amount);
  vField(r->szAmount, field);
  return 0;
}

int OInService::iCreateSupervisorTransMsg(char* record, int cassette, int operation, int amount) {
  if (!record) return 1;
  // Zeroed first, so any refusal leaves an empty record.
  memset(record, 0, sizeof(tTransRequestRecord));
  const int type = iSupervisorTransType(cassette, operation);
  const tSupervisorTrans* entry = nullptr;
  for (const auto& t : g_atSupervisorTrans) {
    if (t.iType == -1) break;
    // A cash operation without a type (-1) matches no entry, and the scan runs to the end or the
    // first -1 entry.
    if (type >= 0 && t.iType == type) {
      entry = &t;
      break;
    }
  }
  // The entry's index picks the screen's operation code and amount flag, so only 0-9 is taken.
  if (!entry || entry->iIndex < 0 || entry->iIndex >= 10) {
    g_oTrace.vPrintError("SUPERVISOR TRANSACTION, Can not find configuration.\n");
    return 1;
  }
  const tSupervisorScreen* screen = nullptr;
  for (const auto& sc : g_atSupervisorScreens) {
    if (sc.szName[0] && strncmp(sc.szName, entry->szScreen, sizeof(sc.szName)) == 0) {
      screen = &sc;
      break;
    }
  }
  if (!screen) {
    g_oTrace.vPrintError("SUPERVISOR TRANSACTION, Can not find supervisor screens.\n");
    return 1;
  }
  auto* r = reinterpret_cast<tTransRequestRecord*>(record);
  vStartOperationRecord(r);
  vCopyText(r->szTrack1, sizeof(r->szTrack1), screen->szTrack1);
  vCopyText(r->szTrack2, sizeof(r->szTrack2), screen->szTrack2);
  vCopyText(r->szTrack3, sizeof(r->szTrack3), screen->szTrack3);
  vCopyText(r->szOpCode, sizeof(r->szOpCode), screen->aEntries[entry->iIndex].szOpCode);
  // The amount is sent only when the screen's flag for this entry is set and the amount is
  // non-negative.
  if (screen->aiAmountFlags[entry->iIndex] && amount >= 0) {
    char field[16];
    snprintf(field, sizeof(field), "%012d", amount);
    vField(r->szAmount, field);
  }
  return 0;
}

// mcn must not be null. A DDC request leaves the record at zero, so *mcn starts at zero before
// iSendTransRequestDDC; otherwise bufferB replaces buffer B, as for an interaction key. Replies
// still queued are dropped before the send, so none answers this request.
int OInService::iSendTransRequest(const tStateRecord& state, const char* bufferB, char* mcn) {
  auto record = std::make_unique<tTransRequestRecord>();
  const bool ddc = CTransRequestMsg_DDC::bIsDDCRequest(state);
  if (!ddc) {
    iCreateTransactionRequestMsg(record.get(), state);
    if (bufferB) vField(record->szBufferB, bufferB);
  }
  vDropStaleReplies();
  ++m_iRequestSerial;
  // The record stays owned here and is freed on return, after the send.
  COPYDATASTRUCT cds{TERM_TRANSREQUEST, sizeof(tTransRequestRecord), record.get()};
  *mcn = record->cMCN;
  const int sent = ddc ? iSendTransRequestDDC(mcn) : g_oGeneric.iSendIPCMsg(HOST_LINK_WINDOW, &cds);
  if (!ddc) *mcn = record->cMCN;
  // Tracks and PIN are wiped in the local record whether or not the send succeeded.
  vWipeMemory(record->szPin, sizeof(record->szPin));
  vWipeMemory(record->szTrack1, sizeof(record->szTrack1));
  vWipeMemory(record->szTrack2, sizeof(record->szTrack2));
  vWipeMemory(record->szTrack3, sizeof(record->szTrack3));
  if (sent != 0) {
    g_oTrace.vPrintError("TRANSACTION REQUEST NOT SENT.\n");
    return 1;
  }
  g_oTrace.vPrint("TRANSACTION REQUEST SENT, MCN %c.\n", *mcn);
  return 0;
}

// Returns CNTR_TRANSREPLY or CNTR_ENHANCETRANSREPLY, or 0 on a failed send, time-out,
// out-of-service or line down. Messages of other codes are kept aside and queued again after the
// wait, in the order they came.
int OInService::iSendRequestAndWaitReply(const tStateRecord& state, uint32_t timeoutMs, bool runReply) {
  char mcn = 0;
  if (iSendTransRequest(state, nullptr, &mcn) != 0) return 0;
  std::list<int> keptAside;
  int result = 0;
  // An absolute deadline, so each wait gets only the time left; the timer is restarted where the
  // host answers with more messages.
  ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) break;
    const DWORD rc = WaitForSingleObject(g_hHostMsgEvents[2], static_cast<DWORD>(deadline - now));
    if (rc == WAIT_TIMEOUT) break;
    const int code = iTakeHostMsg();
    if (code < 0) {
      EnterCriticalSection(&g_HostMsgLock);
      // The event is reset only when the list is empty under the lock, so a message queued
      // meanwhile still wakes the next wait.
      if (g_HostMsgList.empty()) ResetEvent(g_hHostMsgEvents[2]);
      LeaveCriticalSection(&g_HostMsgLock);
      continue;
    }
    if (code == CNTR_TRANSREPLY) {
      const char replyMcn = static_cast<char>(g_pTransReplyBuffer[kReplyMCNOffset]);
      // A reply MCN of zero or '0' is accepted; request 'C' with reply 'B' is ignored and the wait
      // goes on with the same deadline.
      if (replyMcn != 0 && replyMcn != '0' && replyMcn != mcn) {
        g_oTrace.vPrintWarning("TRANSACTION REPLY MCN %c DOES NOT ANSWER REQUEST %c, IGNORED.\n", replyMcn, mcn);
        continue;
      }
      OProcFunction& proc = OProcFunction::GetInstance();
      proc.vFreeFuncCmdMsg();
      // A reply that cannot be set keeps NEXT_MSG, so the wait goes on; without runReply it is
      // stored but not parsed, as for the EMV online step.
      int run = NEXT_MSG;
      if (proc.iSetFuncCmdMsg(reinterpret_cast<tTransReplyRecord*>(g_pTransReplyBuffer)) == 0)
        run = runReply ? proc.iParseFuncCmdMsg() : NEXT_CMD;
      // The answered request is marked by its serial number.
      m_iReplySerialRun = m_iRequestSerial;
      if (run == NEXT_CMD) {
        result = CNTR_TRANSREPLY;
        break;
      }
      // The host sends another message for this request.
      deadline = GetTickCount64() + timeoutMs;
      continue;
    }
    if (code == CNTR_ENHANCETRANSREPLY) {
      CEnhanceTransReply& enhanced = CEnhanceTransReply::GetInstance();
      enhanced.iParseFuncCmdMsg();
      m_iReplySerialRun = m_iRequestSerial;
      // A script update in the enhanced reply reloads the host configuration.
      if (enhanced.bIsScriptUpdated()) g_oConfiguration.iReloadHostConfig();
      result = CNTR_ENHANCETRANSREPLY;
      break;
    }
    if (code == CNTR_INTERTRANS) {
      // The host asks for one more key; its answer is a new request.
      if (iParseInteractionMsg(g_InterTransBuffer) == 0 && iReplyInteractionMsg(state, &mcn) == 0)
        deadline = GetTickCount64() + timeoutMs;
      continue;
    }
    // These end the wait and are queued again so the mode handling still sees them.
    if (code == CNTR_GOOUTOFSERVICE || code == CNTR_LINEDOWN) {
      keptAside.push_back(code);
      result = 0;
      break;
    }
    keptAside.push_back(code);
  }
  if (!keptAside.empty()) {
    // Requeued under the host message lock.
    EnterCriticalSection(&g_HostMsgLock);
    for (int c : keptAside) vQueueHostMsg(c);
    LeaveCriticalSection(&g_HostMsgLock);
  }
  return result;
}

// The reply's own processing chooses the next state; this state sets one only on time-out. A
// negative timer becomes zero, and 30 becomes a 30000 ms wait.
int OInService::iRunTransRequestState(const tStateRecord& state) {
  int screen = 0, timeoutNext = 0, failNext = 0, timer = 0, extension = 0, emvData = 0, online = 0;
  vGetTransReqStateParams(state, &screen, &timeoutNext, &failNext, &timer, &extension, &emvData, &online);
  (void)failNext;
  if (screen >= 0) OScreen::GetInstance().iShowScreen(screen, -1, 0);
  vWipeMemory(g_oTransaction.m_szAmountText, sizeof(g_oTransaction.m_szAmountText));
  ODDCMsgDI01& di01 = *ODDCMsgDI01::GetInstance();
  if (g_oConfiguration.bIsDDC()) {
    // The DDC flags are cleared before the wait so only those the reply sets act afterwards.
    di01.vSetForgottenNotesFlag(0);
    di01.vSetForgottenCardFlag(0);
    di01.vSetSupplyCounterFlag(0);
  }
  const int answer = iSendRequestAndWaitReply(state, static_cast<uint32_t>(timer < 0 ? 0 : timer) * 1000u);
  if (answer != CNTR_TRANSREPLY && answer != CNTR_ENHANCETRANSREPLY) {
    g_oTrace.vPrint("TRANSACTION REPLY TIME OUT, NEXT STATE %d.\n", timeoutNext);
    OProcFunction::GetInstance().vFreeFuncCmdMsg();
    vWipeMemory(m_szPinBufferCopy, sizeof(m_szPinBufferCopy));
    vSetNextState(timeoutNext);
  }
  if (g_oConfiguration.bIsDDC()) {
    // Notes and a card the reply left untaken.
    if (di01.bGetForgottenNotesFlag()) {
      di01.vRetractForgottenNotes();
      di01.vSetForgottenNotesFlag(0);
    }
    if (di01.bGetForgottenCardFlag()) {
      di01.vRetractForgottenCard(1);
      di01.vSetForgottenCardFlag(0);
    }
    if (di01.bGetSupplyCounterFlag()) {
      di01.vSetSupplyCounterFlag(0);
      g_oGeneric.iRefreshSupplyCounters();
      // The supply counter send flag is written to the device profile.
      WritePrivateProfileStringA("SUPPLYCOUNTERS", "SendSupplyCounterFlag", "1", g_oConfiguration.m_szDevicePath);
    }
    g_oTrace.vPrint("EXIT I STATE\n");
  }
  // Every path returns 10.
  return 10;
}

// Non-EMV cards, contactless transactions and states without the EMV data flag take the plain
// request. Otherwise an m_iOnlineNotSent other than 0 or 6 ends the state at its time-out next
// state, and the mode returned is whatever iEmvCompletion leaves.
int OInService::vProcStateType09() {
  const tStateRecord state = tGetCurrentStateRecord();
  OEMVHandler& emv = OEMVHandler::GetInstance();
  if (!emv.iGetEmvCardFlag() || OBufferMgr::GetInstance().bIsRFCardTrans()) return iRunTransRequestState(state);
  int emvData = 0, timeoutNext = 0;
  vGetTransReqStateParams(state, nullptr, &timeoutNext, nullptr, nullptr, nullptr, &emvData, nullptr);
  if (!emvData) return iRunTransRequestState(state);
  // An EMV core transaction: the EMV completion sends the request from inside the kernel's online step.
  if (emv.m_iOnlineNotSent != 0 && emv.m_iOnlineNotSent != 6) {
    g_oTrace.vPrint("Error[%d] found before online authorisation, end the state.\n", emv.m_iOnlineNotSent);
    vSetNextState(timeoutNext);
    return 10;
  }
  if (state.value[0] >= 0) OScreen::GetInstance().iShowScreen(state.value[0], -1, 0);
  int mode = 10;
  OEMVProcFunc::oGetInstance()->iEmvCompletion(&mode);
  return mode;
}

// Only a plain 'I' current state sends; the reply is stored for the kernel, not run. answerCode
// gets the raw result, and an enhanced reply still returns kNotRequestState.
int OInService::iEmvOnlineRequest(int* answerCode) {
  const tStateRecord state = tGetCurrentStateRecord();
  if (!bIsRequestState(state)) return kNotRequestState;
  int timer = 0;
  vGetTransReqStateParams(state, nullptr, nullptr, nullptr, &timer, nullptr, nullptr, nullptr);
  const int answer = iSendRequestAndWaitReply(state, static_cast<uint32_t>(timer < 0 ? 0 : timer) * 1000u, false);
  if (answerCode) *answerCode = answer;
  return answer == CNTR_TRANSREPLY ? 0 : kNotRequestState;
}

int OInService::iRunCloseState(const tStateRecord& state) {
  OProcFunction& proc = OProcFunction::GetInstance();
  // The print thread is joined first so the printed and failed flags read next are final.
  proc.vJoinPrintThread();
  // Receipt blocks the reply left unprinted are printed now.
  bool receipt = false;
  for (const tPRINTDATA* b = proc.m_tReplyInfo.pPrintData; b; b = b->pNext)
    receipt |= (b->cPrinter == '2' || b->cPrinter == '8') && !b->lines.empty();
  if (receipt && !proc.m_bReceiptPrinted) proc.iProcFuncType01();
  // value[0] after a receipt printed without failure, else value[2]; a retained card takes
  // value[3] instead.
  int screen = receipt && !proc.m_bPrintFailed ? state.value[0] : state.value[2];
  char disposition = proc.cGetCardRetainFlag();
  // Disposition '2' leaves the card alone; '1' captures it; anything else ejects it with timer 9.
  if (g_oConfiguration.m_iCardReaderType && g_pCardReader && disposition != '2') {
    tDevReturn ret[kDevReturnEntries] = {};
    if (disposition == '1') {
      g_oGeneric.iCaptureCard(ret, "CLOSE STATE", 0, 0, 0);
      g_oGeneric.vJournalMsg(10, "CARD RETAINED\n");
    } else {
      const bool ddc = g_oConfiguration.bIsDDC();
      const int rc = g_oGeneric.iEjectCard(g_oConfiguration.iGetTimer(9), ret, 0, nullptr, 0, ddc ? 1 : 0, 0);
      // An eject result of '1' means the card was not taken and was retained.
      if (rc == '1') {
        disposition = '1';
        g_oGeneric.vJournalMsg(10, "CARD NOT TAKEN, RETAINED\n");
      } else if (ddc && rc == 'B' && iCaptureCardNotTaken() == 0) {
        disposition = '1';
      }
    }
  }
  if (disposition == '1') screen = state.value[3];
  // Screen 999 and values of zero or less show nothing.
  if (screen > 0 && screen != 999) OScreen::GetInstance().iShowScreen(screen, -1, 0);
  const int closeSeconds = g_oConfiguration.iGetTimer(2);
  // The close screen stays up for the close timer, or until Varnel ends.
  if (closeSeconds > 0) bModeSleep(static_cast<DWORD>(closeSeconds) * 1000);

  // Reply, retain flag, transaction variables and spoken texts are cleared so nothing passes to
  // the next customer.
  proc.vFreeFuncCmdMsg();
  proc.vSetCardRetainFlag('0');
  g_oTransaction.vClearVar();
  CADATextSpeech::GetInstance().vWipeTransactionTexts();
  m_iForcedClose = 0;
  m_iCustomerSession = 0;
  vSetNextState(state.value[1]);
  return 10;
}

int OInService::vProcStateType10() { return iRunCloseState(tGetCurrentStateRecord()); }

// Records the card reader's fitness, tells the host, waits half a second, then retracts the card;
// its result is the retract's, zero counting as retained.
int OInService::iCaptureCardNotTaken() {
  char text[8] = "4081";
  g_oGeneric.bUpdateDevFitnessToFile('5', 'B', text, "", 0);
  g_oGeneric.iSendDeviceFaultMsg(HOST_LINK_WINDOW, '>', 'B');
  Sleep(500);
  return ODDCMsgDI01::GetInstance()->vRetractForgottenCard(0);
}

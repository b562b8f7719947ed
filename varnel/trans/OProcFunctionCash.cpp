// Kernel functions that pay out notes: dispense ('B'), present ('C'), the
// retract of notes left behind and the retract limit.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/AppGlobals.h"
#include "app/DeviceGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "cash/CLogicalCassetteMgr.h"
#include "cash/OCashBox.h"
#include "cash/ODDCMsgDI01.h"
#include "deposit/CashDepositImp.h"
#include "generic/NoteListRecord.h"
#include "generic/OGeneric.h"
#include "trans/OProcFunction.h"
#include "trans/OTransaction.h"

namespace {

int iCommonInt(const char* section, const char* key, int def) {
  return static_cast<int>(GetPrivateProfileIntA(section, key, def, g_oConfiguration.m_szCommonConfigPath));
}

// The fault character is both the severity and the one-character text of an 'E' fitness fault sent
// to the host link.
void vReportCdmFault(char fault) {
  char text[4] = {fault, '\0'};
  g_oGeneric.bUpdateDevFitnessToFile('E', fault, text, "", 0);
  g_oGeneric.iSendDeviceFaultMsg(HOST_LINK_WINDOW, 'E', fault);
}

const char* pszText(const tDevReturn& r) { return r.acDescription; }

// OCR is on when FunctionOCR is nonzero (default 1) and DisableSPExtendCmd is 0 (default).
bool bOcrOn() {
  return iCommonInt("CUSTOMIZE", "FunctionOCR", 1) != 0 && iCommonInt("CUSTOMIZE", "DisableSPExtendCmd", 0) == 0;
}

// The transaction the next note serial numbers are recorded under; the card
// number is kept masked (first six and last four digits).
int iSetOcrTransInfo(const char* operation) {
  _wfs_crm_trans_Info info{};
  std::snprintf(info.szOperation, sizeof info.szOperation, "%s", operation);
  char pan[64] = {};
  g_oTransaction.iGetPAN(pan);
  const size_t length = strnlen(pan, sizeof pan);
  // Digits from index 6 to length - 5 become '*'; 16 digits "1234567890123456" give
  // "123456******3456", and 10 or fewer stay whole.
  for (size_t i = 6; i + 4 < length; ++i) pan[i] = '*';
  std::snprintf(info.szCardNumber, sizeof info.szCardNumber, "%.31s", pan);
  // The last four digits of the serial: 123456 gives "3456".
  std::snprintf(info.szTransSerial, sizeof info.szTransSerial, "%04u",
                static_cast<unsigned>(g_oGeneric.iGetLastTransSerialNo()) % 10000u);
  std::snprintf(info.szAmount, sizeof info.szAmount, "%.15s", g_oTransaction.m_szAmountText);
  std::snprintf(info.szTerminalId, sizeof info.szTerminalId, "%.3s", g_oConfiguration.m_szLUNO);
  SYSTEMTIME st{};
  GetLocalTime(&st);
  // Each field is reduced so it cannot overflow its digit width.
  std::snprintf(info.szDateTime, sizeof info.szDateTime, "%04u%02u%02u%02u%02u%02u", st.wYear % 10000u,
                st.wMonth % 100u, st.wDay % 100u, st.wHour % 100u, st.wMinute % 100u, st.wSecond % 100u);
  return g_pCDM->iSetTransInfoForOCR(&info);
}

// The cash information record of a dispense step for the control
// application: the step's texts and, when named, the note list of the
// notes the dispenser recorded last. The dispense step keeps the device
// results the dispenser put into the record.
void vSendDispenseInfo(const char* operation, const char* result, const char* reply = "",
                       const char* noteList = nullptr, bool keepDeviceResults = false) {
  tDepositInfoRecord& record = g_oGeneric.m_tDepositInfo;
  // The bytes from kDevResultsOffset up to four past kUploadFlagOffset survive; everything else is
  // zeroed.
  if (keepDeviceResults) {
    constexpr int kKeptEnd = tDepositInfoRecord::kUploadFlagOffset + 4;
    std::memset(record.acData, 0, tDepositInfoRecord::kDevResultsOffset);
    std::memset(record.acData + kKeptEnd, 0, sizeof record.acData - kKeptEnd);
  } else {
    std::memset(record.acData, 0, sizeof record.acData);
  }
  auto text = [&record](int offset, const char* value) {
    // Each text takes at most 127 characters and a terminator at its offset.
    std::snprintf(record.acData + offset, 128, "%s", value);
  };
  text(tDepositInfoRecord::kFunctionOffset, "CASH_DISPENSE");
  text(tDepositInfoRecord::kOperationOffset, operation);
  text(tDepositInfoRecord::kResultOffset, result);
  text(tDepositInfoRecord::kReplyOffset, reply);
  // The note list is built only when a list name is given and the dispenser exists.
  if (noteList && g_pCDM)
    g_oGeneric.vBuildNoteListRecord(reinterpret_cast<tNoteListRecord*>(record.acData + tDepositInfoRecord::kNoteListOffset),
                                    noteList, g_pCDM->m_noteRecords, g_pCDM->m_iNoteRecordCount);
  g_oGeneric.iSendCashInfoToApp(record);
}

}  // namespace

// The card return and fault report of a failed dispense.
void OProcFunction::vDispenseFault(char next) {
  // The stored allotment is cleared so no later step reads a failed dispense.
  memset(m_acDispense, 0, sizeof(m_acDispense));
  if (next == 'E') {
    // With next 'E' the card is ejected, unless NotEjectCardOnDispFail_FuncID_A (default 1) is set
    // and the command is 'A'.
    const bool keepCard = iCommonInt("CUSTOMIZE", "NotEjectCardOnDispFail_FuncID_A", 1) && m_pCurFuncCmd &&
                          m_pCurFuncCmd->cFuncType == 'A';
    if (keepCard)
      g_oTrace.vPrint("cFuncType = A, isNotEjectCardOnDispFail = 1. Dispense failed, suspened card ejection!");
    else
      iProcFuncEjectCard();
  }
  // DDC reports '?' '6'; other protocols set last-send-ready 2 and report fault '2'.
  if (g_oConfiguration.bIsDDC()) {
    g_oGeneric.iSendDeviceFaultMsg(HOST_LINK_WINDOW, '?', '6');
  } else {
    g_oGeneric.iSetLastSendReady(2);
    vReportCdmFault('2');
  }
  g_oGeneric.vJournalMsg(9, "TRANSACTION RES. RECEIVED\n");
  g_oGeneric.vSetPowerFailFlag(false);
}

int OProcFunction::iProcFuncType08(char next) {
  // Blocked cash transactions end the reply with fault '2' before any device call.
  if (g_oConfiguration.GetBlockTxnFlag()) {
    g_oTrace.vPrint("CASH TRANSACTION DISABLED\n");
    g_oGeneric.iSetLastSendReady(2);
    vReportCdmFault('2');
    g_oGeneric.vJournalMsg(9, "TRANSACTION RES. RECEIVED\n");
    return NEXT_MSG;
  }
  OCashBox& boxes = OCashBox::GetInstance();
  boxes.iInitCashBox(0);
  g_oGeneric.vJournalMsg(7, "DISPENSE COMMAND FROM HOST:\n");
  // At most eight note types are read, whatever m_iNoteTypeCount says.
  const int types = m_iNoteTypeCount < 8 ? m_iNoteTypeCount : 8;
  int total = 0;
  long long amount = 0;
  // total counts notes and amount sums notes times denomination: notes 2 and 1 at 100 and 50 give
  // total 3 and amount 250.
  for (int i = 0; i < types; ++i) {
    const int n = m_tReplyInfo.aiNotes[i];
    if (n > 0) g_oTrace.vPrint("[Type (%c)], REQUESTED: %02d\n", 'A' + i, n);
    total += n;
    amount += static_cast<long long>(n) * g_oConfiguration.m_aDenomination[i].iDenomination;
  }
  memset(m_acDispense, 0, sizeof(m_acDispense));
  // No notes with a coin dispenser pays coins once per reply; iCoinDispense returning 1 ends the
  // reply.
  if (total == 0 && g_oConfiguration.m_iCoinDispenser) {
    if (m_bCoinsPaid) return NEXT_CMD;
    const int rc = iCoinDispense(1);
    m_bCoinsPaid = 1;
    return rc == 1 ? NEXT_MSG : NEXT_CMD;
  }
  // maxdispensecount comes from the ZEP file, default 40.
  const int maxCount = static_cast<int>(
      GetPrivateProfileIntA("atm", "maxdispensecount", 40, g_oConfiguration.m_szZEPConfigPath));
  bool failed = false;
  if (amount == 0) {
    g_oGeneric.vJournalError(0, "DISPENSE FAILURE: AmountFromCentral=0\n");
    failed = true;
  } else if (total > maxCount || total <= 0) {
    g_oGeneric.vJournalError(0, "DISPENSE FAILURE: NOTE COUNT(%d) NOT ALLOWED\n", total);
    failed = true;
  } else if (!g_pCDM) {
    g_oGeneric.vJournalError(0, "DISPENSE FAILURE: DEVICE HARDWARE ERROR\n");
    failed = true;
  }
  int32_t requested[8] = {};
  for (int i = 0; i < types; ++i) requested[i] = m_tReplyInfo.aiNotes[i];
  // The allotment is copied only when the cash box could divide the request among its cassettes.
  if (!failed && boxes.iAllotDispenseNotes(requested) == 0)
    std::memcpy(m_acDispense, boxes.pGetDispenseAllot(), sizeof m_acDispense);
  else if (!failed) {
    g_oGeneric.vJournalMsg(0, "CALCDISPENSE FAIL..\n");
    failed = true;
  }
  if (false) {
    g_oGeneric.vJournalMsg(0, "CALCDISPENSE FAIL..\n");
    failed = true;
  }
  if (failed) {
    m_bDispenseFailed = 1;
    vDispenseFault(next);
    return NEXT_MSG;
  }
  g_oGeneric.vJournalMsg(7, "DISPENSE COMMAND TO CASSETTE:\n");
  // Dispenser bin state 4 or 5 stops the dispense.
  const int bins = g_oGeneric.iCheckDispenserBins();
  if (bins == 4 || bins == 5) {
    g_oGeneric.vJournalError(0, "DISPENSE FAILURE, STATUS:\n   ZEPCalcDispense FAIL.iREJStatus[%d], l_iSum[%d], "
                                "l_lMoneyFromCentral[%lld]\n", bins, total, amount);
    m_bDispenseFailed = 1;
    vDispenseFault(next);
    return NEXT_MSG;
  }
  // Notes left from before are retracted first; a failed retract ends the reply but does not set
  // m_bDispenseFailed.
  if (!iRetractNotes("BEFORE DISPENSE")) {
    g_oGeneric.iSetLastSendReady(2);
    vReportCdmFault('2');
    g_oGeneric.vJournalMsg(9, "TRANSACTION RES. RECEIVED\n");
    return NEXT_MSG;
  }
  const bool ocr = bOcrOn();
  if (ocr) {
    const int rc = iSetOcrTransInfo("Dispense");
    if (rc != 0) g_oGeneric.vJournalMsg(0, "BEFORE DISPENSE, SET OCR INFO FAILED[%d]\n", rc);
  }
  // Set here and cleared only after notes are taken or by a fault path.
  g_oGeneric.vSetPowerFailFlag(true);
  // The model's own table is dispensed: the result check reads its counts.
  const bool dispensed = g_pCDM->iDispense(boxes.pGetDispenseAllot());
  std::memcpy(m_acDispense, boxes.pGetDispenseAllot(), sizeof m_acDispense);
  if (!dispensed) {
    const tDevReturn& r = g_pCDM->pGetLastReturn()[0];
    g_oGeneric.vJournalError(0, "CASH DISPENSER | DISPENSE(%d/%d/%s)\n", r.iLogicCode, r.iPhyCode, pszText(r));
    vSendDispenseInfo("DISPENSE", "FAIL", "REPLY_CMD", nullptr, true);
    g_oTrace.vPrint("Function Command - (SUCCESS != l_iReturn).\n");
    m_bDispenseFailed = 1;
    vDispenseFault(next);
    return NEXT_MSG;
  }
  g_oGeneric.vJournalMsg(0, "DISPENSE SUCCESS\n");
  if (ocr) {
    const int rc = g_pCDM->iSaveNoteRecords(1);
    if (rc != 0) g_oGeneric.vJournalMsg(0, "SAVE OCR INFO FAILED[%d]\n", rc);
    g_oGeneric.vSaveOCRImageInfo("withdraw", g_pCDM->m_noteRecords, g_pCDM->m_iNoteRecordCount);
  }
  // OCR names the note list; otherwise only the texts go to the control application.
  vSendDispenseInfo("DISPENSE", "SUCCESS", "REPLY_CMD", ocr ? "CDM_DISPENSE" : nullptr, true);
  g_oGeneric.iRefreshSupplyCounters();
  ODDCMsgDI01::GetInstance()->vSetSupplyCounterFlag(1);
  if (ocr) {
    // The paid notes' serial numbers: the control application, the
    // transaction store, the receipt text and the journal.
    const auto* notes = reinterpret_cast<const _wfs_crm_cash_info_details*>(g_pCDM->m_noteRecords);
    const int count = g_pCDM->m_iNoteRecordCount;
    g_oGeneric.iSendNoteListToApp("CDM_DISPENSE", notes, count);
    CashDepositImp::InsertTransDetailRecord(notes, count);
    CashDepositImp::BuildOcrText(notes, count);
    CashDepositImp::JournalNoteSerialNumbers(notes, count);
  }
  boxes.bCheckCashBoxStatus();
  // Presenting ('C') runs only when this flag is set.
  m_bNotesDispensed = 1;
  g_oTrace.vPrint("Dispense FINISH SUCCESS AND GO TO NEXT COMMAND.\n");
  m_bDispenseFailed = 0;
  return NEXT_CMD;
}

// 1 when there is no dispenser, nothing is held or the retract succeeded; 0 only when a retract
// failed.
int OProcFunction::iRetractNotes(const char* reason) {
  if (!g_pCDM) return 1;
  // Notes in the stacker, the transport or at the position (states 1-3).
  _CDM_STATUS_EX status{};
  g_pCDM->pGetDevStatus(&status);
  const auto held = [](uint16_t state) { return state >= 1 && state <= 3; };
  if (!held(status.fwIntermediateStacker) && !held(status.fwTransport) && status.fwPositionStatus != 1 &&
      status.iNotesInStacker <= 0 && status.iNotesAtMouth <= 0)
    return 1;
  g_oGeneric.vJournalMsg(0, "%s, STAKER NOT EMPTY\n", reason);
  g_oGeneric.vSetLastRetractOperation(1);
  int a = 0, b = 0, c = 0;
  if (!g_pCDM->bRetract(0, &a, &b, &c, nullptr)) {
    const tDevReturn& r = g_pCDM->pGetLastReturn()[0];
    g_oGeneric.vJournalError(0, "CASH DISPENSER | RETRACT(%d/%d/%s)\n", r.iLogicCode, r.iPhyCode, pszText(r));
    return 0;
  }
  return 1;
}

void OProcFunction::vProcMaxRetract() {
  // 1 sets the max-retract flag, 2 (default) sends out-of-service to the host link; other values
  // do nothing.
  const int mode = iCommonInt("CUSTOMIZE", "MaxRetractMode", 2);
  if (mode == 1) {
    g_oGeneric.vSetMaxRetractFlag(1);
  } else if (mode == 2) {
    COPYDATASTRUCT cds{TERM_OUTOFSERVICE, 0, nullptr};
    g_oGeneric.iSendIPCMsg(HOST_LINK_WINDOW, &cds);
  }
}

int OProcFunction::ProcFuncType09() {
  // Without a shutter there is nothing to present: unpaid coins with a positive count are paid in
  // mode 1, else the next command.
  if (!g_pCDM || !g_pCDM->bHasShutter()) {
    Sleep(100);
    g_oTrace.vPrint("No Cash Shutter. ProcFuncType09");
    bool coins = false;
    for (int i = 0; i < m_iCoinTypeCount && i < 8; ++i) coins |= m_tReplyInfo.aiCoins[i] > 0;
    if (g_oConfiguration.m_iCoinDispenser && !m_bCoinsPaid && coins) {
      g_oTrace.vPrint("No Cash Shutter. ProcFuncType09 Begin CoinDispenser.");
      m_bCoinsPaid = 1;
      return iCoinDispense(1) == 1 ? NEXT_MSG : NEXT_CMD;
    }
    return NEXT_CMD;
  }
  // Without notes dispensed in this reply the present is skipped.
  if (!m_bNotesDispensed) return NEXT_CMD;
  if (g_pCDM->pGetDevStatus()[0].iLogicCode < 0) {
    const tDevReturn& r = g_pCDM->pGetDevStatus()[0];
    g_oTrace.vPrint("BEFORE DELIVER, STATUS ERROR!\n");
    g_oGeneric.vJournalError(0, "CASH DISPENSER | PRESENT(%d/%d/%s)\n", r.iLogicCode, r.iPhyCode, pszText(r));
    vReportCdmFault('2');
    g_oGeneric.vJournalMsg(9, "TRANSACTION RES. RECEIVED\n");
    return NEXT_MSG;
  }
  // A failed deliver reports fault '3', retracts the notes and, with OCR, records their serial
  // numbers.
  if (!g_pCDM->bDeliver()) {
    vSendDispenseInfo("PRESENT", "FAIL", "REPLY_CMD");
    g_oGeneric.iSetLastSendReady(2);
    vReportCdmFault('3');
    const bool ocr = bOcrOn();
    if (ocr) {
      const int rc = iSetOcrTransInfo("Retract");
      if (rc != 0) g_oGeneric.vJournalMsg(0, "BEFORE DISPENSE, SET OCR INFO FAILED[%d]\n", rc);
    }
    if (iRetractNotes("DELIVER FAIL RETRACT") && ocr) {
      // The retracted notes' serial numbers.
      const int rc = g_pCDM->iSaveNoteRecords(3);
      if (rc != 0) g_oGeneric.vJournalMsg(0, "RETRACT, SAVE OCR INFO FAILED[%d]\n", rc);
      g_oGeneric.iSendNoteListToApp("CDM_RETRACT", g_pCDM->m_noteRecords, g_pCDM->m_iNoteRecordCount);
      vSendDispenseInfo("RETRACT", "PRESENT_FAIL_RETRACT", "", "CDM_RETRACT");
    }
    g_oGeneric.vJournalMsg(9, "TRANSACTION RES. RECEIVED\n");
    return NEXT_MSG;
  }
  g_oGeneric.vJournalMsg(21, "NOTES PRESENTED%s\n", "");
  g_oGeneric.vJournalMsg(0, "PRESENT SUCCESS.\n");
  vSendDispenseInfo("PRESENT", "SUCCESS", "REPLY_CMD");
  // Timer 5 in seconds; 9999 waits without limit, others poll every 10 ms, so 30 waits 30000 ms.
  const int seconds = g_oConfiguration.iGetTimer(5);
  const ULONGLONG start = GetTickCount64();
  bool taken = false;
  while (!(taken = g_pCDM->bIsMoneyTaken(0))) {
    if (seconds != 9999 && GetTickCount64() - start >= static_cast<ULONGLONG>(seconds) * 1000) break;
    Sleep(10);
  }
  if (!taken) {
    g_oTrace.vPrint("TimeOut happen[%d]\n", seconds);
    vSendDispenseInfo("TAKE_NOTE_TIMEOUT", "");
    // DDC with SupportMDSStatus (default 1) leaves the notes and sets the door, retract and
    // counter flags.
    if (g_oConfiguration.bIsDDC() && iCommonInt("CUSTOMIZE", "SupportMDSStatus", 1)) {
      // The notes are retracted when the transaction request state ends.
      ODDCMsgDI01& di01 = *ODDCMsgDI01::GetInstance();
      di01.vSetCashDoorSolicitedMsg("04", "DR01:23:00:01");
      g_oGeneric.iSendDeviceFaultMsg(HOST_LINK_WINDOW, '@', '2', '1');
      di01.vSetTotalNoteRetractInfoByHopper();
      di01.vSetForgottenNotesFlag(1);
      di01.vSetSupplyCounterFlag(1);
      g_oGeneric.vJournalMsg(9, "TRANSACTION RES. RECEIVED\n");
      return NEXT_MSG;
    }
    g_oTrace.vPrint("TAKE CASH TIMEOUT, RETRACTING...\n");
    const bool ocr = bOcrOn();
    if (ocr) {
      const int rc = iSetOcrTransInfo("Retract");
      if (rc != 0) g_oGeneric.vJournalMsg(0, "BEFORE DISPENSE, SET OCR INFO FAILED[%d]\n", rc);
    }
    // Otherwise the notes are retracted now; the reply ends either way.
    g_oGeneric.vSetLastRetractOperation(1);
    int a = 0, b = 0, c = 0;
    if (g_pCDM->bRetract(0, &a, &b, &c, nullptr)) {
      if (ocr) {
        const int rc = g_pCDM->iSaveNoteRecords(3);
        if (rc != 0) g_oGeneric.vJournalMsg(0, "RETRACT, SAVE OCR INFO FAILED[%d]\n", rc);
      }
      vSendDispenseInfo("TAKE_NOTE_TIMEOUT_RETRACT", "", "", ocr ? "CDM_RETRACT" : nullptr);
      g_oGeneric.vJournalMsg(0, "BILL/S RETRACTED\n");
    } else {
      const tDevReturn& r = g_pCDM->pGetLastReturn()[0];
      g_oGeneric.vJournalError(0, "CASH DISPENSER | RETRACT(%d/%d/%s)\n", r.iLogicCode, r.iPhyCode, pszText(r));
    }
    return NEXT_MSG;
  }
  // Notes taken: the shutter closes, counters are flagged and the power-fail flag is cleared.
  g_pCDM->iCloseShutter();
  ODDCMsgDI01::GetInstance()->vSetSupplyCounterFlag(1);
  g_oGeneric.vJournalMsg(0, "DELIVER MONEY...MONEY TAKEN=======\n");
  vSendDispenseInfo("NOTE_TAKEN", "");
  g_oGeneric.vSetPowerFailFlag(false);
  bool coins = false;
  for (int i = 0; i < m_iCoinTypeCount && i < 8; ++i) coins |= m_tReplyInfo.aiCoins[i] > 0;
  // Coins still owed after notes are paid in mode 0; a result of 1 ends the reply without a ready.
  if (g_oConfiguration.m_iCoinDispenser && !m_bCoinsPaid && coins) {
    m_bCoinsPaid = 1;
    if (iCoinDispense(0) == 1) return NEXT_MSG;
  }
  // The ready goes to the host here and m_bSendReady is cleared.
  vSendReadyToHost();
  m_bSendReady = 0;
  return NEXT_CMD;
}

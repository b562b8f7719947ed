// The DDC follow-up of notes and a card the customer did not take, the cash
// door texts and the retracted-note counters per hopper.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Hardware/CCardReader.h"
#include "Hardware/OCDM.h"
#include "app/AppGlobals.h"
#include "app/DeviceGlobals.h"
#include "aux/OPicPoints.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "cash/OCashBox.h"
#include "cash/ODDCMsgDI01.h"
#include "deposit/CashDepositImp.h"
#include "generic/OGeneric.h"
#include "screen/OScreen.h"
#include "screen/OVoice.h"
#include "states/CStateManager.h"
#include "states/OInService.h"
#include "trans/OProcFunction.h"
#include "trans/OTransTools.h"

// The number of dispenser resets that failed in a row; vResetRecovery raises it and clears it.
volatile int32_t g_iCdmResetFailCount = 0;

namespace {

int iCommon(const char* section, const char* key, int def) {
  return static_cast<int>(GetPrivateProfileIntA(section, key, def, g_oConfiguration.m_szCommonConfigPath));
}

// A nonzero misc parameter 15 adds MDS parts to the cash door texts.
bool bMds() { return OTransTools::iGetMiscParam(15) != 0; }

// A failed retract or reject: one journal line with the first entry's codes
// and the second entry's text.
void vFailureLine(const char* operation, const tDevReturn* ret) {
  // ret must hold at least two entries. The codes come from the first and the text from the
  // second, and a positive type is logged as an error rather than a warning.
  const char* text = ret[1].acDevReturn;
  char line[256];
  if (text[0]) std::snprintf(line, sizeof line, "CASH DISPENSER | %s(%d/%d/%s)\n", operation, ret[0].iLogicCode, ret[0].iType, text);
  else std::snprintf(line, sizeof line, "CASH DISPENSER | %s(%d/%d/)\n", operation, ret[0].iLogicCode, ret[0].iType);
  if (ret[0].iType > 0) g_oGeneric.vJournalError(1, "%s", line);
  else g_oGeneric.vJournalWarning(1, "%s", line);
}

// The fitness file is updated before the host notice is sent.
void vFitnessReport(char device, char state) {
  g_oGeneric.bUpdateDevFitnessToFile(device, state, nullptr, nullptr, 0);
  g_oGeneric.iSendDeviceFaultMsg(HOST_LINK_WINDOW, device, state, '1');
}

}  // namespace

void ODDCMsgDI01::vSetSupplyCounterFlag(int flag) {
  if (g_oConfiguration.bIsDDC()) m_iSupplyCounter = flag;
}

int ODDCMsgDI01::bGetSupplyCounterFlag() const {
  // The flag reads as 0 unless AutoSendSupplyCounter is set, whatever was stored.
  if (!g_oConfiguration.bIsDDC() || iCommon("CUSTOMIZE", "AutoSendSupplyCounter", 0) == 0) return 0;
  return m_iSupplyCounter;
}

void ODDCMsgDI01::vSetCashDoorSolicitedMsg(const char* code, const char* mds) {
  if (!g_oConfiguration.bIsDDC()) return;
  std::string value = code ? code : "";
  if (bMds()) {
    char number[8];
    // The command counter is kept to three digits; for example 1234 gives "234".
    std::snprintf(number, sizeof number, "%03d", OProcFunction::GetInstance().m_iFuncCmdCounter % 1000);
    value += '\x1c';
    value += number;
    value += mds ? mds : "";
  }
  // The stored value is cut to 127 characters.
  value.resize(std::min<size_t>(value.size(), 127));
  WritePrivateProfileStringA("CashDoor", "solicitedstatus", value.c_str(), g_oConfiguration.m_szDevicePath);
}

void ODDCMsgDI01::vSetCashDoorUnsolicitedMsg(const char* code, const char* mds) {
  if (!g_oConfiguration.bIsDDC()) return;
  std::string c = code ? code : "";
  c.resize(std::min<size_t>(c.size(), 127));
  WritePrivateProfileStringA("CashDoor", "unsolicitedstatus", c.c_str(), g_oConfiguration.m_szDevicePath);
  // The MDS gets a "000" prefix and is cut to 55 characters; without MDS enabled the key is
  // cleared.
  std::string m = bMds() ? "000" + std::string(mds ? mds : "") : "";
  m.resize(std::min<size_t>(m.size(), 55));
  WritePrivateProfileStringA("CashDoor", "MDSStatus", m.c_str(), g_oConfiguration.m_szDevicePath);
}

void ODDCMsgDI01::vCashDoorReport(const char* mds) {
  vSetCashDoorUnsolicitedMsg("00", mds);
  g_oGeneric.iSendDeviceFaultMsg(HOST_LINK_WINDOW, '@', '2', '1');
}

void ODDCMsgDI01::vSetTotalNoteRetractInfoByHopper() {
  if (!g_oConfiguration.bIsDDC() || !m_pDevice) return;
  try {
    const char* file = g_oConfiguration.m_szDevicePath;
    const tDispense* request = OCashBox::GetInstance().pGetDispenseAllot();
    for (const tNotesAllot& e : request->aNotes) {
      // Only allotment entries for hoppers '1' to '4' are counted.
      if (e.cHopper < '1' || e.cHopper > '4') continue;
      char key[32];
      std::snprintf(key, sizeof key, "notesretracted_pos%c", e.cHopper);
      char text[56] = {};
      GetPrivateProfileStringA("SupplyCounters", key, "00000", text, sizeof text, file);
      char value[32];
      // The stored count is parsed, the dispensed notes are added, and the sum is written back as
      // five digits; for example "00012" plus 5 gives "00017".
      std::snprintf(value, sizeof value, "%05ld", std::strtol(text, nullptr, 10) + static_cast<long>(e.iDispensed));
      WritePrivateProfileStringA("SupplyCounters", key, value, file);
    }
  } catch (...) {
    g_oTrace.vPrint("ODDCMsgDI01::vSetTotalNoteRetractInfoByHopper Exception...\n");
  }
}

void ODDCMsgDI01::vResetTotalNoteRetractInfoByHopper() {
  if (!g_oConfiguration.bIsDDC()) return;
  try {
    for (int n = 1; n <= 4; ++n) {
      char key[32];
      std::snprintf(key, sizeof key, "notesretracted_pos%d", n);
      WritePrivateProfileStringA("SupplyCounters", key, "00000", g_oConfiguration.m_szDevicePath);
    }
  } catch (...) {
    g_oTrace.vPrint("ODDCMsgDI01::vResetTotalNoteRetractInfoByHopper Exception...\n");
  }
}

void ODDCMsgDI01::vResetRecovery() {
  const int limit = iCommon("CDM", "RecoverCdmTimes", 3);
  // A limit of 0 allows unlimited retries. With limit 3, after three failed resets in a row no
  // reset is tried any more, but the counter keeps rising until a later success clears it.
  if (limit == 0 || g_iCdmResetFailCount < limit) {
    if (g_pCDM->iReset() == 1) g_iCdmResetFailCount = 0;
    else g_iCdmResetFailCount = g_iCdmResetFailCount + 1;
  } else {
    g_iCdmResetFailCount = g_iCdmResetFailCount + 1;
  }
}

void ODDCMsgDI01::vSupplyCounterEnd() {
  g_oGeneric.iRefreshSupplyCounters();
  if (iCommon("CUSTOMIZE", "AutoSendSupplyCounter", 0) == 1)
    WritePrivateProfileStringA("SUPPLYCOUNTERS", "SendSupplyCounterFlag", "1", g_oConfiguration.m_szDevicePath);
}

namespace {

// The serial numbers of the retracted notes: to the control application, the
// image record, the transaction store and the journal; the serial text (at
// most 2,047 characters, whole numbers only).
std::string sSaveRetractedNoteRecords() {
  // Returns empty when OCR is off or extended commands are disabled; nothing is recorded in that
  // case.
  if (iCommon("CUSTOMIZE", "FunctionOCR", 1) == 0 || iCommon("CUSTOMIZE", "DisableSPExtendCmd", 0) != 0) return {};
  std::memset(g_pCDM->m_noteRecords, 0, sizeof g_pCDM->m_noteRecords);
  const int rc = g_pCDM->iSaveNoteRecords(1);
  const auto* notes = reinterpret_cast<const _wfs_crm_cash_info_details*>(g_pCDM->m_noteRecords);
  const int count = g_pCDM->m_iNoteRecordCount;
  std::string serials;
  // On a failed save, the transaction store and the journal below still run with the zeroed
  // records.
  if (rc != 0) {
    g_oGeneric.vJournalMsg(9, "RETRACT, SAVE OCR INFO FAILED[%d]\n", rc);
  } else {
    g_oGeneric.iSendNoteListToApp("CDM_RETRACT", notes, count);
    g_oGeneric.vSaveOCRImageInfo("CDM_RETRACT", notes, count);
    // Room for every serial number the adapter appends (200 of up to 32 characters and a blank).
    std::vector<char> all(200 * (OCDM::kNoteRecordBytes - 359 + 1) + 1, '\0');
    g_pCDM->vGetNoteSerialNumbers(all.data());
    serials = all.data();
    // An overlong text is cut after the last blank at or before index 2046, so it keeps only whole
    // serial numbers; with no blank there it becomes empty.
    if (serials.size() > 2047) {
      const size_t blank = serials.rfind(' ', 2046);
      serials.resize(blank == std::string::npos ? 0 : blank + 1);
    }
  }
  CashDepositImp::InsertTransDetailRecord(notes, count);
  CashDepositImp::JournalNoteSerialNumbers(notes, count);
  return serials;
}

}  // namespace

// The notes of a retract into the journal and the abnormal-transaction log.
void ODDCMsgDI01::vRecordRetractedNotes(int a, int b) {
  char extra[1024] = {};
  g_pCDM->pGetDev()->GetExtraString(extra, sizeof extra);
  g_oTrace.vPrint(" PresentStatusExtra=[%s] \r\n", extra);
  std::vector<tNoteItem> items;
  int ng = 0;
  g_pCDM->iParseNameValueList(items, &ng, extra);
  const std::string serials = sSaveRetractedNoteRecords();
  tCashBox bins[32] = {};
  const int k = g_pCDM->iGetRejectBox(bins);
  // A negative count means the bin read failed; nothing is journaled beyond that line.
  if (k < 0) {
    g_oGeneric.vJournalMsg(9, "RETRACT, GET RETRACT BOX FAILED \n");
    return;
  }
  int after = 0;
  for (int i = 0; i < k && i < 32; ++i) {
    // The first retract unit gives the bin count; a reject unit counts only when it comes before
    // any retract unit in the list.
    if (bins[i].ucType == 2 || bins[i].ucType == 6) after = bins[i].iCount;
    if (bins[i].ucType == 2) break;
  }
  const int before = 0;
  // A nonzero a makes b the total; otherwise the count in the bin is used.
  const int total = a != 0 ? b : after - before;
  std::string notes;
  for (size_t i = 0; i < items.size() && i < 200; ++i) {
    char piece[64];
    std::snprintf(piece, sizeof piece, "  [%.4s %d V%d]:%d", items[i].szCurrency, items[i].iVersion, 0, items[i].usCount);
    // Pieces that would push the text past 1023 characters are dropped.
    if (notes.size() + std::strlen(piece) <= 1023) notes += piece;
  }
  // The unidentified count is added only when the total is positive and at least that count.
  if (total > 0 && total >= ng) {
    char piece[32];
    std::snprintf(piece, sizeof piece, " [UNIDENTIFIED]:%d", ng);
    if (notes.size() + std::strlen(piece) <= 1023) notes += piece;
  }
  static tAbnormalTransRecord record;
  // The static record is cleared on each call, so nothing carries over from the last retract.
  std::memset(&record, 0, sizeof record);
  std::snprintf(record.acCardNo, sizeof record.acCardNo, "%s", g_oGeneric.m_szCardNo);
  record.iKind = 0;
  std::snprintf(record.acCode, sizeof record.acCode, "B");
  std::snprintf(record.acReason, sizeof record.acReason, "TAKE NOTES TIMEOUT, RETRACT");
  record.iTotal = total;
  record.iFirstCount = before;
  record.iSecondCount = after;
  int filled = 0;
  for (size_t i = 0; i < items.size() && filled < 200; ++i, ++filled) {
    tAbnormalUnit& u = record.aUnits[filled];
    u.iValue = items[i].usValue;
    std::memcpy(u.acCurrency, items[i].szCurrency, sizeof u.acCurrency);
    u.iUnitNo = items[i].iVersion;
    u.iCount = items[i].usCount;
  }
  record.iUnitCount = filled;
  if (!serials.empty()) std::snprintf(record.acDetail, sizeof record.acDetail, "%s", serials.c_str());
  const char* head = "\r\n**************************\r\n*******RETRACT*******\r\n**************************\r\n";
  if (notes.empty()) g_oGeneric.vJournalMsg(9, "%sTOTAL:%d??, POS[%d-%d]\n", head, total, before, after);
  else g_oGeneric.vJournalMsg(9, "%sTOTAL:%d??, POS[%d-%d], %s\n", head, total, before, after, notes.c_str());
  g_oTrace.vWriteAbnormalRecord(record);
}

void ODDCMsgDI01::vRetractForgottenNotes() {
  if (!g_oConfiguration.bIsDDC() || !g_pCDM) return;
  try {
    g_oTrace.vPrint("Need to Retract Notes\n");
    g_oGeneric.vSetLastRetractOperation(1);
    int a = 0;
    int b = 0;
    // MaxRetractTime is read once; after that, the stored value is used, lowered to 2 below.
    if (m_iMaxRetractTime < 0) m_iMaxRetractTime = iCommon("CDM", "MaxRetractTime", 0);
    const int limit = m_iMaxRetractTime;
    int& n = g_pCDM->m_iPresentCount;
    bool ok = false;
    // A limit of 0 or less retracts without counting attempts. A limit of 1 counts every retract
    // and reports the maximum each time. A limit of two or more uses a plain retract first, then a
    // retract with a record from the second attempt on, and reports the maximum from the second
    // attempt.
    if (limit <= 0) {
      ok = g_pCDM->bRetract(0, &a, &b, nullptr, nullptr);
    } else {
      g_oGeneric.vJournalMsg(9, "Retract times  %d/%d\n", n + 1, limit);
      if (limit == 1) {
        ok = g_pCDM->bRetract(0, &a, &b, nullptr, nullptr);
        ++n;
        OProcFunction::GetInstance().vProcMaxRetract();
      } else {
        // From the first retract on the limit is two.
        m_iMaxRetractTime = 2;
        if (n == 0) {
          ok = g_pCDM->bRetract(0, &a, &b, nullptr, nullptr);
        } else {
          const _CDM_RETRACT record{4, 1};
          ok = g_pCDM->bRetract(0, &a, &b, nullptr, &record);
        }
        ++n;
        if (n >= 2) OProcFunction::GetInstance().vProcMaxRetract();
      }
    }
    const int logic = g_pCDM->iGetLastLogicCode();
    // These two logic codes mean there was nothing to retract, which the journal records as cash
    // taken at the timeout.
    const bool nothing = logic == CDM_ERR_NO_ITEMS || logic == CDM_ERR_NOTHING_TO_RETRACT;
    if (!ok) {
      vFailureLine("RETRACT", g_pCDM->pGetLastReturn());
      vCashDoorReport(logic == CDM_ERR_INVALID_CASH_UNIT ? "DR01:3A:33:45" : "DR01:3E:35:45");
      vResetRecovery();
    } else if (nothing) {
      g_oGeneric.vJournalMsg(9, "CASH TAKEN IN JUST TIMEOUT. \n");
      vCashDoorReport(logic == CDM_ERR_NO_ITEMS ? "DR01:3F:46:00" : "DR01:3F:30:45");
    } else {
      char mds[24];
      // The retracted count b is reported as two hex digits; for example 15 gives "DR01:3F:46:0F".
      std::snprintf(mds, sizeof mds, "DR01:3F:46:%02X", static_cast<unsigned>(b) & 0xFFu);
      vCashDoorReport(mds);
    }
    // Note records are written for any retract that found notes, including one that failed.
    if (!nothing) vRecordRetractedNotes(a, b);
    vSupplyCounterEnd();
  } catch (...) {
    g_oTrace.vPrint("ODDCMsgDI01::vRetractForgottenNotes Exception...\n");
  }
}

int ODDCMsgDI01::vRetractForgottenCard(int withCash) {
  if (!g_oConfiguration.bIsDDC()) return -1;
  int r = -1;
  try {
    tDevReturn ret[kDevReturnEntries] = {};
    r = g_oGeneric.iCaptureCard(ret, nullptr, 0, 0, 0);
    OInService& service = OInService::GetInstance();
    if (r != 0) {
      service.vSetCustomerSessionFlag(0);
      // Capture result -203 reports state 'D', -201 reports nothing, and any other failure reports
      // 'A'.
      if (r == -203) vFitnessReport('5', 'D');
      else if (r != -201) vFitnessReport('5', 'A');
    } else {
      g_oGeneric.bSetRetainCardRecord(1, g_oGeneric.m_szCardNo);
      const tStateRecord state = CStateManager::GetInstance().GetState(service.iGetCurrentState());
      // A state of type 'J' with a fourth value shows that screen for four seconds before the
      // capture is journaled.
      if (state.type == 'J' && state.value[3] != 0) {
        OScreen::GetInstance().iShowScreen(state.value[3], -1, 0);
        Sleep(4000);
      }
      g_oGeneric.vJournalMsg(10, "CARD CAPTURED: TAKE CARD TIMEOUT.\n\t PAN: %s\n", g_oGeneric.m_szDispCardNo);
      OPicPoints::GetInstance().iShowCameraText(0, "", g_oGeneric.getTxnId(0), -1);
      OPicPoints::GetInstance().iSendPicPoint(4, 0, 0);
      if (g_oConfiguration.m_aiHostOption[2] != 2) OVoice::GetInstance().vPlayPrompt(10);
      vFitnessReport('5', '1');
      if (g_pCardReader && g_oConfiguration.m_iCardReaderType != 0) {
        tDevReturn status[kDevReturnEntries] = {};
        tCardReaderState reader = {};
        // A retain bin in state 3 after the capture sends a second fitness report with 'D'.
        if (g_pCardReader->iReadStatus(status, &reader) == 0 && reader.iRetainBin == 3) {
          Sleep(2000);
          vFitnessReport('5', 'D');
        }
      }
      service.vSetCustomerSessionFlag(0);
    }
    OProcFunction& proc = OProcFunction::GetInstance();
    // Notes are rejected only when withCash is set and the notes were dispensed; in either reject
    // outcome the dispensed flag is then cleared and the cash box reinitialized.
    if (withCash && proc.m_bNotesDispensed != 0 && g_pCDM) {
      int j = 0;
      if (!g_pCDM->bReject(&j)) {
        g_pCDM->pGetDevStatus(nullptr);
        vFailureLine("REJECT", g_pCDM->pGetLastReturn());
        vResetRecovery();
        g_oGeneric.vJournalMsg(9, "CARD NOT TAKEN\n\tCASH REJECTED. \n");
        g_oTrace.vPrint("CARD NOT TAKEN\n\tCASH REJECTED. \n");
      } else {
        g_oGeneric.vJournalMsg(9, "CARD NOT TAKEN\n\tCASH REJECTED.. \n");
        g_oTrace.vPrint("CARD NOT TAKEN\n\tCASH REJECTED.. \n");
        char mds[24];
        // The rejected count j is reported the same way as a retract count, for example 15 as
        // ":0F".
        std::snprintf(mds, sizeof mds, "DR01:3F:46:%02X", static_cast<unsigned>(j) & 0xFFu);
        vCashDoorReport(mds);
      }
      proc.m_bNotesDispensed = 0;
      g_oGeneric.bUpdateDevFitnessToFile('?', '6', const_cast<char*>("0004"), nullptr, 0);
      OCashBox::GetInstance().iInitCashBox(0);
      g_oGeneric.iRefreshSupplyCounters();
    }
    vSupplyCounterEnd();
  } catch (...) {
    g_oTrace.vPrint("ODDCMsgDI01::vRetractForgottenCard Exception...\n");
  }
  // Returns the capture result; -1 also means capture never returned, as when not on DDC or when
  // an exception came before it.
  return r;
}

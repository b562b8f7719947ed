// The hub's cash dispenser duties: the reject and retract bin check, the
// device summary and closing the shutter after a dispense.
#include "base/NotAvailable.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Hardware/CCardReader.h"
#include "app/DeviceGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "cash/CLogicalCassetteMgr.h"
#include "cash/OCashBox.h"
#include "generic/OGeneric.h"

namespace {

// An error class of 1 or more is journaled as an error and anything lower as a warning. The logic
// code comes from ret[0] and the text from ret[1].
void vJournalDispenserLine(OGeneric& hub, const tDevReturn* ret, int errorClass) {
  const char* text = ret[1].acDevReturn;
  if (errorClass >= 1) {
    if (*text) hub.vJournalError(1, "CASH DISPENSER | (%d/%d/%s)\n", ret[0].iLogicCode, errorClass, text);
    else hub.vJournalError(1, "CASH DISPENSER | (%d/%d/)\n", ret[0].iLogicCode, errorClass);
  } else {
    if (*text) hub.vJournalWarning(1, "CASH DISPENSER | (%d/%d/%s)\n", ret[0].iLogicCode, errorClass, text);
    else hub.vJournalWarning(1, "CASH DISPENSER | (%d/%d/)\n", ret[0].iLogicCode, errorClass);
  }
}

}  // namespace

// Returns 1 when there is no dispenser or no bin is full, 4 for a full retract bin, and 4 or 5 for
// a full reject bin. The retract bin is checked first, so when both are full the result is 4.
int OGeneric::iCheckDispenserBins() {
  if (!g_pCDM || !g_oConfiguration.m_iCashDispenser) return 1;
  tCashBox bins[32] = {};
  const int n = g_pCDM->iGetRejectBox(bins);
  int retractCount = 0;
  int rejectCount = 0;
  bool retractFull = false;
  bool rejectFull = false;
  // The last unit of each type sets that bin's count, while a status of '7' on any unit of the
  // type marks it full.
  for (int i = 0; i < n && i < 32; ++i) {
    // Unit type 2 is the retract bin, 6 the reject bin.
    if (bins[i].ucType == 2) {
      retractCount = bins[i].iCount;
      retractFull = retractFull || bins[i].cStatus == '7';
    } else if (bins[i].ucType == 6) {
      rejectCount = bins[i].iCount;
      rejectFull = rejectFull || bins[i].cStatus == '7';
    }
  }
  const int retractLimit = g_pCDM->m_iMaxRetractNum;
  const int rejectLimit = g_pCDM->m_iMaxRejectNum;
  // A limit of -1 turns off the count test, but a status of '7' still counts as full.
  if ((retractLimit != -1 && retractCount >= retractLimit) || retractFull) {
    const int fullError = GetPrivateProfileIntA("CDM", "RejectFullError", 0, g_oConfiguration.m_szCommonConfigPath);
    const tDevReturn* ret = g_pCDM->pGetLastReturn();
    // A device return type of 0 is replaced by the RejectFullError value from the configuration.
    const int errorClass = ret[0].iType == 0 ? fullError : ret[0].iType;
    vJournalDispenserLine(*this, ret, errorClass);
    vJournalMsg(9, "RETRACT BIN OVERFILL\n");
    g_oTrace.vPrint("RETRACT BIN OVERFILL\n");
    // m_iBinFull is set on both full paths and cleared only when neither bin is full.
    g_pCDM->m_iBinFull = 1;
    return 4;
  }
  if ((rejectLimit != -1 && rejectCount >= rejectLimit) || rejectFull) {
    const tDevReturn* ret = g_pCDM->pGetLastReturn();
    vJournalDispenserLine(*this, ret, ret[0].iType);
    vJournalMsg(9, "REJECT BIN OVERFILL\n");
    g_oTrace.vPrint("REJECT BIN OVERFILL\n");
    g_pCDM->m_iBinFull = 1;
    return g_oConfiguration.bIsDDC() ? 5 : 4;
  }
  g_pCDM->m_iBinFull = 0;
  return 1;
}

int OGeneric::vGetDeviceSummaryText(char* text) {
  // Lines are appended to the caller's text and copied back, so the buffer must hold the old text
  // plus up to one line per cash box and the card line. The return value counts only the lines
  // added.
  if (!text) return 0;
  int lines = 0;
  std::string out = text;
  char line[128];
  if (g_oConfiguration.m_iCashDispenser && g_pCDM) {
    if (g_pCDM->iGetLastLogicCode() != 0) {
      std::snprintf(line, sizeof line, "CashDispenser ERR:%d\n", g_pCDM->iGetLastLogicCode());
      out += line;
      ++lines;
    } else {
      tCashBoxInfo boxes[OCashBox::kMaxCashBoxes];
      OCashBox::GetInstance().vGetAllCashBox(boxes);
      for (const tCashBoxInfo& box : boxes) {
        if (box.iValue <= 0 || !box.szId[0]) continue;
        // The letter is 0x40 plus the note type, so type 1 is 'A'. Only status '1' (Low) and '2'
        // (Empty) add a line.
        const char letter = static_cast<char>(0x40 + box.iNoteType);
        if (box.cStatus == '1') std::snprintf(line, sizeof line, " Cas(%c) Low\n", letter);
        else if (box.cStatus == '2') std::snprintf(line, sizeof line, " Cas(%c) Empty\n", letter);
        else continue;
        out += line;
        ++lines;
      }
    }
  }
  if (g_oConfiguration.m_iCardReaderType && g_pCardReader) {
    tDevReturn ret[kDevReturnEntries] = {};
    g_pCardReader->iGetStatus(ret);
    if (ret[0].iLogicCode != 0) {
      // strnlen keeps a description that fills its array without a terminator inside the array.
      out += "CARDDEV ERR:" + std::string(ret[0].acDescription, strnlen(ret[0].acDescription, sizeof ret[0].acDescription)) + "\n";
      ++lines;
    }
  }
  std::strcpy(text, out.c_str());
  return lines;
}

void OGeneric::vSetCashInStatus() {
  try {
    // NoteDefinitions.ini sits beside the device file: "C:\dev\Device.ini" gives
    // "C:\dev\NoteDefinitions.ini". With no separator, npos+1 is 0 and the bare name is used.
    const std::string notes = std::string(g_oConfiguration.m_szDevicePath).substr(
                                  0, std::string(g_oConfiguration.m_szDevicePath).find_last_of("\\/") + 1) +
                              "NoteDefinitions.ini";
    const char* file = notes.c_str();
    const char* device = g_oConfiguration.m_szDevicePath;
    OCashBox& cash = OCashBox::GetInstance();
    tCashBox units[OCashBox::kMaxCashBoxes] = {};
    int n = 0;
    cash.bGetCDMBoxInfo(units, &n, 0);
    int count = 0;
    std::string noteIds, types, statuses;
    for (int u = 0; u < n; ++u) {
      for (int k = 0; k < cash.iGetMoneyBoxCount() && k < static_cast<int>(g_oConfiguration.m_vecMoneyBox.size()); ++k) {
        const tMoneyBoxInfo* box = cash.pGetMoneyBox(k);
        // A dispenser unit matches a money box by the first 6 characters of its id, and only boxes
        // marked used count. The drum number is the box's 1-based index.
        if (!box || !box->szUnitId[0] || strncmp(box->szUnitId, units[u].szId, 6) != 0) continue;
        if (!g_oConfiguration.m_vecMoneyBox[static_cast<size_t>(k)].cUsed) continue;
        const int number = k + 1;
        ++count;
        char section[24];
        char id[64] = {};
        std::snprintf(section, sizeof section, "CashBox%02d", number);
        GetPrivateProfileStringA(section, "NoteID", "", id, sizeof id, file);
        noteIds += id;
        // HLX writes the number itself; other setups write a letter, upper case when the unit
        // holds more than 10 notes. For example, box 2 with 5 notes gives 'b'.
        if (g_oConfiguration.bIsHLX()) types += std::to_string(number);
        else types += static_cast<char>((units[u].iCount > 10 ? 'A' : 'a') + number - 1);
        statuses += cDrumSupplyStatus(units[u].cStatus);
      }
    }
    char head[16];
    // Counts are written as two digits modulo 100, so 105 entries would read "05".
    std::snprintf(head, sizeof head, "%02d", count % 100);
    WritePrivateProfileStringA("CASHINSTATUS", "NoteIDOfDrums", (head + noteIds).c_str(), device);
    WritePrivateProfileStringA("CASHINSTATUS", "TypeOfDrums", types.c_str(), device);
    WritePrivateProfileStringA("CASHINSTATUS", "SupplyStatusOfDrums", statuses.c_str(), device);
    std::string list;
    int entries = 0;
    // Each of Note_001 to Note_050 that has a NoteID adds three characters: the id modulo 100 and
    // the first UseFor character. NoteID 105 with UseFor "D" gives "05D", and repeats are skipped.
    for (int i = 1; i <= 50; ++i) {
      char section[16];
      char id[16] = {};
      char use[4] = {};
      std::snprintf(section, sizeof section, "Note_%03d", i);
      GetPrivateProfileStringA(section, "NoteID", "NULL", id, sizeof id, file);
      if (std::strcmp(id, "NULL") == 0) continue;
      GetPrivateProfileStringA(section, "UseFor", "", use, sizeof use, file);
      char item[16];
      std::snprintf(item, sizeof item, "%02d%c", atoi(id) % 100, use[0]);
      bool known = false;
      for (size_t p = 0; p + 3 <= list.size(); p += 3) known = known || list.compare(p, 3, item) == 0;
      if (known) continue;
      list += item;
      ++entries;
    }
    std::snprintf(head, sizeof head, "%02d", entries % 100);
    WritePrivateProfileStringA("CASHINSTATUS", "NumOfNoteIDS", (head + list).c_str(), device);
    // The cash retract status stays "0" unless cash-in is configured and a retract box is found.
    std::string retractStatus = "0";
    std::string cashInStatus;
    int cashInCount = 0;
    if (g_oConfiguration.m_iCashIn) {
      tCashBox retract = {};
      int found = -1;
      // found must be above 0 as well as the call succeeding before the box status is used.
      if (cash.bGetCIMRetractBoxInfo(&retract, &found) && found > 0)
        retractStatus = std::string(1, cRetractSupplyStatus(retract.cStatus));
      tCashBox cashIn[OCashBox::kMaxCashBoxes] = {};
      if (cash.bGetCIMBoxInfo(cashIn, &cashInCount)) {
        for (int i = 0; i < cashInCount && i < OCashBox::kMaxCashBoxes; ++i)
          cashInStatus += cRetractSupplyStatus(cashIn[i].cStatus);
      } else {
        cashInCount = 0;
      }
    }
    std::snprintf(head, sizeof head, "%02d", cashInCount % 100);
    WritePrivateProfileStringA("CASHINSTATUS", "SupplyStatusOfCashRetract", retractStatus.c_str(), device);
    WritePrivateProfileStringA("CASHINSTATUS", "SupplyStatusOfCashInBox", (head + cashInStatus).c_str(), device);
    // The coin keys are written with fixed values on every call.
    WritePrivateProfileStringA("CASHINSTATUS", "SupplyStatusOfCoinRetract", "0", device);
    WritePrivateProfileStringA("CASHINSTATUS", "SupplyStatusOfCoinInBox", "00", device);
  } catch (...) {
    g_oTrace.vPrintError("EXCEPTION WHILE vSetCashInStatus().\n");
  }
}

namespace {

// The dispenser's shutter position bits: the number after "=" on the line of
// its extra status text that holds "PositionStatus"; false when there is none.
bool bReadPositionStatus(int* bits) {
  // For example, an extra text with the line "PositionStatus = 33" gives 33: blanks and tabs after
  // '=' are skipped and strtol reads base 10. No digits after '=' give false.
  char extra[1024] = {};
  g_pCDM->pGetDev()->GetExtraString(extra, sizeof extra);
  const std::string text = extra;
  const size_t key = text.find("PositionStatus");
  if (key == std::string::npos) return false;
  const size_t lineEnd = text.find_first_of("\r\n", key);
  const std::string line = text.substr(key, lineEnd == std::string::npos ? std::string::npos : lineEnd - key);
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  const char* value = line.c_str() + eq + 1;
  while (*value == ' ' || *value == '\t') ++value;
  char* end = nullptr;
  const long number = strtol(value, &end, 10);
  if (end == value) return false;
  *bits = static_cast<int>(number);
  return true;
}

}  // namespace

int OGeneric::iCloseShutterWithRetry(int checkPosition) {
  if (!g_oConfiguration.m_iCashDispenser || !g_pCDM) return 1;
  const char* ini = g_oConfiguration.m_szCommonConfigPath;
  // A CloseShutterReturnError of 0 means a single close with no retry loop. The timeout defaults
  // to 60000 ms, the blind-retry pause to 3000 ms and the retry count to 3.
  const int jamCode = GetPrivateProfileIntA("CDM", "CloseShutterReturnError", 0, ini);
  const ULONGLONG timeoutMs = GetPrivateProfileIntA("CDM", "CloseShutterTimeOut", 60000, ini);
  const int sleepMs = GetPrivateProfileIntA("CDM", "BlindCloseShuetterSleepTime", 3000, ini);
  const int blindRetries = GetPrivateProfileIntA("CDM", "BlindRetryCount", 3, ini);
  const auto close = [] { return g_pCDM->iCloseShutter(); };
  int position = 0;
  // With checkPosition set and no position line, the method returns 1 without closing.
  if (checkPosition && !bReadPositionStatus(&position)) return 1;
  if (jamCode == 0) return close();
  if (!bReadPositionStatus(&position)) return close();
  int retries = 0;
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    // The timeout is measured from the loop start and ends in one last close whatever the
    // position.
    if (GetTickCount64() - start >= timeoutMs) return close();
    if (!bReadPositionStatus(&position)) return close();
    // Notes still at the position: wait for the customer.
    if (position & 0x20) {
      Sleep(1000);
      continue;
    }
    // When bIsMoneyTaken(15) says the money is not taken, the position is read again. Notes still
    // present go back to waiting.
    if (!g_pCDM->bIsMoneyTaken(15)) {
      if (!bReadPositionStatus(&position)) return close();
      if (position & 0x20) {
        Sleep(1000);
        continue;
      }
    }
    const int rc = close();
    // The loop continues only while the last logic code equals the configured jam code. With 3
    // retries that all take the blind path, the fifth close returns its result.
    if (g_pCDM->iGetLastLogicCode() != jamCode || retries > blindRetries) return rc;
    if (!bReadPositionStatus(&position)) return close();
    // Open and blocked: a blind retry after its own pause.
    if ((position & 0x01) && (position & (0x10 | 0x40))) {
      ++retries;
      Sleep(static_cast<DWORD>(sleepMs));
    } else {
      Sleep(1000);
    }
  }
}

bool OGeneric::bIsCashInUnavailable() {
  // With cash-in configured, there is no device or the box query fails, or every unit has status
  // '4' (none also counts), the result is true. Any unit with another status gives false.
  if (!g_oConfiguration.m_iCashIn) return false;
  if (!g_pCIM) return true;
  tCashBox units[OCashBox::kMaxCashBoxes] = {};
  int count = 0;
  if (!OCashBox::GetInstance().bGetCIMBoxInfo(units, &count)) return true;
  for (int i = 0; i < count && i < OCashBox::kMaxCashBoxes; ++i)
    if (units[i].cStatus != '4') return false;
  return true;
}

void OGeneric::vSetBnaCassetteCounts() {
  std::string text;
  tCashBox units[OCashBox::kMaxCashBoxes] = {};
  int count = 0;
  // The text is a two-digit unit count followed by five digits per unit: 2 units holding 150 and 7
  // give "020015000007". Without cash-in data the key is written empty.
  if (g_oConfiguration.m_iCashIn && g_pCIM && OCashBox::GetInstance().bGetCIMBoxInfo(units, &count) && count > 0) {
    if (count > OCashBox::kMaxCashBoxes) count = OCashBox::kMaxCashBoxes;
    char field[16];
    std::snprintf(field, sizeof field, "%02d", count % 100);
    text = field;
    for (int i = 0; i < count; ++i) {
      std::snprintf(field, sizeof field, "%05d", units[i].iCount % 100000);
      text += field;
    }
  }
  WritePrivateProfileStringA("SupplyCounters", "BNACassetteCounts", text.c_str(), g_oConfiguration.m_szDevicePath);
}

int OGeneric::iSendDeviceStatusToApp(int, int, int, const tDevReturn*, int*, int*, int*) {
  return iNotAvailable("OGeneric::iSendDeviceStatusToApp", 1);
}

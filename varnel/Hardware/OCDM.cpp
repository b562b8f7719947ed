/*
 * Wraps the cash dispenser device m_oCdm for the rest of the terminal. Most operations return a
 * neutral answer when the configuration has no dispenser. Outside maintenance they may be skipped
 * by the cash-transaction gate or the retract-limit flag; otherwise they call the device and trace
 * failures from m_ret. Dispense, reset, cassette and bin reads and retract first wait for a
 * background PrepareDispense started by vStartPrepareDispense. vHandleCashUnitEvent turns device
 * events into DDC flags, journal lines, cassette statuses and per-hopper failure counts, which
 * bMarkCashBoxStatus later uses to mark boxes.
 */
#include "Hardware/OCDM.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Dscreen/IDScreen.h"
#include "app/AppGlobals.h"
#include "app/DeviceGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "cash/CLogicalCassetteMgr.h"
#include "cash/ODDCMsgCN01.h"
#include "cash/ODDCMsgDI01.h"
#include "cash/ODispenseMgr.h"
#include "cash/OCashBox.h"
#include "generic/OGeneric.h"
#include "ipc/CIPCService.h"

// Safe door state from events 301 and 302: 2 after opened, 1 after closed, 0 before either has
// arrived.
int g_iSafeDoorState = 0;

namespace {

// An integer key of the common configuration file whose path the configuration holds; def is
// returned when the key is absent.
int iCommon(const char* section, const char* key, int def) {
  return GetPrivateProfileIntA(section, key, def, g_oConfiguration.m_szCommonConfigPath);
}

bool bMaintenance() { return g_iTerminalMode == MODE_MAINTENANCE; }

// Splits at every comma and keeps empty fields: "a,,b" gives three parts, "" gives one empty part,
// and null is treated as "".
std::vector<std::string> vSplit(const char* text) {
  std::vector<std::string> parts;
  std::string s = text ? text : "";
  size_t start = 0;
  while (true) {
    const size_t comma = s.find(',', start);
    parts.push_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

// Statuses 0 to 9 map to fixed names. Any other status is written in decimal into buffer, so the
// returned pointer may point into the caller's buffer.
const char* GetCashUnitStatusName(int status, char* buffer, size_t size) {
  static const char* kNames[10] = {"OK", "FULL", "HIGH", "LOW", "EMPTY", "INOP", "MISSING", "NOVAL", "NOREF", "MANIP"};
  if (status >= 0 && status <= 9) return kNames[status];
  std::snprintf(buffer, size, "%d", status);
  return buffer;
}

// An id of at most 6 characters that stops at the first NUL, so a 6-character id with no
// terminator is still bounded.
std::string sId(const char* id) { return std::string(id, strnlen(id, 6)); }

}  // namespace

OCDM::OCDM() {
  std::memset(m_boxMap, 0, sizeof m_boxMap);
  std::memset(m_ret, 0, sizeof m_ret);
  // No failure limit until the settings are read (0 in the settings means none).
  m_uMaxFailureRetryTimes = 0xFFFFFFFFu;
  // Manual-reset and initially unsignalled. CUERROR event 308 sets it on DDC; iDispense resets it,
  // and so does vGetFeedFailureCasType after a successful wait.
  m_hCuErrorEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

OCDM::~OCDM() {
  // The prepare thread captures this, so it is joined before the members it uses go away.
  if (m_hPrepareThread.joinable()) m_hPrepareThread.join();
  if (m_hCuErrorEvent) CloseHandle(m_hCuErrorEvent);
}

void OCDM::vTraceFailure(const char* label, int rc, const tDevReturn* ret) const {
  g_oTrace.vPrint("%s RETURN:[%d] , LogicCode:[%d], DESC:[%s]\n", label, rc, ret[0].iLogicCode, ret[0].acDescription);
}

// The text of ret[1] is added as detail when non-empty. A positive ret[0].iType journals the line
// as an error; zero or negative journals it as a warning.
void OCDM::vJournalDeviceLine(const char* operation, const tDevReturn* ret) const {
  const char* text = ret[1].acDevReturn;
  char line[320];
  if (*text)
    std::snprintf(line, sizeof line, "CASH DISPENSER | %s(%d/%d/%s)\n", operation, ret[0].iLogicCode, ret[0].iType, text);
  else
    std::snprintf(line, sizeof line, "CASH DISPENSER | %s(%d/%d/)\n", operation, ret[0].iLogicCode, ret[0].iType);
  if (ret[0].iType > 0) g_oGeneric.vJournalError(1, "%s", line);
  else g_oGeneric.vJournalWarning(1, "%s", line);
}

// True tells the caller to skip its operation. In maintenance mode the block flag is cleared
// instead and the operation goes ahead.
bool OCDM::bBlockedByCashGate(const char* text) const {
  if (!g_oConfiguration.GetBlockTxnFlag()) return false;
  if (bMaintenance()) {
    g_oConfiguration.SetBlockTxnFlag(0);
    return false;
  }
  g_oGeneric.vJournalMsg(1, "CASH TRANSACTION DISABLED,%s skipped\n", text);
  g_oTrace.vPrint("CASH TRANSACTION DISABLED,%s skipped\n", text);
  return true;
}

// When keepFlag is true (as iReset passes), maintenance leaves the retract-limit flag set. A
// non-null trace replaces the default trace line.
bool OCDM::bBlockedByRetractLimit(const char* text, const char* trace, bool keepFlag) const {
  if (!g_oGeneric.m_cMaxRetractFlag) return false;
  if (bMaintenance()) {
    if (!keepFlag) g_oGeneric.vSetMaxRetractFlag(0);
    return false;
  }
  g_oGeneric.vJournalMsg(1, "Dispenser retract upto limit times,%s skipped\n", text);
  if (trace) g_oTrace.vPrint("%s", trace);
  else g_oTrace.vPrint("Dispenser retract upto limit times,%s skipped\n", text);
  return true;
}

// Waits at most 4 s for the latest PrepareDispense thread to set done. Returns at once when
// preparing is off or none was started. The done state is shared with that thread through a
// shared_ptr.
void OCDM::vWaitPrepare() {
  if (!m_bNeedPrepareDispense || !m_pPrepareDone) return;
  PrepareDone& state = *m_pPrepareDone;
  std::unique_lock<std::mutex> lock(state.lock);
  state.cv.wait_for(lock, std::chrono::milliseconds(4000), [&state] { return state.done; });
}

void OCDM::vReadSettings() {
  // Reject and retract limits default to 150 and 200; bRecoverRetractFault reads these keys again
  // instead of using the members.
  m_iMaxRejectNum = iCommon("CDM", "MaxRejectNum", 150);
  m_iMaxRetractNum = iCommon("CDM", "MaxRetractNum", 200);
  m_bNeedPrepareDispense = iCommon("CDM", "NeedPrepareDispense", 0);
  m_iTakeNoteMoreTime = iCommon("CDM", "TakeNoteMoreTime", 0);
  const int retries = iCommon("CDM", "MaxFailureRetryTimes", 0);
  m_uMaxFailureRetryTimes = retries == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(retries);
  m_bResetForInopCassette = iCommon("CDM", "ResetFor_INOP_Cassette", 0);
}

// Replaces m_cassettes only when the read succeeds. It copies at most 32 records and zeroes the
// rest; a failed read leaves the old table in place.
void OCDM::vReadCassetteTable(int a) {
  tDevReturn local[kDevReturnEntries] = {};
  unsigned count = 32;
  tCashBox table[32] = {};
  if (m_oCdm.iGetCassette(table, count, local, a, 1) == 0) {
    std::memset(m_cassettes, 0, sizeof m_cassettes);
    std::memcpy(m_cassettes, table, sizeof(tCashBox) * (count < 32 ? count : 32));
  }
}

// Returns 1 on success, when skipped, and when there is no dispenser; returns 0 on a device
// failure or an exception. After a successful init the shutter capability is cached and passed to
// the dispense manager as its check bypass.
int OCDM::iInit() {
  if (!g_oConfiguration.m_iCashDispenser) return 1;
  try {
    vReadSettings();
    if (bBlockedByCashGate("CMD Initialize")) return 1;
    if (bBlockedByRetractLimit("CDM Initialize", nullptr, false)) return 1;
    m_bDispenserBlocked = 0;
    const int rc = m_oCdm.iInit(m_ret);
    if (rc != 0) {
      vTraceFailure("iInit", rc, m_ret);
      return 0;
    }
    vReadCassetteTable(0);
    m_bHasShutterStacker = bHasShutter() ? 1 : 0;
    g_oDispenseMgr.vSetCheckBypass(m_bHasShutterStacker);
    return 1;
  } catch (...) {
    g_oTrace.vPrintError("OCDM::iInit Exception...\n");
    return 0;
  }
}

bool OCDM::bClose() {
  if (!g_oConfiguration.m_iCashDispenser) return true;
  m_ret[0].acDescription[0] = 0;
  const int rc = m_oCdm.iClose(m_ret);
  if (rc != 0) {
    vTraceFailure("iClose", rc, m_ret);
    return false;
  }
  return true;
}

int OCDM::iReset() {
  if (!g_oConfiguration.m_iCashDispenser) return 1;
  try {
    // Unlike iInit, the retract limit is checked first, and its flag stays set in maintenance
    // (keepFlag true).
    if (bBlockedByRetractLimit("CDM Reset", nullptr, true)) return 1;
    if (bBlockedByCashGate("CMD Reset")) return 1;
    vWaitPrepare();
    const int rc = m_oCdm.iReset(m_ret);
    if (rc != 0) {
      vTraceFailure("iReset", rc, m_ret);
      return 0;
    }
    vReadCassetteTable(0);
    return 1;
  } catch (...) {
    g_oTrace.vPrintError("OCDM::iReset Exception...\n");
    return 0;
  }
}

bool OCDM::bOpenCassette(tCashBox* unit, int a, int b, int mode) {
  if (!g_oConfiguration.m_iCashDispenser) return true;
  if (bBlockedByCashGate("NewOpenCassette")) return true;
  if (g_oGeneric.m_cMaxRetractFlag) {
    g_oGeneric.vJournalMsg(1, "Dispenser retract upto limit times,NewOpenCassette skipped\n");
    g_oTrace.vPrint("Dispenser retract upto limit times\n");
    return true;
  }
  // Mode 1 writes the unit through SetCashUnitInfo with a 180000 ms time-out; any other mode opens
  // it with iOpenCassette.
  const int rc = mode == 1 ? m_oCdm.SetCashUnitInfo(m_ret, unit, a, 180000, 1, nullptr)
                           : m_oCdm.iOpenCassette(unit, a, b, m_ret);
  if (rc != 0) {
    vTraceFailure(mode == 1 ? "SetCashUnitInfo" : "NewOpenCassette", rc, m_ret);
    return false;
  }
  return true;
}

bool OCDM::bCloseCassette(char cassette, int skip) {
  if (!g_oConfiguration.m_iCashDispenser) return true;
  if (bBlockedByCashGate("CloseCassette")) return true;
  if (bBlockedByRetractLimit("CloseCassette", "Dispenser retract upto limit times\n", false)) return true;
  // With skip 1 the call returns success after the gates without touching the device.
  if (skip == 1) return true;
  const int rc = m_oCdm.iCloseCassette(cassette, m_ret);
  // An already closed cassette counts as success.
  if (rc != 0 && rc != CDM_ERR_CASSETTE_CLOSED) {
    vTraceFailure("CloseCassette", rc, m_ret);
    return false;
  }
  return true;
}

bool OCDM::bGetCassetteAvailable(tCashBox* unit, int* out, int flag) {
  if (!g_oConfiguration.m_iCashDispenser) return true;
  // Zero in flag fails the call before the device is asked.
  if (!unit || !out || !flag) return false;
  const int rc = m_oCdm.iGetCassetteAvailable(unit, out, m_ret);
  if (rc != 0) {
    vTraceFailure("GetCassetteAvailable", rc, m_ret);
    return false;
  }
  return true;
}

// Returns true with *count 0 when there is no dispenser. *count is in-out: the caller's capacity
// goes in, capped at 32, and n comes back after the read. For example, 40 reads into 32 records.
bool OCDM::iGetCassette(tCashBox* table, unsigned* count) {
  if (!g_oConfiguration.m_iCashDispenser) {
    if (count) *count = 0;
    return true;
  }
  vWaitPrepare();
  if (!table || !count) return false;
  // The read is bounded by the table the caller holds (at most 32 records).
  unsigned n = *count > 32 ? 32 : *count;
  std::memset(table, 0, sizeof(tCashBox) * n);
  tDevReturn local[kDevReturnEntries] = {};
  const int rc = m_oCdm.iGetCassette(table, n, local, 1, 1);
  *count = n;
  if (rc != 0) {
    vTraceFailure("GetCassette", rc, local);
    // The failing result is copied into m_ret so later status readers see it.
    std::memcpy(m_ret, local, sizeof m_ret);
    return false;
  }
  return true;
}

// Builds buffer 8930 with one 61-character record for each note entry that has notes requested, up
// to 8 entries.
void OCDM::vWriteDispenseInfoBuffer(const tDispense* request) const {
  if (!request) return;
  tCashBoxInfo boxes[OCashBox::kMaxCashBoxes];
  OCashBox::GetInstance().vGetAllCashBox(boxes);
  // Total amount requested. Each entry adds its notes times the denomination of note type t for
  // every type from 1 up to the cassette count (at most 8) whose box id matches. For example, 3
  // notes with a denomination of 50 add 150.
  long long total = 0;
  for (int t = 1; t <= OCashBox::GetInstance().iGetCassetteCount() && t <= 8; ++t) {
    for (int i = 0; i < 32; ++i) {
      const tNotesAllot& n = request->aNotes[i];
      if (n.iRequested <= 0) continue;
      for (const tCashBoxInfo& box : boxes) {
        if (box.iNoteType == t && bSameId(box.szId, n.szId)) {
          total += static_cast<long long>(n.iRequested) * g_oConfiguration.m_aDenomination[t - 1].iDenomination;
          break;
        }
      }
    }
  }
  std::string record;
  int entries = 0;
  for (int i = 0; i < 32 && entries < 8; ++i) {
    const tNotesAllot& n = request->aNotes[i];
    if (n.iRequested <= 0) continue;
    ++entries;
    const tCashBoxInfo* match = nullptr;
    for (const tCashBoxInfo& box : boxes) {
      if (box.szId[0] && bSameId(box.szId, n.szId)) {
        match = &box;
        break;
      }
    }
    char entry[96];
    char id[6] = {};
    std::memcpy(id, n.szId, 5);
    // Fields are: id (5); requested, dispensed and rejected (4 digits each, mod 10000, so 12345
    // gives 2345); currency (3); box value (20); total (20); and the hopper character or a space.
    // That makes 5+12+3+40+1 = 61 bytes, which is exactly what is appended.
    std::snprintf(entry, sizeof entry, "%-5.5s%04d%04d%04d%-3.3s%020d%020lld%c", id, n.iRequested % 10000,
                  n.iDispensed % 10000, n.iRejected % 10000, match ? match->szCurrency : "   ",
                  match ? match->iValue : 0, total, n.cHopper ? n.cHopper : ' ');
    record.append(entry, 61);
  }
  OBufferMgr::GetInstance().vSetBuffer(8930, record.data(), static_cast<int>(record.size()));
}

bool OCDM::iDispense(tDispense* request) {
  std::memset(&m_lastFailedUnit, 0, sizeof m_lastFailedUnit);
  m_iLastCuStatus = -1;
  if (!g_oConfiguration.m_iCashDispenser) {
    // No dispenser: nothing was paid, so the dispense is not reported as done.
    g_oTrace.vPrint("DISPENSE WITHOUT A CASH DISPENSER\n");
    return false;
  }
  if (!request) return false;
  try {
    // Set here and cleared by vStartPrepareDispense.
    m_bPrepareFlag = 1;
    vWaitPrepare();
    g_oDispenseMgr.vSaveDispenseTable(request, 0);
    // Clears any earlier CUERROR signal, so the later wait in vGetFeedFailureCasType sees only one
    // raised after this point.
    if (m_hCuErrorEvent) ResetEvent(m_hCuErrorEvent);
    char last[64] = {};
    std::snprintf(last, sizeof last, "%s", g_oGeneric.m_szLastDispense);
    g_oTrace.vPrint("NO SHUTTER/STACKER DEVICE LAST NOTES DISPENSED: %s.\n", last);
    int rc = m_oCdm.iDispense(request, m_ret);
    // The result check and the counters read the cash boxes' request table:
    // a caller's copy of it gives its counts back there.
    tDispense* table = OCashBox::GetInstance().pGetDispenseAllot();
    if (table != request) {
      for (int i = 0; i < 32; ++i) {
        tNotesAllot& mine = table->aNotes[i];
        const tNotesAllot& got = request->aNotes[i];
        // Entries are paired by index; a differing id at the same index leaves that entry
        // unchanged.
        if (std::memcmp(mine.szId, got.szId, sizeof mine.szId) != 0) continue;
        mine.iDispensed = got.iDispensed;
        mine.iRejected = got.iRejected;
      }
    }
    vWriteDispenseInfoBuffer(request);
    // The device results of the dispense for the control application's record.
    tDepositInfoRecord& info = g_oGeneric.m_tDepositInfo;
    std::memset(info.acData, 0, sizeof info.acData);
    g_oGeneric.vFillCashInfoUnits(info, m_ret, tDepositInfoRecord::kDevResultCount);
    // The result code and a zero upload flag go at fixed offsets of the record.
    const int32_t result = rc;
    const int32_t second = 0;
    std::memcpy(info.acData + tDepositInfoRecord::kResultCodeOffset, &result, sizeof result);
    std::memcpy(info.acData + tDepositInfoRecord::kUploadFlagOffset, &second, sizeof second);
    CLogicalCassetteMgr& cassettes = CLogicalCassetteMgr::GetInstance();
    // The logical cassette manager may change rc, and the success or failure path below follows
    // its value.
    cassettes.vCheckDispenseResult(&rc);
    if (rc == 0) {
      OCashBox::GetInstance().iRefreshCashBoxStatus();
      cassettes.vLogLastNotesDispensed();
      g_oDispenseMgr.vSaveDispenseTable(request, 1);
      return true;
    }
    // With a shutter or stacker, a failed dispense saves zero dispensed counts for every entry.
    if (m_bHasShutterStacker) {
      bool any = false;
      for (tNotesAllot& n : request->aNotes) {
        any = any || n.iDispensed != 0;
        n.iDispensed = 0;
      }
      if (any) g_oTrace.vPrint("DISPENSE FAIL, CLEAR DISPENSE RESULT\n");
    }
    g_oDispenseMgr.vSaveDispenseTable(request, 1);
    g_oTrace.vPrint("FAIL - End dispenser Action ->\n");
    _CDM_CAPS caps{};
    m_oCdm.GetCDMCaps(&caps);
    // Counts are refreshed on failure except in one case: no stacker, no shutter, logic code -14
    // and type 12192.
    if (!(caps.bIntermediateStacker == 0 && caps.bShutter == 0 && m_ret[0].iLogicCode == -14 &&
          m_ret[0].iType == 12192)) {
      OCashBox::GetInstance().iRefreshCashBoxStatus();
      cassettes.vLogLastNotesDispensed();
    }
    vTraceFailure("Dispense", rc, m_ret);
    g_oGeneric.vJournalMsg(9, "DISPENSE FAIL\n");
    vJournalDeviceLine("DISPENSE", m_ret);
    if (g_oConfiguration.bIsDDC()) vSetDdcDispenseError(request, rc);
    // Types 12051 to 12056 name cassettes 1 to 6. For example, 12053 gives cassette 3, traced as
    // "3rd", and every box map entry with hopper '3' gets status '2'.
    if (rc == CDM_ERR_CASH_UNIT_EMPTY && m_ret[0].iType >= 12051 && m_ret[0].iType <= 12056) {
      static const char* kOrdinal[6] = {"1th", "2nd", "3rd", "4th", "5th", "6th"};
      const int cassette = m_ret[0].iType - 12050;
      g_oTrace.vPrint("%s CASSETTE EMPTY, m_ret[0].iType=%d\n", kOrdinal[cassette - 1], m_ret[0].iType);
      for (tCdmBoxMap& entry : m_boxMap) {
        if (entry.cHopper == static_cast<char>('0' + cassette)) entry.iStatus = '2';
      }
    }
    return false;
  } catch (...) {
    g_oTrace.vPrintError("OCDM::iDispense Exception...\n");
    return false;
  }
}

bool OCDM::bDeliver() {
  if (!g_oConfiguration.m_iCashDispenser) return false;
  const int rc = m_oCdm.iDeliver(m_ret);
  if (rc != 0) {
    vTraceFailure("Deliver", rc, m_ret);
    // On DDC, a -14 failure clears the hardware error flag, but only if that flag is already in
    // the map.
    if (g_oConfiguration.bIsDDC() && rc == -14) {
      auto& flags = ODDCMsgDI01::GetInstance()->m_mapEventFlags;
      if (flags.count("CDM_STAT_HWERROR")) flags["CDM_STAT_HWERROR"] = 0;
    }
    return false;
  }
  return true;
}

bool OCDM::bIsMoneyTaken(unsigned timeoutMs) {
  // Without a dispenser nothing was presented, so nothing was taken.
  if (!g_oConfiguration.m_iCashDispenser) return false;
  int state = -1;
  const int rc = m_oCdm.iIsMoneyTakenAway(state, timeoutMs, m_ret);
  // False when the call failed and gave no state; otherwise true only for state 0, even if the
  // call failed after setting a state.
  if (rc != 0 && state == -1) return false;
  return state == 0;
}

// Tells the application before and after the retract. A record selects Retract with a 180000 ms
// time-out; without one, iRetract takes the area as a digit character ('0' + area).
bool OCDM::bRetract(int area, int* a, int* b, int* c, const _CDM_RETRACT* record) {
  if (!g_oConfiguration.m_iCashDispenser) return false;
  vWaitPrepare();
  g_oGeneric.iSendDeviceStatusToApp(1, 1, 0, m_ret, a, b, c);
  const int before = iRetractBinCount();
  int moved = 0;
  const int rc = record ? m_oCdm.Retract(m_ret, record, &moved, 180000, nullptr)
                        : m_oCdm.iRetract(static_cast<char>('0' + area), m_ret, a, b, c);
  g_oGeneric.iSendDeviceStatusToApp(1, 0, rc, m_ret, a, b, c);
  if (rc != 0) {
    g_oTrace.vPrint("iRetract RETURN:[%d] , LogicCode:[%d], PhysicCode: [%d]DESC:[%s]\n", rc, m_ret[0].iLogicCode,
                    m_ret[0].iHardware, m_ret[0].acDescription);
    m_iLastRetractNotes = 0;
    // A failure with no items or nothing to retract still reports success, with 0 notes counted.
    return m_ret[0].iLogicCode == CDM_ERR_NO_ITEMS || m_ret[0].iLogicCode == CDM_ERR_NOTHING_TO_RETRACT;
  }
  const int after = iRetractBinCount();
  // Notes moved into retract bins: a count of 10 before and 13 after gives 3. An unreadable count
  // before, or a count that drops, gives 0.
  m_iLastRetractNotes = before >= 0 && after >= before ? after - before : 0;
  ++m_iRetractCount;
  g_oGeneric.iIncreaseCounter(5);
  return true;
}

// Sum of the counts of bins of type 2 among the first 32 records; -1 when the read fails.
int OCDM::iRetractBinCount() {
  tCashBox bins[32] = {};
  tDevReturn local[kDevReturnEntries] = {};
  const int n = m_oCdm.iGetRejectBox(bins, local);
  if (n < 0) return -1;
  int count = 0;
  for (int i = 0; i < n && i < 32; ++i) {
    if (bins[i].ucType == 2) count += bins[i].iCount;
  }
  return count;
}

// Works only while m_bRetractFault is set. Recovery needs at least one bin of type 2 or 6, and
// none of them may have status '3', '4' or '7' or a count at its limit (a limit of -1 means none).
// Then it updates fitness, tells the host link window about device 'E' and clears the fault.
bool OCDM::bRecoverRetractFault() {
  if (!m_bRetractFault) return false;
  tCashBox bins[32] = {};
  const int n = iGetRejectBox(bins);
  bool any = false;
  for (int i = 0; i < n && i < 32; ++i) {
    const tCashBox& bin = bins[i];
    if (bin.ucType != 2 && bin.ucType != 6) continue;
    any = true;
    if (bin.cStatus == '3' || bin.cStatus == '4' || bin.cStatus == '7') return false;
    const int limit = bin.ucType == 2 ? iCommon("CDM", "MaxRetractNum", 200) : iCommon("CDM", "MaxRejectNum", 150);
    if (limit != -1 && bin.iCount >= limit) return false;
  }
  if (!any) return false;
  g_oTrace.vPrint("RETRACT CASSETTE OK, RECOVER HOST STATUS..");
  g_oGeneric.bUpdateDevFitnessToFile('E', '0', nullptr, nullptr, 0);
  // The payload is one byte, the device letter, with no terminator.
  char id[1] = {'E'};
  COPYDATASTRUCT cds{static_cast<ULONG_PTR>(TERM_DEVFAULT), 1, id};
  g_oGeneric.iSendIPCMsg(HOST_LINK_WINDOW, &cds);
  m_bRetractFault = 0;
  return true;
}

bool OCDM::bReject(int* count) {
  if (!g_oConfiguration.m_iCashDispenser) return false;
  // With count, Reject runs with a 180000 ms time-out and fills count; without it, iReject is
  // used.
  const int rc = count ? m_oCdm.Reject(m_ret, count, 180000, nullptr) : m_oCdm.iReject(m_ret);
  if (rc != 0) {
    vTraceFailure("Reject", rc, m_ret);
    return false;
  }
  return true;
}

bool OCDM::bOpenShutter() {
  if (!g_oConfiguration.m_iCashDispenser) return false;
  const int rc = m_oCdm.iOpenCashShutter(m_ret);
  if (rc != 0) {
    vTraceFailure("OpenShutter", rc, m_ret);
    return false;
  }
  return true;
}

// Returns 1 when closed, already closed or skipped. Returns 2 when the failure code equals a
// nonzero CloseShutterReturnError setting, and 0 for any other failure.
int OCDM::iCloseShutter() {
  if (!g_oConfiguration.m_iCashDispenser) return 1;
  if (bBlockedByCashGate("CloseShutter")) return 1;
  const int rc = m_oCdm.iCloseCashShutter(m_ret);
  if (rc == 0 || rc == CDM_ERR_SHUTTER_CLOSED) return 1;
  vTraceFailure("CloseShutter", rc, m_ret);
  const int jam = iCommon("CDM", "CloseShutterReturnError", 0);
  return jam != 0 && rc == jam ? 2 : 0;
}

// Returns the device's bin count, or a negative error that is also traced; returns 1 without a
// dispenser.
int OCDM::iGetRejectBox(tCashBox* records) {
  if (!g_oConfiguration.m_iCashDispenser) return 1;
  vWaitPrepare();
  tDevReturn local[kDevReturnEntries] = {};
  const int rc = m_oCdm.iGetRejectBox(records, local);
  if (rc < 0) vTraceFailure("GetRejectBox", rc, local);
  return rc;
}

bool OCDM::iGetRejectBoxCount(int* count, int* second) {
  if (!g_oConfiguration.m_iCashDispenser) return true;
  tCashBox table[32] = {};
  tDevReturn local[kDevReturnEntries] = {};
  const int rc = m_oCdm.iGetRejectBox(table, local);
  if (rc < 0) {
    vTraceFailure("GetRejectBoxCount", rc, local);
    return false;
  }
  // Succeeds only when exactly two bins come back; the count and capacity returned are those of
  // the first.
  if (rc != 2) return false;
  if (count) *count = table[0].iCount;
  if (second) *second = table[0].iCapacity;
  return true;
}

bool OCDM::bSetCassetteBox(char* data, int a, int b) {
  if (!g_oConfiguration.m_iCashDispenser) return true;
  // The device call takes b before a.
  const int rc = m_oCdm.iSetCassetteBox(data, b, a, m_ret);
  if (rc != 0) {
    vTraceFailure("SetCassetteBox", rc, m_ret);
    return false;
  }
  return true;
}

bool OCDM::bSetCommPara() { return m_oCdm.iSetCommPara(m_ret) == 0; }
void OCDM::vSetErrorFlag(int flag) { m_oCdm.vSetErrorFlag(flag); }

const tDevReturn* OCDM::pGetDevStatus(_CDM_STATUS_EX* status) {
  // Without a dispenser the last m_ret is returned unchanged.
  if (!g_oConfiguration.m_iCashDispenser) return m_ret;
  tDevReturn local[kDevReturnEntries] = {};
  m_oCdm.iGetDevStatus(local, status);
  std::memcpy(m_ret, local, sizeof m_ret);
  return m_ret;
}

int OCDM::iGetErrorFlag() {
  if (g_oConfiguration.m_iCashDispenser) {
    tDevReturn local[kDevReturnEntries] = {};
    _CDM_STATUS_EX status{};
    // The status read's result is discarded; only the device's error flag is returned.
    m_oCdm.iGetDevStatus(local, &status);
  }
  return m_oCdm.iGetErrorFlag();
}

// A fault is an error flag of 1, 3 or 4, one of the listed physical codes, or fwDevice 1 to 4.
// pGetDevStatus refreshes m_ret before the physical code is read.
bool OCDM::bIsDeviceFault() {
  const int e = iGetErrorFlag();
  if (e == 1 || e == 3 || e == 4) return true;
  _CDM_STATUS_EX status{};
  pGetDevStatus(&status);
  const int phy = m_ret[0].iPhyCode;
  if (phy == -14 || phy == 350 || phy == -302 || phy == -39 || phy == -22) return true;
  const int state = status.fwDevice;
  return state == 4 || state == 1 || state == 3 || state == 2;
}

bool OCDM::bIsCashUnitError() {
  const int e = iGetErrorFlag();
  // The flag is checked first; the physical code is checked only after m_ret is refreshed.
  if (e == -312 || e == -319) return true;
  pGetDevStatus(nullptr);
  const int phy = m_ret[0].iPhyCode;
  return phy == -312 || phy == -319 || phy == -302;
}

bool OCDM::bHasShutter() {
  m_oCdm.GetCDMCaps(&m_caps);
  // A shutter, or an intermediate stacker with shutter control; the capabilities are also cached
  // in m_caps.
  return m_caps.bShutter || (m_caps.bIntermediateStacker && m_caps.bShutterControl);
}

bool OCDM::bIsCompoundRecycler() {
  if (!g_oConfiguration.m_iCashDispenser) return false;
  m_oCdm.GetCDMCaps(&m_caps);
  // The compound capability counts only when the CashIn setting is 2.
  return m_caps.bCompound && g_oConfiguration.m_iCashIn == 2;
}

int OCDM::vStartPrepareDispense() {
  // Skipped when FunctionOCR (default 1) or DisableSPExtendCmd is nonzero.
  if (iCommon("CUSTOMIZE", "FunctionOCR", 1) || iCommon("CUSTOMIZE", "DisableSPExtendCmd", 0)) return 0;
  // The previous prepare thread is joined before a new one starts. Each run gets fresh done state,
  // so vWaitPrepare waits on the newest run.
  if (m_hPrepareThread.joinable()) m_hPrepareThread.join();
  auto done = std::make_shared<PrepareDone>();
  m_pPrepareDone = done;
  m_hPrepareThread = std::thread([this, done] {
    const int rc = m_oCdm.PrepareDispense();
    if (rc != 0) g_oTrace.vPrint("PrepareDispense RETURN:[%d]\n", rc);
    {
      std::lock_guard<std::mutex> lock(done->lock);
      done->done = true;
    }
    done->cv.notify_all();
  });
  m_bPrepareFlag = 0;
  return 0;
}

// size is in bytes, so 3 records need at least 3 * sizeof(tCashBoxInfo). A box with nothing
// remaining gets '2'. A hopper whose failure count has reached the limit gets '3', which overrides
// '2'.
bool OCDM::bMarkCashBoxStatus(tCashBoxInfo* boxes, unsigned size) {
  if (!boxes || size < sizeof(tCashBoxInfo)) return false;
  for (unsigned i = 0; i < size / sizeof(tCashBoxInfo); ++i) {
    if (boxes[i].iRemaining < 1) boxes[i].cStatus = '2';
    const int hopper = static_cast<unsigned char>(boxes[i].cHopper) - '0';
    if (hopper >= 0 && hopper <= 256 &&
        static_cast<uint32_t>(m_aHopperFailures[hopper]) >= m_uMaxFailureRetryTimes)
      boxes[i].cStatus = '3';
  }
  return true;
}

void OCDM::vStopCashUnitWatch(const char*, int status) {
  if (!g_oConfiguration.bIsDDC()) return;
  // Works only on DDC: status -1 ends the watch, and any status clears the last recorded status.
  if (status == -1) m_bCuWatch = 0;
  m_iLastCuStatus = -1;
}

void OCDM::vSetDdcCashUnitFault(int status, int hopper) {
  if (!g_oConfiguration.bIsDDC()) return;
  // A low 16 bits value of 4 to 9 records 16 + hopper; for example, status 5 on hopper 2 gives 18.
  const int s = status & 0xFFFF;
  if (s >= 4 && s <= 9) m_iDdcCashUnitFault = 16 + hopper;
}

// Field 1 of a payload with at least three fields is the unit id. Returns the matching cassette's
// number as a digit, or 1 when there is no match or too few fields.
int OCDM::iGetHopperOfCuInfo(const char* data) const {
  const std::vector<std::string> fields = vSplit(data);
  if (fields.size() < 3) return 1;
  for (const tCashBox& c : m_cassettes) {
    if (sId(c.szId) == fields[1]) return c.cNumber - '0';
  }
  return 1;
}

// Broadcasts selected events to the IPC listeners, then acts on the event. Outside power-up and
// offline, event 304 also updates the cassette table, and events 303 and 304 outside maintenance
// feed the failure watch. Always returns 0, exceptions included.
int OCDM::vHandleCashUnitEvent(int event, const void* raw, int length) {
  try {
    const char* data = static_cast<const char*>(raw);
    const std::vector<std::string>& listeners = g_oIPCCashDispenser.m_vecListeners;
    if (event == 308 || event == 309 || event == 313 || event == 316 || (event >= 318 && event <= 324))
      g_oGeneric.vBroadcastDeviceEvent(event, raw, length, listeners);
    else if (event == 342 || event == 344)
      g_oGeneric.vBroadcastDeviceEventNoData(event, listeners);
    // The payload up to its first NUL within length; empty when data is null or length is not
    // positive.
    const std::string text = data && length > 0 ? std::string(data, strnlen(data, static_cast<size_t>(length))) : "";
    std::string unit;
    int status = 0;
    bool cashUnitEvent = false;
    const int mode = g_iTerminalMode;
    const bool quietMode = mode == MODE_POWERUP || mode == MODE_OFFLINE;
    char nameBuffer[16];
    switch (event) {
      case 301:
        g_oTrace.vPrint("!!!Event, CDM_SAFEDOOROPENED \n");
        g_iSafeDoorState = 2;
        break;
      case 302:
        g_oTrace.vPrint("!!!Event, CDM_SAFEDOORCLOSED\n");
        g_iSafeDoorState = 1;
        break;
      case 303: {
        g_oTrace.vPrint("!!!Event, CDM_CUTHRESHOLD %s\n", text.c_str());
        cashUnitEvent = true;
        const std::vector<std::string> f = vSplit(text.c_str());
        if (f.size() >= 3) {
          // The unit id is capped at 15 characters.
          unit = f[1].substr(0, 15);
          status = atoi(f[2].c_str());
        }
        break;
      }
      case 304: {
        // An empty 304 payload ends handling with nothing recorded.
        if (text.empty()) return 0;
        const int hopper = iGetHopperOfCuInfo(text.c_str());
        g_oTrace.vPrint("!!!CashBox Event, CU Info Changed, %s \n", text.c_str());
        const std::vector<std::string> f = vSplit(text.c_str());
        g_oTrace.vPrint("vecData.size() = %d\n", static_cast<int>(f.size()));
        cashUnitEvent = true;
        if (f.size() >= 3) {
          if (g_oConfiguration.bIsDDC() && !quietMode && mode != MODE_MAINTENANCE) {
            char name[32];
            // REJ and RET ids raise their bin flags, and other ids raise the hopper's position
            // flag. A flag is set only if it is already a key of the map.
            if (f[1] == "REJ") std::snprintf(name, sizeof name, "CDM_REJ_BIN_EVENT");
            else if (f[1] == "RET") std::snprintf(name, sizeof name, "CDM_RET_BIN_EVENT");
            else std::snprintf(name, sizeof name, "CDM_CU_POS_%d_EVENT", hopper);
            auto& flags = ODDCMsgDI01::GetInstance()->m_mapEventFlags;
            if (flags.count(name)) flags[name] = 1;
          }
          status = atoi(f[2].c_str());
          vSetDdcCashUnitFault(status, hopper);
          char key[16];
          char value[16];
          std::snprintf(key, sizeof key, "CasHop%d", hopper);
          std::snprintf(value, sizeof value, "%d", status);
          // The last status of each hopper is kept as CasHop<n> in the [SIU] section.
          WritePrivateProfileStringA("SIU", key, value, g_oConfiguration.m_szCommonConfigPath);
          g_oTrace.vPrint("  vecData[1] = %s, vecData[2] = %s\n", f[1].c_str(), f[2].c_str());
          bool inserted = false;
          for (const tCashBox& c : m_cassettes) {
            // Inserted means the cassette's stored status is still 6 before this event updates it.
            if (sId(c.szId) == f[1] && c.ucCuStatus == 6) inserted = true;
          }
          char line[128];
          if (inserted)
            std::snprintf(line, sizeof line, "CASH UNIT CHANGED. INSERT CAS(%s), STATUS IS (%s)", f[1].c_str(),
                          GetCashUnitStatusName(status, nameBuffer, sizeof nameBuffer));
          else
            std::snprintf(line, sizeof line, "CASH UNIT CHANGED. CAS(%s) %s", f[1].c_str(),
                          GetCashUnitStatusName(status, nameBuffer, sizeof nameBuffer));
          g_oGeneric.vJournalMsg(2, "%s", line);
          g_oTrace.vPrint("%s", line);
          unit = f[1];
        }
        break;
      }
      case 308:
        g_oTrace.vPrint("!!!Event, CDM_CUERROR\n");
        // The unit id starts at byte 522 of the payload. The signal lets a pending
        // vGetFeedFailureCasType read it.
        if (g_oConfiguration.bIsDDC() && data && length > 522) {
          try {
            std::snprintf(m_szErrorCuId, sizeof m_szErrorCuId, "%.*s", static_cast<int>(sizeof m_szErrorCuId - 1),
                          std::string(data + 522, strnlen(data + 522, static_cast<size_t>(length - 522))).c_str());
            ODDCMsgDI01::GetInstance()->SetErrorCUID(m_szErrorCuId);
            if (m_hCuErrorEvent) SetEvent(m_hCuErrorEvent);
          } catch (...) {
            g_oTrace.vPrintError("Processing CDM_WFS_EXEE_CDM_CASHUNITERROR Exception...\n");
          }
        }
        break;
      case 316:
        g_oTrace.vPrint("!!!Event, CDM_NOTEERROR: reason[%s]\n", text.c_str());
        break;
      case 341: case 343: case 346: case 347:
        // These events set fault level 4 without a trace.
        OCashBox::GetInstance().m_iDispenserFaultLevel = 4;
        break;
      case 342: {
        g_oTrace.vPrint("!!!Event, CDM_HARDWAREERROR");
        tDevReturn local[kDevReturnEntries] = {};
        // The status read here only feeds the rear screen; the hardware error handling runs after
        // it.
        m_oCdm.iGetDevStatus(local, nullptr);
        vUpdateRearScreenStatus(nullptr, local[0].iLogicCode, local);
        vOnHardwareError();
        OCashBox::GetInstance().m_iDispenserFaultLevel = 4;
        break;
      }
      case 344: {
        g_oTrace.vPrint("!!!Event, CDM_DEVSTATUSCHANGED %s", text.c_str());
        // Of the low 16 bits, 0 (online) clears the fault level and any other value sets it to 4.
        const int state = atoi(text.c_str()) & 0xFFFF;
        if (g_oConfiguration.bIsDDC() && !quietMode && mode != MODE_MAINTENANCE) {
          auto& flags = ODDCMsgDI01::GetInstance()->m_mapEventFlags;
          const char* name = state == 0 ? "CDM_STAT_ONLINE" : state == 4 ? "CDM_STAT_HWERROR" : nullptr;
          if (name && flags.count(name)) flags[name] = 1;
        }
        OCashBox::GetInstance().m_iDispenserFaultLevel = state != 0 ? 4 : 0;
        if (mode != MODE_MAINTENANCE && mode != MODE_POWERUP) {
          tDevReturn local[kDevReturnEntries] = {};
          m_oCdm.iGetDevStatus(local, nullptr);
          vUpdateRearScreenStatus(nullptr, local[0].iLogicCode, local);
        }
        if (g_oConfiguration.bIsDDC() && !quietMode && mode != MODE_MAINTENANCE && !m_bCuWatch && state == 1) {
          char text[32] = {};
          CLogicalCassetteMgr::GetInstance().strGetLastErrorCashBox(text);
        }
        break;
      }
      default:
        break;
    }
    // Other events, and all events in power-up or offline, end here.
    if (!cashUnitEvent || quietMode) return 0;
    // Bookkeeping of the cassette table (event 304).
    if (event == 304) {
      for (tCashBox& c : m_cassettes) {
        if (sId(c.szId) != unit || c.ucCuStatus == status) continue;
        // Status 6 marks a change. Leaving status 6 for 4, 0 or 3 also marks one, and on DDC
        // leaving 6 for any status does. The new status is stored here only in maintenance.
        if (status == 6) {
          m_bCuChanged = 1;
          if (mode == MODE_MAINTENANCE) c.ucCuStatus = 6;
        } else {
          if (c.ucCuStatus == 6 && (g_oConfiguration.bIsDDC() || status == 4 || status == 0 || status == 3))
            m_bCuChanged = 1;
          if (mode == MODE_MAINTENANCE) c.ucCuStatus = static_cast<uint8_t>(status);
        }
        break;
      }
    }
    if (mode == MODE_MAINTENANCE) return 0;
    // Dispense watch.
    for (tCashBox& c : m_cassettes) {
      // Only the first cassette with the unit's id and a different stored status is handled.
      if (sId(c.szId) != unit || c.ucCuStatus == status) continue;
      std::string name = unit;
      if ((c.ucType == 6 || c.ucType == 2) && status == 6) name = "REJ_MISS";
      int effective = status;
      // A cassette leaving 6 for 4, 0 or 3 is still treated as 6 by the watch.
      if (c.ucCuStatus == 6 && (status == 4 || status == 0 || status == 3)) effective = 6;
      // For 304 outside maintenance, the table takes the new status here.
      if (event == 304) c.ucCuStatus = static_cast<uint8_t>(status);
      if (!m_bCuWatch) {
        if (effective != 4 && effective != 3) vStopCashUnitWatch(name.c_str(), effective);
      } else {
        m_iLastCuStatus = effective;
        const int hopper = c.cNumber - '0';
        // Statuses 5 and 4 count a failure for the hopper, and reaching m_uMaxFailureRetryTimes
        // sets the last status to 4. With a limit of 3, the third failure does so. Status 3 resets
        // a nonzero count.
        if ((effective == 5 || effective == 4) && hopper >= 1 && hopper <= 256) {
          ++m_aHopperFailures[hopper];
          g_oTrace.vPrint(">>HOPPER: %d, FAILURE TIMES: %d\n", hopper, m_aHopperFailures[hopper]);
          if (static_cast<uint32_t>(m_aHopperFailures[hopper]) >= m_uMaxFailureRetryTimes) m_iLastCuStatus = 4;
          m_lastFailedUnit = c;
          m_lastFailedUnit.ucCuStatus = 4;
        } else if (effective == 3 && hopper >= 1 && hopper <= 256 && m_aHopperFailures[hopper] > 0) {
          m_aHopperFailures[hopper] = 0;
        }
      }
      break;
    }
    // Marks a status change for 303 at 3 or 4 and for 304 at 3, 4 or 5.
    if ((event == 304 && (status == 3 || status == 4 || status == 5)) || (event == 303 && (status == 3 || status == 4)))
      m_bCuStatusChanged = 1;
  } catch (...) {
    g_oTrace.vPrintError("OCDM::HandleDevEventFunc EXCEPTION\n");
  }
  return 0;
}

// Handles coin dispenser events. It traces them, journals unit changes and raises DDC flags only
// in service; it does no cassette bookkeeping.
void CoinCashUnitEventProc(int event, void* raw, int length) {
  try {
    const char* data = static_cast<const char*>(raw);
    const std::string text = data && length > 0 ? std::string(data, strnlen(data, static_cast<size_t>(length))) : "";
    const int mode = g_iTerminalMode;
    const bool ddcInService =
        g_oConfiguration.bIsDDC() && mode != MODE_POWERUP && mode != MODE_OFFLINE && mode != MODE_MAINTENANCE;
    char nameBuffer[16];
    switch (event) {
      case 301: g_oTrace.vPrint("!!!Coin Event, CDM_SAFEDOOROPENED \n"); break;
      case 302: g_oTrace.vPrint("!!!Coin Event, CDM_SAFEDOORCLOSED\n"); break;
      case 303: g_oTrace.vPrint("!!!Coin Event, CDM_CUTHRESHOLD %s\n", text.c_str()); break;
      case 304: {
        if (text.empty()) break;
        g_oTrace.vPrint("!!!Coin Event, CU Info Changed, %s \n", text.c_str());
        const std::vector<std::string> f = vSplit(text.c_str());
        if (f.size() < 3) break;
        if (ddcInService) {
          char name[48];
          std::snprintf(name, sizeof name, "CDM_CU_POS_%d_EVENT",
                        ODDCMsgCN01::GetCassetteHopperByName(f[1].c_str()) - '0');
          ODDCMsgCN01::oGetInstance()->vRaiseFlag(name);
        }
        g_oGeneric.vJournalMsg(2, "COIN DISPENSER UNIT CHANGED. CAS(%s) %s", f[1].c_str(),
                               GetCashUnitStatusName(atoi(f[2].c_str()), nameBuffer, sizeof nameBuffer));
        break;
      }
      case 308:
        g_oTrace.vPrint("!!!Coin Event, CDM_CUERROR\n");
        if (g_oConfiguration.bIsDDC() && data && length > 522) {
          try {
            ODDCMsgCN01& cn01 = *ODDCMsgCN01::oGetInstance();
            cn01.SetErrorCUID(std::string(data + 522, strnlen(data + 522, static_cast<size_t>(length - 522))).c_str());
            cn01.vSignalErrorUnit();
          } catch (...) {
            g_oTrace.vPrintError("Processing CDM_WFS_EXEE_CDM_CASHUNITERROR Exception...\n");
          }
        }
        break;
      case 316: g_oTrace.vPrint("!!!Coin Event, CDM_NOTEERROR: reason[%s]\n", text.c_str()); break;
      case 342: g_oTrace.vPrint("!!!Coin Event, CDM_HARDWAREERROR"); break;
      case 344:
        g_oTrace.vPrint("!!!Coin Event, CDM_DEVSTATUSCHANGED %s", text.c_str());
        // Status 0 raises the online flag; any other value raises the hardware error flag.
        if (ddcInService) ODDCMsgCN01::oGetInstance()->vRaiseFlag(atoi(text.c_str()) == 0 ? "CDM_STAT_ONLINE" : "CDM_STAT_HWERROR");
        break;
      default: break;
    }
  } catch (...) {
    g_oTrace.vPrintError("CoinCashUnitEventProc EXCEPTION\n");
  }
}

// Chooses the DDC dispense error code and MDS text. Empty-unit and feed failures take the note
// type of the failing unit. Jams and notes left give 15, and shutter-not-open gives 15 with its
// own text. Another failure with a nonzero device type gives 10. Otherwise a clean status read is
// treated like a feed failure and a faulty one like a jam.
void OCDM::vSetDdcDispenseError(const tDispense* request, int rc) {
  // The first note type with notes asked for, 1-based; 0 when none.
  auto firstType = []() {
    const int32_t* asked = OCashBox::GetInstance().pGetRequestedNotes();
    for (int t = 0; t < 8; ++t) {
      if (asked[t] != 0) return t + 1;
    }
    return 0;
  };
  int code = 0;
  const char* mds = "";
  if (rc == CDM_ERR_CASH_UNIT_EMPTY || rc == CDM_ERR_FEED_FAILURE) {
    code = firstType();
    vGetFeedFailureCasType(request, &code, &rc);
  } else if (rc == CDM_ERR_JAM || rc == CDM_ERR_NOTES_LEFT) {
    code = 15;
    mds = "0354==:3D:33:35";
  } else if (rc == CDM_ERR_SHUTTER_NOT_OPEN) {
    code = 15;
    mds = "0354==:3E:02:00";
  } else if (m_ret[0].iType != 0) {
    code = 10;
  } else {
    tDevReturn local[kDevReturnEntries] = {};
    m_oCdm.iGetDevStatus(local, nullptr);
    if (local[0].iLogicCode == 0 && local[0].iPhyCode == 0) {
      code = firstType();
      vGetFeedFailureCasType(request, &code, nullptr);
    } else {
      code = 15;
      mds = "0354==:3D:33:35";
    }
  }
  ODDCMsgDI01::GetInstance()->vSetDispenseErrorMDS(code, 0, mds, 0);
  // A hardware failure clears the hardware error flag after the code is set.
  if (rc == CDM_ERR_HARDWARE) {
    auto& flags = ODDCMsgDI01::GetInstance()->m_mapEventFlags;
    if (flags.count("CDM_STAT_HWERROR")) flags["CDM_STAT_HWERROR"] = 0;
  }
}

// Replaces *code with the note type of the failing unit when one is found; otherwise *code is left
// as it was.
void OCDM::vGetFeedFailureCasType(const tDispense* request, int* code, const int* rc) {
  if (!g_oConfiguration.bIsDDC() || !code) return;
  try {
    const OCashBox& cash = OCashBox::GetInstance();
    // Money-box slots below the slot count and below 8; slot 0 stays empty.
    const int slots = std::min(cash.iGetMoneyBoxCount() + 1, 8);
    auto typeOf = [&cash, slots](const char* id) {
      for (int s = 1; s < slots; ++s) {
        const tMoneyBoxInfo* box = cash.pGetMoneyBox(s - 1);
        if (box && box->szUnitId[0] && std::strncmp(box->szUnitId, id, 6) == 0) return box->iNoteType;
      }
      return -1;
    };
    // For an empty unit, waits up to 3 s for event 308 to supply the unit id; after a timeout it
    // falls back to the request.
    if (rc && *rc == CDM_ERR_CASH_UNIT_EMPTY && m_hCuErrorEvent &&
        WaitForSingleObject(m_hCuErrorEvent, 3000) == WAIT_OBJECT_0) {
      ResetEvent(m_hCuErrorEvent);
      const int type = typeOf(m_szErrorCuId);
      if (type >= 0) *code = type;
      return;
    }
    if (!request) return;
    const tNotesAllot* taken = nullptr;
    bool any = false;
    // Among the first 8 entries with notes requested, a partly rejected entry is taken, and a
    // later one replaces it. The first entry with nothing rejected ends the scan and is taken only
    // if none came before. Fully rejected entries are skipped. For example, entry 0 (5 requested,
    // 2 rejected) followed by entry 1 (4 requested, 0 rejected) gives entry 0.
    for (int i = 0; i < 8; ++i) {
      const tNotesAllot& n = request->aNotes[i];
      if (n.iRequested == 0) continue;
      if (n.iRejected == 0) {
        if (!any) taken = &n;
        break;
      }
      if (n.iRejected != n.iRequested) {
        taken = &n;
        any = true;
      }
    }
    if (!taken) return;
    char id[8] = {};
    std::memcpy(id, taken->szId, 6);
    const int type = typeOf(id);
    if (type >= 0) *code = type;
  } catch (...) {
    g_oTrace.vPrintError("OCDM::vGetFeedFailureCasType Exception...\n");
  }
}

// Skipped in power-up and maintenance. It sends g_pCDM's last return when g_pCDM is set, and this
// adapter's otherwise.
void OCDM::vUpdateRearScreenStatus(const char*, int code, const tDevReturn*) {
  const int mode = g_iTerminalMode;
  if (mode == MODE_POWERUP || mode == MODE_MAINTENANCE) return;
  IDScreen* screen = ODScreen::oGetInstance();
  const OCDM* adapter = g_pCDM ? g_pCDM : this;
  screen->vSetDevStatus(0, code, adapter->pGetLastReturn());
  screen->vSendSystemInfo(1);
}

// Each of the four characters, '0' or '1', is one bit, with the first the least significant.
// Subtracting 720 removes 15 * '0'. For example, "1011" gives 49+96+196+392-720 = 13.
int OCDM::iBitsToNibble(const char* bits) {
  return bits[0] + 2 * bits[1] + 4 * bits[2] + 8 * bits[3] - 720;
}

// Works only on DDC. It writes the DI01 unsolicited status with two presence nibbles to the device
// file and notifies the protocol window. Returns -1 when the cassette read fails and -14 when the
// bin read fails.
int OCDM::iWriteDdcPresenceStatus() {
  if (!g_oConfiguration.bIsDDC()) return 0;
  // Position 0 the reject bin, then the hoppers: '0' present, '1' absent.
  char presence[9] = "11111110";
  tCashBox cassettes[32] = {};
  unsigned count = 32;
  if (!iGetCassette(cassettes, &count)) return -1;
  // A status of '0', '1' or '2' counts as usable.
  const auto usable = [](char status) { return status == '0' || status == '1' || status == '2'; };
  for (unsigned i = 0; i < count && i < 32; ++i) {
    const char hopper = cassettes[i].cNumber;
    // Hopper 8 has no place among the eight positions.
    if (hopper >= '0' && hopper <= '7' && usable(cassettes[i].cStatus)) presence[hopper - '0'] = '0';
  }
  tCashBox bins[32] = {};
  if (iGetRejectBox(bins) < 0) return -14;
  // Only the first reject record decides position 0.
  if (usable(bins[0].cStatus)) presence[0] = '0';
  char text[64];
  // For example, presence "00111110" gives nibbles 12 and 7, written as C7.
  std::snprintf(text, sizeof text, "?DI01%c000DI01:61:%X%X:00", 0x1C, iBitsToNibble(presence) & 0xF,
                iBitsToNibble(presence + 4) & 0xF);
  WritePrivateProfileStringA("CashHandler", "unsolicitedstatus", text, g_oConfiguration.m_szDevicePath);
  g_oGeneric.vNotifyProtocolWnd(25);
  return 0;
}

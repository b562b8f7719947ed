/*
 * Coin dispenser (CN01) status for the DDC host: a singleton whose Svc thread, every 500 ms while
 * idle, consumes the hopper-position and dispenser event flags and turns each into an MDS text
 * stored as MDSStatus in the COINDISPENSER section of the device file, then notices the host link
 * window. Derivation methods map the unit records from vUnits, reloaded by
 * RefreshLatestCashUnitInfo and RefreshLatestStatus, to a position letter, a code and an MDS text.
 * The root reason is kept in m_aErr[1] for unsolicited texts and m_aErr[0] for solicited ones. A
 * mutex and condition variable carry a one-shot error-unit signal between a handler and a waiting
 * dispense.
 */
#include "cash/ODDCMsgCN01.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/AppGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "states/OInService.h"
#include "trans/OProcFunction.h"
#include "trans/OTransTools.h"

namespace {

using ddcstatus::bMdsExtension;
using ddcstatus::sHopperCode;
using ddcstatus::sPad4;

// MDS text of a good state, and the default when a device key is missing.
constexpr char kGood[] = ":00:00:00";

// Unit types counted as coin units by cGetHopperStatusByPos and vGetCashUnitErrorMDS.
bool bCoinKind(const tCashBox& u) { return u.ucType == 3 || u.ucType == 12 || u.ucType == 5; }
bool bHasPosition(const tCashBox& u) { return u.cNumber != 0; }
// strnlen caps the read at the field size, so an id filling szId without a terminator is still
// bounded.
std::string sId(const tCashBox& u) { return std::string(u.szId, strnlen(u.szId, sizeof u.szId)); }
std::string sMasks(unsigned low, unsigned high) {
  char mds[16];
  // Each mask keeps its low nibble after a literal 0; low 0x5 and high 0 give ":2D:05:00".
  std::snprintf(mds, sizeof mds, ":2D:0%X:0%X", low & 0xF, high & 0xF);
  return mds;
}

std::string sTrim(const char* text) {
  std::string s = text;
  const char* blanks = " \t\r\n";
  // An all-blank text finds no non-blank, so erase(0, npos) empties it and the second erase has
  // nothing left to cut.
  s.erase(0, s.find_first_not_of(blanks));
  const size_t end = s.find_last_not_of(blanks);
  s.erase(end == std::string::npos ? 0 : end + 1);
  return s;
}

// True only when DispenseCoinByHostType is exactly 1; then positions come from the
// CoinCassetteType table instead of a digit in the unit id.
bool bUnitIdTable() {
  return GetPrivateProfileIntA("CoinCassetteType", "DispenseCoinByHostType", 0, g_oConfiguration.m_szCommonConfigPath) ==
         1;
}

void vSortWorstFirst(std::vector<tCashBox>& units) {
  // Higher ucCuStatus first; stable, so units with equal status keep their record order.
  std::stable_sort(units.begin(), units.end(),
                   [](const tCashBox& a, const tCashBox& b) { return a.ucCuStatus > b.ucCuStatus; });
}

std::string sReadDevice(const char* key) {
  char text[256] = {};
  GetPrivateProfileStringA("COINDISPENSER", key, kGood, text, sizeof text, g_oConfiguration.m_szDevicePath);
  return text;
}

void vWriteDevice(const char* key, const std::string& value) {
  WritePrivateProfileStringA("COINDISPENSER", key, value.c_str(), g_oConfiguration.m_szDevicePath);
}

}  // namespace

ODDCMsgCN01* ODDCMsgCN01::oGetInstance() {
  // Built once, on the first call.
  static ODDCMsgCN01 instance;
  return &instance;
}

ODDCMsgCN01::ODDCMsgCN01()
    : ODDCStatusBase("ODDCMsgCN01", {"CDM_STAT_HWERROR", "CDM_STAT_ONLINE", "CDM_CU_POS_1_EVENT", "CDM_CU_POS_2_EVENT",
                                     "CDM_CU_POS_3_EVENT", "CDM_CU_POS_4_EVENT"}) {}

void ODDCMsgCN01::vSignalErrorUnit() {
  {
    std::lock_guard<std::mutex> lock(m_csErrorUnit);
    // The flag is set under the lock so a waiter's predicate cannot miss it; the notify follows
    // after the lock is released.
    m_bErrorUnit = true;
  }
  m_cvErrorUnit.notify_all();
}

bool ODDCMsgCN01::bWaitErrorUnit(unsigned ms) {
  std::unique_lock<std::mutex> lock(m_csErrorUnit);
  // The predicate covers spurious wakeups and a signal given before the wait; a received signal is
  // consumed, so the next wait needs a new one.
  if (!m_cvErrorUnit.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_bErrorUnit; })) return false;
  m_bErrorUnit = false;
  return true;
}

void ODDCMsgCN01::vResetErrorUnit() {
  std::lock_guard<std::mutex> lock(m_csErrorUnit);
  // Discards a signal given before the next wait.
  m_bErrorUnit = false;
}

void ODDCMsgCN01::vNotice() { g_oGeneric.iSendDeviceFaultMsg(HOST_LINK_WINDOW, 'G', 'O', '1'); }

void ODDCMsgCN01::CheckAllStatusAfterMaintainanceMode() {
  try {
    RefreshLatestStatus();
    RefreshLatestCashUnitInfo();
    const int state = iDeviceState();
    // Any state but 0 or 6 raises the hardware flag for the next pass.
    if (state != 0 && state != 6) vRaiseFlag("CDM_STAT_HWERROR");
    for (const tCashBox& u : vUnits()) {
      // Only type 5 units with status above 2 and position digit '1' to '4' raise a flag; cNumber
      // '3' with status 4 raises CDM_CU_POS_3_EVENT.
      if (u.ucType != 5 || u.ucCuStatus <= 2) continue;
      const char d = u.cNumber;
      if (d < '1' || d > '4') continue;
      char name[32];
      std::snprintf(name, sizeof name, "CDM_CU_POS_%c_EVENT", d);
      vRaiseFlag(name);
    }
  } catch (...) {
    g_oTrace.vPrintError("ODDCMsgCN01::CheckAllStatusAfterMaintainanceMode Exception...\n");
  }
}

void ODDCMsgCN01::vCheckAfterMode(int next, int skip) {
  // Acts only on a DDC with a coin dispenser configured.
  if (!g_oConfiguration.bIsDDC() || !g_oConfiguration.m_iCoinDispenser) return;
  // The stored text is cleared before the flags are reset, so an old state is not read as current.
  vWriteDevice("MDSStatus", "");
  ResetEvent2Flag();
  if (next != skip) CheckAllStatusAfterMaintainanceMode();
}

void ODDCMsgCN01::vSetUnsolicitedMsg(const tErrRootReason* record, const char* mds, bool refresh) {
  if (!m_pDevice) return;
  try {
    if (refresh) {
      RefreshLatestCashUnitInfo();
      RefreshLatestStatus();
    }
    // The record replaces the unsolicited slot before derivation reads it.
    if (record) m_aErr[1] = *record;
    std::string code;
    std::string part;
    if (mds) {
      part = mds;
    } else {
      const int c = m_aErr[1].iCode;
      if (c == 0) part = kGood;
      else if (c == 10) strGetDispenserErrMDS(code, part);
      else if (c == 14) vGetCashUnitErrorMDS(code, part);
      else if (c >= 16 && c <= 19) vGetErrorMDSByHopperID(c - 15, code, part);
    }
    // Without the MDS extension the key is written empty.
    vWriteDevice("MDSStatus", bMdsExtension() ? "000CN01" + part : std::string());
  } catch (...) {
    g_oTrace.vPrintError("ODDCMsgCN01::vSetUnsolicitedMsg Exception...\n");
  }
}

void ODDCMsgCN01::vSetSolicitedMsg(const tErrRootReason* record, const char* code, const char* mds) {
  if (!m_pDevice) return;
  // Unlike the unsolicited path, the records are always reloaded here.
  RefreshLatestCashUnitInfo();
  RefreshLatestStatus();
  std::string c;
  std::string m;
  if (code) {
    // A caller's code takes its mds, or kGood when none is given; otherwise both come from the
    // root reason stored in slot 0.
    c = code;
    m = mds ? mds : kGood;
  } else {
    if (record) m_aErr[0] = *record;
    vGetSpecifiedErrMDSByRootReason(c, m);
  }
  vWriteDevice("solicitedstatus", ddcstatus::sSolicitedText(c, strGetSupplyStatus(), "CN01", m));
}

// --- Derivations -----------------------------------------------------------

char ODDCMsgCN01::GetCassetteHopperByName(const char* text) {
  // HopperPos is the 1-based index of the hopper character in a name, default 2: "C3xx" gives '3'.
  const int at = static_cast<int>(GetPrivateProfileIntA("CDM", "HopperPos", 2, g_oConfiguration.m_szCommonConfigPath));
  // A name shorter than the position has no hopper digit.
  if (!text || at < 1 || static_cast<size_t>(at) > strlen(text)) return 0;
  return text[at - 1];
}

int ODDCMsgCN01::iPositionOf(const char* id) const {
  if (bUnitIdTable()) {
    for (int i = 0; i < 8; ++i) {
      const std::string value = sTrim(g_oConfiguration.m_aszCoinCassetteType[i]);
      // Position is the 1-based table index of the first entry that equals the id once trimmed.
      if (!value.empty() && value == id) return i + 1;
    }
    return 0;
  }
  // The hopper character minus '0', so '3' gives 3.
  return GetCassetteHopperByName(id) - '0';
}

char ODDCMsgCN01::cGetHopperStatusChar(const char* id, bool positionOnly, bool byStatus) const {
  if (!m_pDevice) return 'J';
  const int n = iPositionOf(id);
  // Position letter alone: 1 gives 'A', 8 gives 'H', 0 gives '@'; n is not range-checked on this
  // path.
  if (positionOnly) return static_cast<char>('@' + n);
  if (n < 1 || n > 8) return 'J';
  for (const tCashBox& u : vUnits()) {
    if (sId(u) != id) continue;
    const int s = u.ucCuStatus;
    const char up = static_cast<char>('@' + n);
    const char low = static_cast<char>('a' + n - 1);
    // byStatus: uppercase below status 3, lowercase otherwise. Else 3 or 4 give lowercase, 6 '@',
    // 5 or 9 'J', any other uppercase; position 2 with status 3 gives 'b'.
    if (byStatus) return s < 3 ? up : low;
    if (s == 3 || s == 4) return low;
    if (s == 6) return '@';
    if (s == 5 || s == 9) return 'J';
    return up;
  }
  // Also 'J' when no record has this id.
  return 'J';
}

char ODDCMsgCN01::cGetHopperStatusByPos(char hopper, bool byStatus) const {
  if (!m_pDevice) return '@';
  for (const tCashBox& u : vUnits())
    if (bCoinKind(u) && bHasPosition(u) && u.cNumber == hopper) return cGetHopperStatusChar(sId(u).c_str(), false, byStatus);
  return '@';
}

std::string ODDCMsgCN01::strGetHopperCoinCount(char hopper) const {
  if (!m_pDevice || hopper < '1' || hopper > '8') return "00";
  char text[16];
  // Count modulo 100 in two digits: 123 gives "23"; hoppers outside '1' to '8' give "00".
  std::snprintf(text, sizeof text, "%02d", OProcFunction::GetInstance().m_aiCoinHopperCount[hopper - '1'] % 100);
  return text;
}

std::string ODDCMsgCN01::strGetSupplyStatus() const {
  if (!m_pDevice) return std::string();
  std::string out;
  // Four groups of position digit, status letter and count, sixteen characters in all; hopper 1
  // healthy with 5 coins gives "1A05".
  for (char d = '1'; d <= '4'; ++d) {
    out += d;
    out += cGetHopperStatusByPos(d, true);
    out += strGetHopperCoinCount(d).substr(0, 2);
  }
  return out;
}

void ODDCMsgCN01::vGetCasPos_CuListByDenoID(int position, std::string& hoppers, std::vector<tCashBox>* list) {
  try {
    for (const tCashBox& u : vUnits()) {
      char l = cGetHopperStatusChar(sId(u).c_str(), true, false);
      if (l >= 'a' && l <= 'z') l = static_cast<char>(l - 'a' + 'A');
      // Keeps units whose position letter equals '@' + position, so position 3 selects 'C'; their
      // hopper characters are joined with ';'.
      if (l != '@' + position) continue;
      if (!hoppers.empty()) hoppers += ';';
      hoppers += GetCassetteHopperByName(sId(u).c_str());
      if (list) list->push_back(u);
    }
    // Worst status first, so the list's front unit decides the MDS.
    if (list && list->size() > 1) vSortWorstFirst(*list);
  } catch (...) {
    g_oTrace.vPrintError("ODDCMsgCN01::vGetCasPos_CuListByDenoID Exception...\n");
  }
}

void ODDCMsgCN01::strGetIndividualCashUnitErrMDS(const tCashBox& u, std::string& code, std::string& mds) const {
  if (!m_pDevice) return;
  // A unit without position gives 0353 ":38:00:00"; a position letter outside 'A' to 'H' gives
  // 0353 ":3D:33:35".
  if (!bHasPosition(u)) {
    code = "0353";
    mds = ":38:00:00";
    return;
  }
  const char h = u.cNumber;
  const char p = cGetHopperStatusChar(sId(u).c_str(), true, false);
  if (p == '@' || p == 'J' || p < '@' || p > 'H') {
    code = "0353";
    mds = ":3D:33:35";
    return;
  }
  // One bit per position: 'C' gives low 4 and ":2D:04:00", 'F' gives high 2 and ":2D:00:02".
  const unsigned low = p >= 'A' && p <= 'D' ? 1u << (p - 'A') : 0;
  const unsigned high = p >= 'E' && p <= 'H' ? 1u << (p - 'E') : 0;
  const std::string hc = sHopperCode(h);
  char text[32];
  // Statuses not listed leave code and mds untouched.
  switch (u.ucCuStatus) {
    case 0: case 1: case 2: code = hc; mds = kGood; break;
    case 3: code = hc; mds = sMasks(low, high); break;
    case 4:
      std::snprintf(text, sizeof text, ":3E:38:4%c", h);
      code = hc;
      mds = text;
      break;
    // The MDS takes the second and third characters of the hopper code.
    case 5: case 6: case 9: code = hc; mds = std::string(":3D:3") + hc[1] + ":3" + hc[2]; break;
    default: break;
  }
}

void ODDCMsgCN01::strGetIndividualCashUnitErrMDSEx(const std::vector<tCashBox>& list, std::string& code,
                                                   std::string& mds) const {
  if (!m_pDevice || list.empty()) return;
  try {
    const tCashBox& f = list.front();
    // A front unit that is not low is reported alone; a low one merges every low unit.
    if (f.ucCuStatus != 3) return strGetIndividualCashUnitErrMDS(f, code, mds);
    // All low hoppers together.
    bool marks[8] = {};
    // Scans all records, not only the list, marking each low unit's position whatever its letter
    // case.
    for (const tCashBox& u : vUnits()) {
      if (u.ucCuStatus != 3) continue;
      const char l = cGetHopperStatusChar(sId(u).c_str(), false, false);
      if (l >= 'a' && l <= 'h') marks[l - 'a'] = true;
      else if (l >= 'A' && l <= 'H') marks[l - 'A'] = true;
    }
    unsigned low = 0;
    unsigned high = 0;
    for (int i = 0; i < 4; ++i) {
      if (marks[i]) low |= 1u << i;
      if (marks[4 + i]) high |= 1u << i;
    }
    code = sHopperCode(f.cNumber);
    // Low units at 'A' and 'F' give ":2D:01:02", under the code of the front unit's hopper.
    mds = sMasks(low, high);
  } catch (...) {
    g_oTrace.vPrintError("ODDCMsgCN01::strGetIndividualCashUnitErrMDSEx Exception...\n");
  }
}

void ODDCMsgCN01::vGetErrorMDSByHopperID(int hopper, std::string& code, std::string& mds) const {
  try {
    for (const tCashBox& u : vUnits()) {
      // Hopper n matches the unit whose cNumber is digit n; with no match the outputs stay
      // unchanged.
      if (u.cNumber != '0' + hopper) continue;
      // With the unit-id table on, an id absent from the table gives 0654 ":3E:38:4n".
      if (bUnitIdTable() && iPositionOf(sId(u).c_str()) == 0) {
        char text[32];
        std::snprintf(text, sizeof text, ":3E:38:4%d", hopper);
        code = "0654";
        mds = text;
        return;
      }
      strGetIndividualCashUnitErrMDSEx({u}, code, mds);
      return;
    }
  } catch (...) {
    g_oTrace.vPrintError("ODDCMsgCN01::vGetErrorMDSByHopperID Exception...\n");
  }
}

void ODDCMsgCN01::strGetDispenserErrMDS(std::string& code, std::string& mds) const {
  if (!m_pDevice) return;
  try {
    const int state = iDeviceState();
    const int error = iLastErrorType();
    // States 1 and 2 give 0903 ":38:00:00"; state 4 maps the last error, falling back to those
    // texts; any other state gives 0000 and good.
    if (state == 1 || state == 2) {
      code = "0903";
      mds = ":38:00:00";
    } else if (state == 4) {
      std::string c;
      std::string m;
      vTransDispErrToDDCerr(error, c, m);
      code = c.empty() ? "0903" : c;
      mds = m.empty() ? ":38:00:00" : m;
    } else {
      code = "0000";
      mds = kGood;
    }
  } catch (...) {
    g_oTrace.vPrint("ODDCMsgCN01::strGetDispenserErrMDS Exception...\n");
  }
}

void ODDCMsgCN01::vGetCashUnitErrorMDS(std::string& code, std::string& mds) const {
  try {
    std::vector<tCashBox> coins;
    for (const tCashBox& u : vUnits())
      if (bCoinKind(u)) coins.push_back(u);
    if (coins.empty()) {
      code = "0354";
      mds = ":38:00:00";
      return;
    }
    vSortWorstFirst(coins);
    strGetIndividualCashUnitErrMDS(coins.front(), code, mds);
    if (code.empty()) code = "0354";
    if (mds.empty()) mds = ":38:00:00";
  } catch (...) {
    g_oTrace.vPrintError("ODDCMsgCN01::vGetCashUnitErrorMDS Exception...\n");
  }
}

void ODDCMsgCN01::vGetSpecifiedErrMDSByRootReason(std::string& code, std::string& mds) {
  try {
    // Codes 1 to 8 select a position, 10 the dispenser, 13 a subcode, 14 the worst coin unit, 15
    // literal text; other codes leave the outputs unchanged.
    const tErrRootReason r = m_aErr[0];
    auto defaults = [&]() {
      if (code.empty()) code = "0000";
      if (mds.empty()) mds = kGood;
    };
    if (r.iCode == 0) {
      code = "0000";
      mds = kGood;
    } else if (r.iCode >= 1 && r.iCode <= 8) {
      std::string hoppers;
      std::vector<tCashBox> list;
      vGetCasPos_CuListByDenoID(r.iCode, hoppers, &list);
      // No unit at that position gives 0354 ":3D:33:35".
      if (list.empty()) {
        code = "0354";
        mds = ":3D:33:35";
      } else {
        strGetIndividualCashUnitErrMDSEx(list, code, mds);
      }
    } else if (r.iCode == 10) {
      strGetDispenserErrMDS(code, mds);
      defaults();
    } else if (r.iCode == 13) {
      code = "0354";
      // Subcode 0 and 1 each have a text; any other subcode gives ":3E:00:01".
      mds = r.iSubCode == 0 ? ":3D:33:35" : r.iSubCode == 1 ? ":3E:00:00" : ":3E:00:01";
    } else if (r.iCode == 14) {
      vGetCashUnitErrorMDS(code, mds);
    } else if (r.iCode == 15) {
      const size_t at = r.strText.find("==");
      // Exactly one "==" splits code from MDS: "0354==:3E:00:00" does, "a==b==c" does not and
      // falls to the defaults.
      if (at != std::string::npos && r.strText.find("==", at + 2) == std::string::npos) {
        code = r.strText.substr(0, at);
        mds = r.strText.substr(at + 2);
      }
      defaults();
    }
  } catch (...) {
    g_oTrace.vPrintError("ODDCMsgCN01::vGetSpecifiedErrMDSByRootReason Exception...\n");
  }
}

void ODDCMsgCN01::vTransDispErrToDDCerr(int error, std::string& code, std::string& mds) const {
  try {
    char path[600];
    // The map file in the run folder is keyed by the decimal error number; COINDISPENSER gives the
    // code and MDS_CN01 the MDS, each padded by sPad4.
    std::snprintf(path, sizeof path, "%s\\DispenserCodeToDDCMap.ini", g_oConfiguration.strRunFolder().c_str());
    g_oTrace.vPrint("Error Code To Err MDS:%d\n", error);
    char key[16];
    std::snprintf(key, sizeof key, "%d", error);
    char value[129] = {};
    GetPrivateProfileStringA("COINDISPENSER", key, "", value, sizeof value, path);
    if (value[0]) code = sPad4(value);
    // Cleared so the second test reflects only its own lookup.
    value[0] = 0;
    GetPrivateProfileStringA("MDS_CN01", key, "", value, sizeof value, path);
    if (value[0]) mds = sPad4(value);
  } catch (...) {
    g_oTrace.vPrintError("ODDCMsgCN01::vTransDispErrToDDCerr Exception...\n");
  }
}

// --- Thread ----------------------------------------------------------------

void ODDCMsgCN01::vServePass() {
  // Only the first message of a pass reloads the records; later ones reuse them.
  bool refresh = true;
  tErrRootReason record;
  // Consumes a flag only when it is exactly 1 and tells whether it did.
  auto serve = [&](const char* flag) {
    auto it = m_mapEventFlags.find(flag);
    if (it == m_mapEventFlags.end() || it->second != 1) return false;
    it->second = 0;
    return true;
  };
  if (serve("CDM_CU_POS_1_EVENT")) {
    record.iCode = 16;
    vSetUnsolicitedMsg(&record, nullptr, refresh);
    vNotice();
    refresh = false;
    // A false pause ends the pass at once, leaving later flags for the next one.
    if (!bPause(500)) return;
  }
  for (int n = 2; n <= 4; ++n) {
    char flag[32];
    std::snprintf(flag, sizeof flag, "CDM_CU_POS_%d_EVENT", n);
    if (iGetFlag(flag) != 1) continue;
    const std::string before = sReadDevice("MDSStatus");
    serve(flag);
    // Position n gives code 15 + n, so n = 3 gives 18 and hopper 3; a notice goes out only when
    // the stored text changed.
    record.iCode = 15 + n;
    vSetUnsolicitedMsg(&record, nullptr, refresh);
    if (sReadDevice("MDSStatus") != before) vNotice();
    refresh = false;
    if (!bPause(500)) return;
  }
  // at() throws if a name is absent; both are in the constructor's list.
  auto& hw = m_mapEventFlags.at("CDM_STAT_HWERROR");
  auto& online = m_mapEventFlags.at("CDM_STAT_ONLINE");
  // Both flags set clear each other with no message; exactly one sends the dispenser state as code
  // 10.
  if (hw == 1 && online == 1) {
    hw = 0;
    online = 0;
  } else if (hw == 1 || online == 1) {
    hw = 0;
    online = 0;
    record.iCode = 10;
    vSetUnsolicitedMsg(&record, nullptr, refresh);
    vNotice();
    bPause(500);
  }
}

int ODDCMsgCN01::Svc() {
  while (!bStopping()) {
    // A fault ends only the pass it happened in.
    try {
      // A throw ends only the current pass; the loop then pauses and continues.
      if (bIsIdleState()) vServePass();
    } catch (...) {
      g_oTrace.vPrintError("ODDCMsgCN01::Svc() Exception...\n");
    }
    // Stops when the pause returns false or bStopping is true.
    if (!bPause(500)) break;
  }
  return 0;
}

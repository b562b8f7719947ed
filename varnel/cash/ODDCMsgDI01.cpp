/*
 * Turns the dispenser's unit, bin and device state into DDC status texts. Svc loops while the
 * service runs; when the terminal is idle, vServePass takes each event flag set to 1, builds an
 * MDS part through vSetUnsolicitedMsg, stores it under CashHandler/MDSStatus in the device file
 * and sends a notice to the host link window. The derivation methods read the unit records from
 * vUnits and the note types from OCashBox, and give each hopper a letter by note type whose case
 * follows its status. m_aLastStatus holds the last status of hoppers 1 to 4, so GetCashUnitMsgType
 * can tell a change from a steady state; RefreshLastStatus resets that baseline. Solicited replies
 * go through vSetSolicitedMsg, which works from the root reason kept in m_aErr[0].
 */
#include "cash/ODDCMsgDI01.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/AppGlobals.h"
#include "app/DeviceGlobals.h"
#include "Hardware/OCDM.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "cash/OCashBox.h"
#include "generic/OGeneric.h"
#include "states/OInService.h"
#include "trans/OProcFunction.h"
#include "trans/OTransTools.h"

namespace {

using ddcstatus::bMdsExtension;
using ddcstatus::sHopperCode;
using ddcstatus::sPad4;

// The all-good MDS part; every builder below falls back to it when nothing else applies.
constexpr char kGood[] = ":00:00:00";
constexpr int kReadTimeout = 180000;

// Unit kinds of the library's unit record.
bool bIsReject(const tCashBox& u) { return u.ucType == 6; }
// A unit of either bin kind is kept out of the bill checks, because bIsBill accepts only types
// 240, 0 and 3.
bool bIsRetract(const tCashBox& u) { return u.ucType == 2; }
bool bIsBill(const tCashBox& u) { return u.ucType == 240 || u.ucType == 0 || u.ucType == 3; }
// A unit without a position has no physical units.
bool bHasPosition(const tCashBox& u) { return u.cNumber != 0; }
// '@' stands for "no hopper", so the digit range checks below ('0' to '4', '1' to '4') never match
// a unit without a position.
char cHopperOf(const tCashBox& u) { return bHasPosition(u) ? u.cNumber : '@'; }
// strnlen keeps the copy inside szId even when the field fills its whole size without a
// terminator.
std::string sId(const tCashBox& u) { return std::string(u.szId, strnlen(u.szId, sizeof u.szId)); }

// Each mask is cut to its low nibble and printed as one hex digit after a literal 0, so the result
// always has the form lead:0X:0X; for example ":3D" with low 5 and high 0 gives ":3D:05:00".
std::string sMasks(const char* lead, unsigned low, unsigned high) {
  char mds[16];
  std::snprintf(mds, sizeof mds, "%s:0%X:0%X", lead, low & 0xF, high & 0xF);
  return mds;
}

// ":61:%02X:00" with the presence mask: from 0x7F a present reject cassette
// clears bit 0, a present cassette of hopper d (0 to 4) bit d.
std::string sPresenceMds(const std::vector<tCashBox>& units) {
  // Example: a present reject cassette and present hoppers 1 and 2 clear bits 0, 1 and 2, which
  // leaves 0x78 and the text ":61:78:00".
  unsigned mask = 0x7F;
  for (const tCashBox& u : units) {
    // Retract units and units in status 6 never clear a bit, so they read as absent.
    if (bIsRetract(u) || u.ucCuStatus == 6) continue;
    if (bIsReject(u)) mask &= ~1u;
    else if (cHopperOf(u) >= '0' && cHopperOf(u) <= '4') mask &= ~(1u << (cHopperOf(u) - '0'));
  }
  char mds[16];
  std::snprintf(mds, sizeof mds, ":61:%02X:00", mask);
  return mds;
}

// Reads a key from the device file, with def as the fallback; values longer than 255 characters
// come back cut.
std::string sReadDevice(const char* section, const char* key, const char* def) {
  char text[256] = {};
  GetPrivateProfileStringA(section, key, def, text, sizeof text, g_oConfiguration.m_szDevicePath);
  return text;
}

void vWriteDevice(const char* section, const char* key, const std::string& value) {
  WritePrivateProfileStringA(section, key, value.c_str(), g_oConfiguration.m_szDevicePath);
}

}  // namespace

// A function-local static, so the single instance is built on first use and every caller shares
// it.
ODDCMsgDI01* ODDCMsgDI01::GetInstance() {
  static ODDCMsgDI01 instance;
  return &instance;
}

// Registers the eight event flag names that CheckAllStatusAfterMaintainanceMode raises and
// vServePass serves.
ODDCMsgDI01::ODDCMsgDI01()
    : ODDCStatusBase("ODDCMsgDI01", {"CDM_STAT_HWERROR", "CDM_STAT_ONLINE", "CDM_CU_POS_1_EVENT", "CDM_CU_POS_2_EVENT",
                                     "CDM_CU_POS_3_EVENT", "CDM_CU_POS_4_EVENT", "CDM_REJ_BIN_EVENT",
                                     "CDM_RET_BIN_EVENT"}) {}

int ODDCMsgDI01::iLastStatus(char hopper) const {
  // Only hoppers '1' to '4' have a baseline slot (index 0 is never used); every other hopper reads
  // as status 6.
  return hopper >= '1' && hopper <= '4' ? m_aLastStatus[hopper - '0'] : 6;
}

int ODDCMsgDI01::GetCashUnitStatusByHopper(char hopper) {
  try {
    for (const tCashBox& u : vUnits())
      if (bHasPosition(u) && u.cNumber == hopper) return u.ucCuStatus;
    // 6 is also the value reported when no positioned unit has this hopper number or when the read
    // throws.
    return 6;
  } catch (...) {
    g_oTrace.vPrint("ODDCMsgDI01::GetCashUnitStatusByHopper() Exception...\n");
    return 6;
  }
}

void ODDCMsgDI01::RefreshLastStatus() {
  try {
    // This rebuilds the baseline from the current records, so the next GetCashUnitMsgType call
    // compares against this moment.
    for (char h = '1'; h <= '4'; ++h) m_aLastStatus[h - '0'] = GetCashUnitStatusByHopper(h);
  } catch (...) {
    g_oTrace.vPrint("ODDCMsgDI01::RefreshLastStatus() Exception...\n");
  }
}

void ODDCMsgDI01::vNotice() { g_oGeneric.iSendDeviceFaultMsg(HOST_LINK_WINDOW, '?', 'O', '1'); }

void ODDCMsgDI01::CheckAllStatusAfterMaintainanceMode() {
  // Refreshes the status first, then raises a flag for each fault it finds; the flags are served
  // later by Svc when the terminal is idle.
  if (!g_oConfiguration.bIsDDC()) return;
  try {
    RefreshLatestStatus();
    RefreshLatestCashUnitInfo();
    const int state = iDeviceState();
    // Device states 0 and 6 are the only ones that count as not being a hardware error.
    if (state != 0 && state != 6) vRaiseFlag("CDM_STAT_HWERROR");
    int seen = 0;
    for (const tCashBox& u : vUnits()) {
      const int s = u.ucCuStatus;
      if (bIsReject(u)) {
        seen |= 1;
        // Statuses 0, 3 and 4 of a bin raise nothing; every other status raises the bin's flag.
        if (s != 0 && s != 3 && s != 4) vRaiseFlag("CDM_REJ_BIN_EVENT");
      } else if (bIsRetract(u)) {
        seen |= 2;
        if (s != 0 && s != 3 && s != 4) vRaiseFlag("CDM_RET_BIN_EVENT");
      } else if (s > 2) {
        char name[32];
        std::snprintf(name, sizeof name, "CDM_CU_POS_%d_EVENT", cHopperOf(u) - '0');
        vRaiseFlag(name);
      }
    }
    // A bin absent from the records is reported directly rather than through a flag. Both reports
    // write the same MDSStatus key, so each notice is sent and followed by a pause before the next
    // text overwrites it.
    if (!(seen & 1)) {
      vSetUnsolicitedMsg(nullptr, ":3D:37:39", false, nullptr);
      vNotice();
      bPause(500);
    }
    if (!(seen & 2)) {
      vSetUnsolicitedMsg(nullptr, ":3D:36:39", false, nullptr);
      vNotice();
      bPause(500);
    }
  } catch (...) {
    g_oTrace.vPrint("ODDCMsgDI01::CheckAllStatusAfterMaintainanceMode Exception...\n");
  }
}

void ODDCMsgDI01::vCheckAfterMode(int next, int skip) {
  if (!g_oConfiguration.bIsDDC() || !g_oConfiguration.m_iCashDispenser) return;
  // The stored unsolicited text is cleared and the flags reset before anything else, so a mode
  // change never leaves an older text in place.
  WritePrivateProfileStringA("CashHandler", "MDSStatus", "", g_oConfiguration.m_szDevicePath);
  ResetEvent2Flag();
  // When next equals skip, the caller is moving into the other mode, and the check is left to the
  // next exit.
  if (next == skip) return;
  CheckAllStatusAfterMaintainanceMode();
  // The baseline is taken after the check, so the change reports that follow compare against the
  // state found on leaving the mode.
  RefreshLastStatus();
}

void ODDCMsgDI01::vStoreMds(const std::string& mds) {
  std::string value;
  // Without the MDS extension an empty value is written, which clears the key. With it, the text
  // is "000DI01", the part, a 0x1C separator and one status letter per hopper 1 to 4; for example
  // "000DI01:00:00:00" + FS + "AB@c".
  if (bMdsExtension()) {
    value = "000DI01" + mds + '\x1c';
    for (char h = '1'; h <= '4'; ++h) value += cGetHopperStatusByPos(h, true);
  }
  vWriteDevice("CashHandler", "MDSStatus", value);
}

void ODDCMsgDI01::vSetUnsolicitedMsg(const tErrRootReason* record, const char* mds, bool refresh, int* send) {
  if (!g_oConfiguration.bIsDDC()) return;
  if (refresh) {
    RefreshLatestCashUnitInfo();
    RefreshLatestStatus();
  }
  // A record passed in replaces the stored unsolicited root reason; with a null record, the
  // previous one is used again.
  if (record) m_aErr[1] = *record;
  std::string code;
  std::string part;
  // An explicit MDS part wins over the derivation from the root reason.
  if (mds) {
    part = mds;
  } else {
    const int c = m_aErr[1].iCode;
    // Code 10 is the dispenser, 11 the reject bin, 12 the retract bin, 14 all cash units, and 16
    // to 19 hoppers 1 to 4 (c - 15). Only the MDS part is kept; the derived code is dropped.
    if (c == 0) part = kGood;
    else if (c == 10) strGetDispenserErrMDS(code, part);
    else if (c == 11) strGetRejectBinErrMDS(code, part);
    else if (c == 12) strGetRetractBinErrMDS(code, part);
    else if (c == 14) vGetCashUnitErrorMDS(code, part);
    else if (c >= 16 && c <= 19) vGetErrorMDSByHopperID(c - 15, send, code, part);
  }
  // Any code not handled above, and any builder that leaves the part empty, ends up as the
  // all-good text.
  if (part.empty()) part = kGood;
  vStoreMds(part);
}

void ODDCMsgDI01::vSetSolicitedMsg(const tErrRootReason* record, const char* code, const char* mds) {
  if (!g_oConfiguration.bIsDDC()) return;
  RefreshLatestCashUnitInfo();
  RefreshLatestStatus();
  std::string c;
  std::string m;
  if (code) {
    c = code;
    // A null or empty mds with an explicit code becomes the all-good part.
    m = mds && *mds ? mds : kGood;
  } else {
    if (record) m_aErr[0] = *record;
    vGetSpecifiedErrMDSByRootReason(c, m);
  }
  // The solicited text carries the supply status groups of hoppers 1 to 4 next to the code and the
  // MDS part.
  vWriteDevice("CashHandler", "solicitedstatus", ddcstatus::sSolicitedText(c, strGetSupplyStatus(), "D901", m));
}

void ODDCMsgDI01::SetCassetteTamperMsg() {
  if (!g_oConfiguration.bIsDDC()) return;
  try {
    RefreshLatestCashUnitInfo();
    // The tamper text is the presence mask alone, taken from freshly read records.
    vStoreMds(sPresenceMds(vUnits()));
  } catch (...) {
    g_oTrace.vPrint("ODDCMsgDI01::SetCassetteTamperMsg Exception...\n");
  }
}

// --- Derivations -----------------------------------------------------------

int ODDCMsgDI01::iNoteType(const char* id) const {
  // At most eight money boxes are searched; an id that matches none gives note type 0, and the
  // letter builders treat that as unknown.
  const OCashBox& cash = OCashBox::GetInstance();
  for (int i = 0; i < cash.iGetMoneyBoxCount() && i < 8; ++i) {
    const tMoneyBoxInfo* box = cash.pGetMoneyBox(i);
    if (box && std::strncmp(box->szUnitId, id, sizeof box->szUnitId) == 0) return box->iNoteType;
  }
  return 0;
}

char ODDCMsgDI01::cGetHopperStatusChar(const char* id, bool upper, bool byStatus) const {
  const int t = iNoteType(id);
  // Note types 1 to 8 map to letters A to H (type 3 gives 'C' or 'c'); any other type gives 'J',
  // and so does an id that has no unit record.
  if (t < 1 || t > 8) return 'J';
  for (const tCashBox& u : vUnits()) {
    if (sId(u) != id) continue;
    const int s = u.ucCuStatus;
    const char up = static_cast<char>('A' + t - 1);
    const char low = static_cast<char>('a' + t - 1);
    // upper returns the plain note-type letter whatever the status. byStatus only switches case at
    // status 3. Otherwise statuses 3 and 4 give lowercase, 6 gives '@', and 5 and 9 give 'J'.
    if (upper) return up;
    if (byStatus) return s < 3 ? up : low;
    if (s == 3 || s == 4) return low;
    if (s == 6) return '@';
    if (s == 5 || s == 9) return 'J';
    return up;
  }
  return 'J';
}

char ODDCMsgDI01::cGetHopperStatusByPos(char hopper, bool byStatus) const {
  for (const tCashBox& u : vUnits())
    if (bIsBill(u) && bHasPosition(u) && u.cNumber == hopper) return cGetHopperStatusChar(sId(u).c_str(), false, byStatus);
  return '@';
}

int ODDCMsgDI01::GetCashUnitMsgType(tCashBox unit, bool store) {
  // Returns 0 when nothing is to be reported, 1 for a status-4 report, 2 for status 3, 3 for
  // status 6, and 4 for any other fault.
  if (!g_oConfiguration.bIsDDC() || !m_pDevice) return 0;
  const char h = cHopperOf(unit);
  const int b = iLastStatus(h);
  const int c = unit.ucCuStatus;
  g_oTrace.vPrint("HopperID:%c, LastState:%d, CurState:%d..\n", h, b, c);
  // With store, the baseline is updated before the result is worked out; the result still uses b,
  // the value read before the update.
  if (store && h >= '1' && h <= '4') m_aLastStatus[h - '0'] = c;
  // Both the old and the new status at 2 or below means no change worth reporting.
  if (b <= 2 && c <= 2) return 0;
  switch (c) {
    case 6: return 3;
    case 5: case 7: case 8: case 9: return 4;
    case 3: return 2;
    case 4: return 1;
    default: break;
  }
  // A current status outside the cases above, for example a recovery to 1, takes its type from the
  // previous status. For example, last 4 and now 1 gives type 1, so the recovery is reported under
  // the same mask family.
  switch (b) {
    case 4: return 1;
    case 3: return 2;
    case 6: return 3;
    default: return 4;
  }
}

// Builds the note-type bitmasks of every unit in the given status. For example, status-4 units of
// note types 1 and 6 give low 1 and high 2.
void ODDCMsgDI01::vMasks(int status, unsigned& low, unsigned& high) const {
  low = high = 0;
  for (const tCashBox& u : vUnits()) {
    if (u.ucCuStatus != status) continue;
    const char l = cGetHopperStatusChar(sId(u).c_str(), true);
    if (l >= 'A' && l <= 'D') low |= 1u << (l - 'A');
    else if (l >= 'E' && l <= 'H') high |= 1u << (l - 'E');
  }
}

void ODDCMsgDI01::strGetIndividualCashUnitErrMDS(tCashBox u, std::string& code, std::string& mds) const {
  if (!g_oConfiguration.bIsDDC() || !m_pDevice) return;
  // Units without a position, or whose note type is unknown, all get the same fixed code and MDS.
  const char l = bHasPosition(u) ? cGetHopperStatusChar(sId(u).c_str(), true) : '@';
  if (l == '@' || l == 'J') {
    code = "0363";
    mds = ":3F:33:36";
    return;
  }
  // One bit for the unit's own letter: A to D go in low, E to H in high.
  const unsigned low = l <= 'D' ? 1u << (l - 'A') : 0;
  const unsigned high = l >= 'E' ? 1u << (l - 'E') : 0;
  const std::string hc = sHopperCode(cHopperOf(u));
  switch (u.ucCuStatus) {
    case 0: case 1: case 2: code = hc; mds = kGood; break;
    case 3: code = hc; mds = sMasks(":2D", low, high); break;
    case 4: code = hc; mds = sMasks(":3D", low, high); break;
    // For statuses 5, 6 and 9 the MDS is built from the second and third characters of the hopper
    // code.
    case 5: case 6: case 9: code = hc; mds = std::string(":3F:3") + hc[1] + ":3" + hc[2]; break;
    default: break;
  }
}

void ODDCMsgDI01::strGetIndividualCashUnitErrMDSEx(std::vector<tCashBox> list, int* send, std::string& code,
                                                   std::string& mds) {
  if (!g_oConfiguration.bIsDDC() || !m_pDevice || list.empty()) return;
  const tCashBox f = list.front();
  // Only the front unit decides; callers sort the list by descending status first. The call also
  // stores that unit's status as the new baseline.
  const int type = GetCashUnitMsgType(f, true);
  unsigned low = 0;
  unsigned high = 0;
  if (type == 1 || type == 2) {
    // Types 1 and 2 report every unit currently in status 4 or 3, not only this one.
    vMasks(type == 1 ? 4 : 3, low, high);
    code = sHopperCode(cHopperOf(f));
    mds = sMasks(type == 1 ? ":3D" : ":2D", low, high);
  } else if (type == 3) {
    code = sHopperCode(cHopperOf(f));
    mds = sPresenceMds(vUnits());
  } else if (type == 4 && f.ucCuStatus > 4 && f.ucCuStatus != 6) {
    strGetIndividualCashUnitErrMDS(f, code, mds);
  } else {
    const int state = iDeviceState();
    const bool fine = state == 0 || state == 6;
    code = sHopperCode(cHopperOf(f));
    mds = fine ? kGood : ":3A:35:39";
    // Clearing *send tells vServePass to send no notice: nothing changed and the device is fine.
    if (type == 0 && send && fine) *send = 0;
  }
}

void ODDCMsgDI01::vGetErrorMDSByHopperID(int hopper, int* send, std::string& code, std::string& mds) {
  if (!g_oConfiguration.bIsDDC() || !m_pDevice) return;
  try {
    for (const tCashBox& u : vUnits()) {
      // Only the first unit whose hopper digit matches is looked at.
      if (cHopperOf(u) != '0' + hopper) continue;
      // A unit whose id has no money box record gets its own fixed code and MDS.
      if (iNoteType(sId(u).c_str()) == 0) {
        code = "0654";
        mds = ":3F:36:35";
        g_oTrace.vPrint("HopperID:%d Not Find From DB..\n", hopper);
        return;
      }
      strGetIndividualCashUnitErrMDSEx({u}, send, code, mds);
      return;
    }
  } catch (...) {
    g_oTrace.vPrint("ODDCMsgDI01::vGetErrorMDSByHopperID Exception...\n");
  }
}

void ODDCMsgDI01::vGetCasPos_CuListByDenoID(int noteType, std::string& hoppers, std::vector<tCashBox>* list) {
  if (!g_oConfiguration.bIsDDC() || !m_pDevice) return;
  try {
    RefreshLatestCashUnitInfo();
    for (const tCashBox& u : vUnits()) {
      const int s = u.ucCuStatus;
      // Statuses 5, 6 and 9 would map to 'J' or '@', so they use the plain letter; that keeps
      // faulty units in the denomination's list.
      char l = s == 5 || s == 6 || s == 9 ? cGetHopperStatusChar(sId(u).c_str(), true)
                                          : cGetHopperStatusChar(sId(u).c_str(), false);
      // Folding to uppercase matches a unit whatever its status. '@' + noteType turns types 1 to 8
      // into 'A' to 'H', so units marked 'J' or '@' never match.
      if (l >= 'a' && l <= 'z') l = static_cast<char>(l - 'a' + 'A');
      if (l != '@' + noteType) continue;
      // Hoppers are joined with ';', for example "1;3"; a unit without a position adds '@'.
      if (!hoppers.empty()) hoppers += ';';
      hoppers += cHopperOf(u);
      if (list) list->push_back(u);
    }
    // Sorting by descending status puts the worst unit first, which is the one
    // strGetIndividualCashUnitErrMDSEx looks at; stable_sort keeps record order among equal
    // statuses.
    if (list && list->size() > 1)
      std::stable_sort(list->begin(), list->end(),
                       [](const tCashBox& a, const tCashBox& b) { return a.ucCuStatus > b.ucCuStatus; });
  } catch (...) {
    g_oTrace.vPrint("ODDCMsgDI01::vGetCasPos_CuListByDenoID Exception...\n");
  }
}

void ODDCMsgDI01::vGetCashUnitErrorMDS(std::string& code, std::string& mds) const {
  if (!g_oConfiguration.bIsDDC() || !m_pDevice) return;
  try {
    std::vector<tCashBox> bills;
    for (const tCashBox& u : vUnits())
      if (bIsBill(u)) bills.push_back(u);
    if (!bills.empty()) {
      // The highest status decides the report, so a unit in status 5 outranks units in status 4.
      std::stable_sort(bills.begin(), bills.end(),
                       [](const tCashBox& a, const tCashBox& b) { return a.ucCuStatus > b.ucCuStatus; });
      const tCashBox& f = bills.front();
      unsigned low = 0;
      unsigned high = 0;
      if (f.ucCuStatus == 4) {
        vMasks(4, low, high);
        code = sHopperCode(cHopperOf(f));
        mds = sMasks(":3D", low, high);
      } else if (f.ucCuStatus == 3) {
        vMasks(3, low, high);
        code = "0005";
        mds = sMasks(":2D", low, high);
      } else if (f.ucCuStatus <= 2) {
        code = "0005";
        mds = kGood;
      } else {
        strGetIndividualCashUnitErrMDS(f, code, mds);
      }
    }
    // Both outputs fall back to fixed values when no bill unit exists or a branch left one of them
    // empty.
    if (code.empty()) code = "0354";
    if (mds.empty()) mds = ":3D:33:35";
  } catch (...) {
    g_oTrace.vPrint("ODDCMsgDI01::vGetCashUnitErrorMDS Exception...\n");
  }
}

namespace {
// The bin table shared by the reject and the retract cassette; digit is the
// MDS's bin digit ('5' reject, '6' retract).
void vBinMds(const tCashBox* bin, uint32_t limit, char digit, const char* missingCode, std::string& code,
             std::string& mds) {
  auto set = [&](const char* c, const char* tail) {
    code = c;
    mds = std::string(":3D:3") + digit + tail;
  };
  // No bin record gives the caller's missing code with tail ":39"; for the reject bin that is
  // "0792" and ":3D:35:39".
  if (!bin) return set(missingCode, ":39");
  const int s = bin->ucCuStatus;
  // A count at or over the limit gives the same report as status 1. Statuses not listed here leave
  // code and mds as they were, and callers fill in their own defaults.
  if (static_cast<uint32_t>(bin->iCount) >= limit || s == 1) return set("0782", ":38");
  if (s == 2) return set("0782", ":26");
  if (s == 5 || s == 9) return set("0672", ":39");
  if (s == 6) return set("0792", ":39");
}
}  // namespace

void ODDCMsgDI01::vBinErrMDS(bool reject, std::string& code, std::string& mds) const {
  if (!g_oConfiguration.bIsDDC() || !m_pDevice) return;
  const std::vector<tCashBox> units = vUnits();
  auto it = std::find_if(units.begin(), units.end(), reject ? bIsReject : bIsRetract);
  // Without a dispenser object, the limits fall back to 150 for the reject bin and 200 for the
  // retract bin.
  const int32_t limit = g_pCDM ? (reject ? g_pCDM->m_iMaxRejectNum : g_pCDM->m_iMaxRetractNum) : (reject ? 150 : 200);
  vBinMds(it != units.end() ? &*it : nullptr, static_cast<uint32_t>(limit), reject ? '5' : '6', reject ? "0792" : "0000",
          code, mds);
}

void ODDCMsgDI01::strGetRejectBinErrMDS(std::string& code, std::string& mds) const { vBinErrMDS(true, code, mds); }

void ODDCMsgDI01::strGetRetractBinErrMDS(std::string& code, std::string& mds) const { vBinErrMDS(false, code, mds); }

void ODDCMsgDI01::strGetDispenserErrMDS(std::string& code, std::string& mds) const {
  if (!g_oConfiguration.bIsDDC() || !m_pDevice) return;
  try {
    const int state = iDeviceState();
    const int error = iLastErrorType();
    char c[128] = {};
    char m[128] = {};
    // Device states 1 and 2 get a fixed report. State 4 takes both the code and the MDS from the
    // mapping file. Any other state takes only the MDS from the mapping, and the code follows
    // whether a shutter is present.
    if (state == 1 || state == 2) {
      code = "0912";
      mds = ":3A:35:39";
    } else if (state == 4) {
      vTransDispErrToDDCDispErr(error, c, m);
      code = c;
      mds = m;
    } else {
      if (error != 0) {
        vTransDispErrToDDCDispErr(error, c, m);
        mds = m;
      } else {
        mds = kGood;
      }
      code = g_pCDM && g_pCDM->bHasShutter() ? "0003" : "0005";
    }
  } catch (...) {
    g_oTrace.vPrint("ODDCMsgDI01::strGetDispenserErrMDS Exception...\n");
  }
}

void ODDCMsgDI01::vTransDispErrToDDCDispErr(int error, char* code, char* mds) const {
  // The error number picks the mapping section by range; for example 12050 falls in KIBCDM and is
  // looked up under the key "12050".
  const char* section = error >= 1101 && error <= 1198     ? "NMD100"
                        : error >= 12031 && error <= 12198 ? "KIBCDM"
                        : error >= 15001 && error <= 15998 ? "KIBCRM"
                                                           : "Others";
  g_oTrace.vPrint("Error Code To Err MDS:%d\n", error);
  char path[600];
  std::snprintf(path, sizeof path, "%s\\DispenserCodeToDDCMap.ini", g_szRunFolder);
  char key[16];
  std::snprintf(key, sizeof key, "%d", error);
  char value[128] = {};
  // The code comes from the range's section, but the MDS is always taken from section MDS_DI01
  // under the same key. Both outputs are written with a 128-character limit, so the caller's
  // buffers must hold that many.
  GetPrivateProfileStringA(section, key, "", value, sizeof value, path);
  code[0] = 0;
  mds[0] = 0;
  if (value[0]) std::snprintf(code, 128, "%s", sPad4(value).c_str());
  GetPrivateProfileStringA("MDS_DI01", key, "", value, sizeof value, path);
  if (value[0]) std::snprintf(mds, 128, "%s", sPad4(value).c_str());
  // An error with no entry gets these fixed fallbacks.
  if (!code[0]) std::snprintf(code, 128, "0592");
  if (!mds[0]) std::snprintf(mds, 128, ":3A:35:39");
}

void ODDCMsgDI01::vGetSpecifiedErrMDSByRootReason(std::string& code, std::string& mds) {
  if (!g_oConfiguration.bIsDDC() || !m_pDevice) return;
  try {
    // Works from the solicited root reason that vSetSolicitedMsg stored, and fills code and mds
    // only where the branch leaves them empty.
    const tErrRootReason r = m_aErr[0];
    auto defaults = [&](const char* c, const char* m) {
      if (code.empty()) code = c;
      if (mds.empty()) mds = m;
    };
    if (r.iCode == 0) {
      code = "0000";
      mds = kGood;
    } else if (r.iCode >= 1 && r.iCode <= 8) {
      std::string hoppers;
      std::vector<tCashBox> list;
      vGetCasPos_CuListByDenoID(r.iCode, hoppers, &list);
      if (list.empty()) {
        code = "0354";
        mds = ":39:36:40";
      } else {
        strGetIndividualCashUnitErrMDSEx(list, nullptr, code, mds);
      }
    } else if (r.iCode == 10) {
      strGetDispenserErrMDS(code, mds);
      defaults("0005", kGood);
    } else if (r.iCode == 11 || r.iCode == 12) {
      if (r.iCode == 11) strGetRejectBinErrMDS(code, mds);
      else strGetRetractBinErrMDS(code, mds);
      defaults("0573", ":3D:33:35");
    } else if (r.iCode == 13) {
      code = r.iSubCode == 0 ? "0005" : "0354";
      mds = r.iSubCode == 0 ? ":22:00:00" : ":39:36:40";
    } else if (r.iCode == 14) {
      vGetCashUnitErrorMDS(code, mds);
    } else if (r.iCode == 15) {
      // Code 15 carries the reply as "code==mds", for example "0123==:3A:00:00". Text with no "=="
      // or with two of them falls back to the defaults.
      const size_t at = r.strText.find("==");
      if (at != std::string::npos && r.strText.find("==", at + 2) == std::string::npos) {
        code = r.strText.substr(0, at);
        mds = r.strText.substr(at + 2);
      }
      defaults("0573", ":3D:33:35");
    }
  } catch (...) {
    g_oTrace.vPrint("ODDCMsgDI01::vGetSpecifiedErrMDSByRootReason Exception...\n");
  }
}

std::string ODDCMsgDI01::strGetHopperNoteCount(char hopper) const {
  const tDispense* request = OCashBox::GetInstance().pGetDispenseAllot();
  // The first allotment entry for this hopper gives its dispensed count; 7 is printed as "07".
  for (const tNotesAllot& e : request->aNotes) {
    if (e.cHopper != hopper) continue;
    char text[16];
    std::snprintf(text, sizeof text, "%02d", e.iDispensed);
    return text;
  }
  // A hopper with no allotment entry reports "00".
  return "00";
}

std::string ODDCMsgDI01::strGetSupplyStatus() const {
  std::string out;
  for (char d = '1'; d <= '4'; ++d) {
    const int n = std::atoi(strGetHopperNoteCount(d).c_str());
    char group[16];
    // Counts of 100 to 199 carry the hundred in position 7.
    std::snprintf(group, sizeof group, "%c%c%02d00%c00", d, cGetHopperStatusByPos(d, true), (n % 100 + 100) % 100,
                  n >= 100 ? '1' : '0');
    // Each group is 9 characters: the hopper digit, its status letter, two count digits, "00", the
    // hundreds flag and "00". For example, hopper 1, letter 'A' and 123 notes give "1A2300100";
    // four groups make 36 characters.
    out += group;
  }
  return out;
}

// --- Thread ----------------------------------------------------------------

void ODDCMsgDI01::vServePass(bool& refresh) {
  tErrRootReason record;
  int send = 1;
  // Takes a flag only when it is set to 1, and clears it so it is served once.
  auto serve = [&](const char* flag) {
    auto it = m_mapEventFlags.find(flag);
    if (it == m_mapEventFlags.end() || it->second != 1) return false;
    it->second = 0;
    return true;
  };
  // After the first message of a pass, later messages skip the record refresh; a pause that
  // returns false ends the pass.
  auto after = [&]() {
    refresh = false;
    return bPause(500);
  };
  if (serve("CDM_CU_POS_1_EVENT")) {
    record.iCode = 16;
    send = 1;
    vSetUnsolicitedMsg(&record, nullptr, refresh, &send);
    // Hopper 1 sends its notice whenever the builder left send at 1; hoppers 2 to 4 also need the
    // stored text to have changed.
    if (send == 1) vNotice();
    if (!after()) return;
  }
  for (int n = 2; n <= 4; ++n) {
    char flag[32];
    std::snprintf(flag, sizeof flag, "CDM_CU_POS_%d_EVENT", n);
    if (iGetFlag(flag) != 1) continue;
    // The stored text is read before the flag is served and the message built, so the comparison
    // below can tell whether anything new was written.
    const std::string before = sReadDevice("CashHandler", "MDSStatus", kGood);
    serve(flag);
    record.iCode = 15 + n;
    send = 1;
    vSetUnsolicitedMsg(&record, nullptr, refresh, &send);
    if (send == 1 && sReadDevice("CashHandler", "MDSStatus", kGood) != before) vNotice();
    if (!after()) return;
  }
  const struct {
    const char* flag;
    int code;
  } bins[] = {{"CDM_REJ_BIN_EVENT", 11}, {"CDM_RET_BIN_EVENT", 12}};
  for (const auto& b : bins) {
    if (!serve(b.flag)) continue;
    record.iCode = b.code;
    vSetUnsolicitedMsg(&record, nullptr, refresh, nullptr);
    vNotice();
    if (!after()) return;
  }
  auto& hw = m_mapEventFlags.at("CDM_STAT_HWERROR");
  auto& online = m_mapEventFlags.at("CDM_STAT_ONLINE");
  // Both flags set together are cleared without a report. Either one alone produces a dispenser
  // report built from code 10.
  if (hw == 1 && online == 1) {
    hw = 0;
    online = 0;
  } else if (hw != 0 || online != 0) {
    hw = 0;
    online = 0;
    record.iCode = 10;
    vSetUnsolicitedMsg(&record, nullptr, refresh, nullptr);
    vNotice();
    after();
  }
}

int ODDCMsgDI01::Svc() {
  // Nothing runs outside DDC. Each loop serves flags only in the idle state, or sends a tamper
  // text in maintenance mode when the dispenser marked its units changed.
  if (!g_oConfiguration.bIsDDC()) return 0;
  while (!bStopping()) {
    // A fault ends only the pass it happened in.
    try {
      if (bIsIdleState()) {
        bool refresh = true;
        vServePass(refresh);
      } else if (g_iTerminalMode == MODE_MAINTENANCE &&
                 GetPrivateProfileIntA("CUSTOMIZE", "ReportCDMCasTamper", 1, g_oConfiguration.m_szCommonConfigPath) &&
                 g_pCDM && g_pCDM->m_bCuChanged == 1) {
        // The changed mark is cleared before the text is built, so each change is reported once.
        g_pCDM->m_bCuChanged = 0;
        SetCassetteTamperMsg();
        vNotice();
      }
    } catch (...) {
      g_oTrace.vPrint("ODDCMsgDI01::Svc() Exception...\n");
    }
    // The 500 ms pause also paces the loop; a false result ends the thread.
    if (!bPause(500)) break;
  }
  return 0;
}

void ODDCMsgDI01::vSetSharedModuleState(int state) {
  // The state a caller sets is the state the cash-in drivers read: a module
  // taken by one side stays taken until it is freed.
  if (state >= 1 && state <= 3) m_iSharedModuleState = state;
}

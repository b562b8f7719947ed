/*
 * Derives the host-facing cash status from the OCashBox model. Boxes are fetched sorted by type,
 * where iNoteType names the logical cassette, or sorted by hopper. Each status character is then
 * mapped through switch tables and [CDM]/[CUSTOMIZE] profile keys. The vUpdate* methods write
 * their results as keys of [CashHandler] in the device file, and vSendReady* post IPC messages to
 * the host link window. State is shared through globals: g_pCDM for failure counts and status
 * codes, g_oGeneric for bin checks and dispense records, and g_oConfiguration for paths and
 * HLX/DDC mode.
 */
#include "cash/CLogicalCassetteMgr.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/DeviceGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "cash/OCashBox.h"
#include "generic/OGeneric.h"
#include "Hardware/OCDM.h"

int deviceStatusCode = 0;
int dispenserResetAttempts = 0;
int g_iDispenserBlocked = 0;

namespace {

// Message ids carried in the COPYDATASTRUCT dwData field.
constexpr int kTermSendReady = 7;
constexpr int kTermSendReadyRecycle = 40;

// Integer from the [CDM] section of the common config file; def when the key is absent.
int iCdmInt(const char* key, int def) {
  return GetPrivateProfileIntA("CDM", key, def, g_oConfiguration.m_szCommonConfigPath);
}

void vWriteCashHandler(const char* key, const char* value) {
  WritePrivateProfileStringA("CashHandler", key, value, g_oConfiguration.m_szDevicePath);
}

// Wrapping the array lets helpers return a whole snapshot by value; each call takes a fresh copy
// from the model.
struct tBoxes {
  tCashBoxInfo a[OCashBox::kMaxCashBoxes];
};

tBoxes ByType() {
  tBoxes b;
  OCashBox::GetInstance().vGetCashBoxSortByType(b.a);
  return b;
}

tBoxes ByHopper() {
  tBoxes b;
  OCashBox::GetInstance().vGetCashBoxSortByHopper(b.a);
  return b;
}

// A box with an empty id is treated as absent throughout this file.
bool bHasId(const tCashBoxInfo& box) { return box.szId[0] != 0; }

// Reject (6) and retract (2) units of the dispenser.
int iReadBins(tCashBox* bins) {
  // Without a dispenser there are no bins; the count is clamped to 0..32 to fit the callers'
  // 32-entry arrays.
  if (!g_pCDM) return 0;
  const int n = g_pCDM->iGetRejectBox(bins);
  return n < 0 ? 0 : (n > 32 ? 32 : n);
}

}  // namespace

CLogicalCassetteMgr& CLogicalCassetteMgr::GetInstance() {
  // The instance is never deleted, so it stays usable during static destruction.
  static CLogicalCassetteMgr* instance = new CLogicalCassetteMgr();
  return *instance;
}

int CLogicalCassetteMgr::iGetNoteCassetteCount() const { return OCashBox::GetInstance().iGetCassetteCount(); }

// Returns the note type of the first box whose id matches in its first 6 characters; null or empty
// id gives 0.
int CLogicalCassetteMgr::iGetLogicalCassette(const char* id) const {
  if (!id || !*id) return 0;
  const tBoxes boxes = ByType();
  for (const tCashBoxInfo& box : boxes.a) {
    if (bHasId(box) && bSameId(box.szId, id)) return box.iNoteType;
  }
  return 0;
}

// Several physical boxes can share note type n, so their allotted notes are summed.
int CLogicalCassetteMgr::iGetLogicalDispensed(int n) const {
  const tBoxes boxes = ByType();
  int sum = 0;
  for (const tCashBoxInfo& box : boxes.a) {
    if (box.iNoteType == n && bHasId(box)) sum += OCashBox::GetInstance().iGetAllotNotesByID(box.szId);
  }
  return sum;
}

// Disabled when h is out of range, no box sits on hopper digit '0'+h, the box has no id, its
// status is empty/error/missing/full, or its failure count reached the retry limit. Example: h=3
// matches cHopper '3'.
bool CLogicalCassetteMgr::bIsHopperDisabled(int h) const {
  if (h < 0 || h >= 255) return true;
  const tBoxes boxes = ByType();
  const tCashBoxInfo* found = nullptr;
  for (const tCashBoxInfo& box : boxes.a) {
    if (box.cHopper == static_cast<char>('0' + h)) {
      found = &box;
      break;
    }
  }
  if (!found || !bHasId(*found)) return true;
  const char s = found->cStatus;
  if (s == '2' || s == '3' || s == '4' || s == '7') return true;
  // Hopper 0 skips the failure-count check.
  if (h > 0 && h < 256 && g_pCDM) {
    const int count = g_pCDM->m_aHopperFailures[h];
    if (static_cast<unsigned>(count) >= g_pCDM->m_uMaxFailureRetryTimes) {
      g_oTrace.vPrint("!!!HOPPER: %d, FAILURE TIMES: %d\n", h, count);
      return true;
    }
  }
  return false;
}

bool CLogicalCassetteMgr::bAllHoppersDisabled() const {
  // Any one usable hopper among 0..31 makes the result false.
  for (int h = 0; h <= 31; ++h) {
    if (!bIsHopperDisabled(h)) return false;
  }
  return true;
}

// Returns 0 when boxes is null or no box sits on hopper '0'+h.
char CLogicalCassetteMgr::cGetStatusByHopper(int h, const tCashBoxInfo* boxes, int count) {
  for (int i = 0; boxes && i < count; ++i) {
    if (boxes[i].cHopper == static_cast<char>('0' + h)) return boxes[i].cStatus;
  }
  return 0;
}

bool CLogicalCassetteMgr::bGetCashBoxByHopper(int h, tCashBoxInfo* out, const tCashBoxInfo* boxes, int count) {
  for (int i = 0; boxes && out && i < count; ++i) {
    if (boxes[i].cHopper == static_cast<char>('0' + h)) {
      *out = boxes[i];
      return true;
    }
  }
  return false;
}

// Good maps to '0' and high to '2'. Low and empty come from [CDM] keys whose defaults 48 and 50
// are the characters '0' and '2'. Any other status, including no matching box, gives '4'.
char CLogicalCassetteMgr::cGetHopperSeverity(int h) const {
  const tBoxes boxes = ByType();
  switch (cGetStatusByHopper(h, boxes.a, OCashBox::kMaxCashBoxes)) {
    case '0': return '0';
    case '1': return static_cast<char>(iCdmInt("HostStatusForLowBox", 48));
    case '2': return static_cast<char>(iCdmInt("HostStatusForEmptyBox", 50));
    case '8': return '2';
    default: return '4';
  }
}

// HLX supply map: good, full or high gives '1', low '2', empty '3', anything else or no box '0'.
char CLogicalCassetteMgr::cGetHopperSupply(int h) const {
  const tBoxes boxes = ByType();
  switch (cGetStatusByHopper(h, boxes.a, OCashBox::kMaxCashBoxes)) {
    case '0': case '7': case '8': return '1';
    case '1': return '2';
    case '2': return '3';
    default: return '0';
  }
}

// DDC variant: only hoppers 0..7, looked up in hopper order; error and full both give '4'.
char CLogicalCassetteMgr::cGetHopperSupplyDDC(int h) const {
  if (h < 0 || h > 7) return '0';
  const tBoxes boxes = ByHopper();
  switch (cGetStatusByHopper(h, boxes.a, OCashBox::kMaxCashBoxes)) {
    case '0': case '8': return '1';
    case '1': return '2';
    case '2': return '3';
    case '3': case '7': return '4';
    default: return '0';
  }
}

// Writes one character per logical cassette, starting at '4'. Unused denominations take the
// HostStatusForNotPresentBox value. Each cassette with boxes takes the lowest severity among them,
// so one working box keeps it usable. Example: boxes at '4' and '0' give '0'. flag becomes 1 when
// some present cassette stays '4'.
void CLogicalCassetteMgr::vGetLogicalErrSeverity(char* text, int* flag) const {
  if (!text || !flag) return;
  *flag = 0;
  const int count = iGetNoteCassetteCount();
  std::memset(text, '4', static_cast<size_t>(count));
  text[count] = 0;
  // Only the first 8 denominations are consulted.
  for (int p = 0; p < count && p < 8; ++p) {
    if (g_oConfiguration.m_aDenomination[p].cUsed == 0)
      text[p] = static_cast<char>(iCdmInt("HostStatusForNotPresentBox", 48));
  }
  const tBoxes boxes = ByType();
  for (int n = 1; n <= count; ++n) {
    bool present = false;
    char lowest = '4';
    for (const tCashBoxInfo& box : boxes.a) {
      if (box.iNoteType != n || !bHasId(box)) continue;
      present = true;
      // Turns the hopper digit back into its number.
      const char s = cGetHopperSeverity(static_cast<unsigned char>(box.cHopper) - '0');
      if (s < lowest) lowest = s;
    }
    if (!present) continue;
    text[n - 1] = lowest;
    if (lowest == '4') *flag = 1;
  }
}

// Fixed four-character text for the first four boxes in hopper order; boxes with note type outside
// 1..8 or no id keep '4'.
void CLogicalCassetteMgr::vGetHopperErrSeverity(char* text, int* flag) const {
  if (!text || !flag) return;
  *flag = 0;
  std::strcpy(text, "4444");
  const tBoxes boxes = ByHopper();
  for (int i = 0; i < 4; ++i) {
    const tCashBoxInfo& box = boxes.a[i];
    if (box.iNoteType < 1 || box.iNoteType > 8 || !bHasId(box)) continue;
    text[i] = cGetHopperSeverity(static_cast<unsigned char>(box.cHopper) - '0');
    if (text[i] == '4') *flag = 1;
  }
}

// HLX writes one character per cassette, others a fixed 8. When a cassette has several boxes, an
// earlier nonzero value that is lower wins. Example: '1' then '3' stays '1'.
void CLogicalCassetteMgr::vGetLogicalSupplyStatus(char* text) const {
  if (!text) return;
  const bool hlx = g_oConfiguration.bIsHLX();
  const int count = hlx ? iGetNoteCassetteCount() : 8;
  std::memset(text, '0', static_cast<size_t>(count));
  text[count] = 0;
  const tBoxes boxes = ByType();
  for (int n = 1; n <= count; ++n) {
    for (const tCashBoxInfo& box : boxes.a) {
      if (box.iNoteType != n || !bHasId(box)) continue;
      const int h = static_cast<unsigned char>(box.cHopper) - '0';
      const char previous = text[n - 1];
      text[n - 1] = hlx ? cGetHopperSupply(h) : cGetHopperSupplyDDC(h);
      if (previous > '0' && previous < text[n - 1]) text[n - 1] = previous;
    }
  }
}

// out needs kMaxCashBoxes entries. Counters of all boxes of note type n are summed into out[n-1],
// and identity fields come from the first such box.
void CLogicalCassetteMgr::vGetLogicalCounters(tCashBoxInfo* out) const {
  if (!out) return;
  std::memset(out, 0, sizeof(tCashBoxInfo) * OCashBox::kMaxCashBoxes);
  tBoxes boxes = ByType();
  for (int n = 1; n <= 8; ++n) {
    for (const tCashBoxInfo& box : boxes.a) {
      if (box.iNoteType != n || !bHasId(box)) continue;
      tCashBoxInfo& sum = out[n - 1];
      sum.iNoteType = n;
      if (!sum.szId[0]) {
        std::memcpy(sum.szId, box.szId, sizeof sum.szId);
        std::memcpy(sum.szCurrency, box.szCurrency, sizeof sum.szCurrency);
        sum.iValue = box.iValue;
        sum.cHopper = box.cHopper;
        sum.cStatus = box.cStatus;
      }
      sum.iLoaded += box.iLoaded;
      sum.iRemaining += box.iRemaining;
      sum.iDispensed += box.iDispensed;
      sum.iRejected += box.iRejected;
      sum.iRetracted += box.iRetracted;
    }
  }
}

bool CLogicalCassetteMgr::bGetLogicalCassette(int n, tCashBoxInfo* out) const {
  // n must be a valid cassette and at most 8, since only 8 sums are built.
  if (!out || !bIsValidLogicalCassette(n) || n > 8) return false;
  tCashBoxInfo all[OCashBox::kMaxCashBoxes];
  vGetLogicalCounters(all);
  *out = all[n - 1];
  return true;
}

// Appends one token per box in hopper order: '<type' for good, '>type' for low or empty, '<:' for
// missing, '=?' for other statuses or no id. Example: a low box of type 2 adds ">2".
void CLogicalCassetteMgr::strGetCassetteStatusSummary(char* text) const {
  if (!text) return;
  text[0] = 0;
  const tBoxes boxes = ByHopper();
  const bool invalidAsZero =
      GetPrivateProfileIntA("CUSTOMIZE", "SendMSGWhenInvalid", 1, g_oConfiguration.m_szCommonConfigPath) != 0;
  std::string out;
  for (const tCashBoxInfo& box : boxes.a) {
    const std::string type = std::to_string(box.iNoteType);
    switch (bHasId(box) ? box.cStatus : 0) {
      case '0': out += "<" + type; break;
      case '1': case '2': out += ">" + type; break;
      // With SendMSGWhenInvalid nonzero (default 1), an error box reports type 0.
      case '3': out += invalidAsZero ? std::string("<0") : "<" + type; break;
      case '4': out += "<:"; break;
      default: out += "=?"; break;
    }
  }
  std::strcpy(text, out.c_str());
}

// Always leaves text empty; in DDC mode it only traces.
void CLogicalCassetteMgr::strGetLastErrorCashBox(char* text) const {
  if (!text) return;
  text[0] = 0;
  if (g_oConfiguration.bIsDDC()) g_oTrace.vPrint("OGeneric::vGetDDCErrorCode NOT AVAILABLE\n");
}

// For each logical cassette i, sums value times purge count over units whose counts at slots 12
// and 24 are both nonzero. Example: value 100, purge 3 gives 300. Units whose id maps to no
// cassette are traced and skipped. Only positive amounts are stored.
void CLogicalCassetteMgr::vBuildNotesMsg(const tCashBox* units, int n, std::map<int, int>& out) const {
  out.clear();
  for (int i = 1; i <= iGetNoteCassetteCount(); ++i) {
    int amount = 0;
    for (int u = 0; units && u < n; ++u) {
      const tCashBox& unit = units[u];
      const int count = unit.iValueAt(12);
      const int purge = unit.iValueAt(24);
      if (!count || !purge) continue;
      // szId has no terminator, so it is copied into a zeroed 7-byte buffer.
      char id[7] = {};
      std::memcpy(id, unit.szId, 6);
      const int cassette = iGetLogicalCassette(id);
      if (!bIsValidLogicalCassette(cassette)) {
        g_oTrace.vPrint(" iSendNotesMsg, CAN'T GET CASSETTE [%s])\n", id);
        continue;
      }
      if (cassette != i) continue;
      amount += unit.iValue * purge;
      g_oTrace.vPrint("NEED TO SET[%s], iCount=[%d], iPurgeCount=[%d]\n", id, count, purge);
      g_oTrace.vPrint("Local CASSETTE[%s]\n", id);
      g_oTrace.vPrint("CREATE MESSAGE CAS[%s], CassetteType[%d]\n", id, cassette);
    }
    if (amount > 0) out[i] = amount;
  }
}

// Status '6' is written as '2'. HLX appends per cassette a zero-padded dispensed count, with
// digits clamped to 2..5 and zeros when the status is '2'. Example: status '1', 3 digits, 12 notes
// gives "1012...". Otherwise four hopper counts are written modulo 100 as two digits.
void CLogicalCassetteMgr::vUpdateTransStatus(char status) const {
  if (!status) return;
  std::string text(1, status == '6' ? '2' : status);
  char field[16];
  if (g_oConfiguration.bIsHLX()) {
    int digits = GetPrivateProfileIntA("atm", "NoteDispensedByteCount", 2, g_oConfiguration.m_szZEPConfigPath);
    digits = digits < 2 ? 2 : digits > 5 ? 5 : digits;
    for (int n = 1; n <= iGetNoteCassetteCount(); ++n) {
      std::snprintf(field, sizeof field, "%0*d", digits, status == '2' ? 0 : iGetLogicalDispensed(n));
      text += field;
    }
  } else {
    const tBoxes boxes = ByHopper();
    for (int i = 0; i < 4; ++i) {
      const int dispensed = bHasId(boxes.a[i]) ? OCashBox::GetInstance().iGetAllotNotesByID(boxes.a[i].szId) : 0;
      std::snprintf(field, sizeof field, "%02d", dispensed % 100);
      text += field;
    }
  }
  vWriteCashHandler("transstatus", text.c_str());
}

// Starts from '0' and lets later steps override earlier ones. Device and bin tests come first,
// then all-four-'4', then the per-status-code [CDM] key, then the max-retract flag, then
// IsBlockTxnFlag. Writes e followed by the per-cassette text s.
void CLogicalCassetteMgr::vUpdateErrSeverity(char t, char* out) const {
  const bool hlx = g_oConfiguration.bIsHLX();
  const int conf = iCdmInt("ErrorSeverityConf", 0);
  char s[16] = {};
  int flag = 0;
  if (hlx) vGetLogicalErrSeverity(s, &flag);
  else vGetHopperErrSeverity(s, &flag);
  // Examines at most the first four characters of s.
  auto anyOf = [&s](char a, char b) {
    for (int i = 0; i < 4 && s[i]; ++i) {
      if (s[i] == a || s[i] == b) return true;
    }
    return false;
  };
  char e = '0';
  if (hlx && conf != 0 && anyOf('4', '2')) e = '2';
  auto deviceTests = [&]() {
    if (g_pCDM && g_pCDM->bIsDeviceFault()) {
      g_oTrace.vPrint("> CashDevice report (Log: %d, Phy: %d)\n", g_pCDM->iGetLastLogicCode(),
                      g_pCDM->iGetLastStatusCode());
      e = '4';
    } else if (g_pCDM && g_pCDM->bIsCashUnitError()) {
      e = '2';
    } else if (flag && conf != 0) {
      e = '2';
    }
  };
  // For t '5' or '2', a bin check result of 4 takes precedence over the device tests.
  if (t == '5' || t == '2') {
    if (g_oGeneric.iCheckDispenserBins() == 4) e = '4';
    else deviceTests();
  } else if (bAllHoppersDisabled() && conf != 0) {
    e = '4';
  } else {
    deviceTests();
  }
  if (hlx && conf != 0 && s[0] == '4' && s[1] == '4' && s[2] == '4' && s[3] == '4') e = '4';
  // Mode 2 clears '2' entries first, so the following anyOf can match only '4'.
  if (hlx && conf == 2) {
    for (int i = 0; i < iGetNoteCassetteCount() && s[i]; ++i) {
      if (s[i] == '2') s[i] = '0';
    }
    if (e == '2' && anyOf('4', '2')) e = '0';
  }
  // A [CDM] key named after the decimal last status code replaces e with its first character.
  if (g_pCDM) {
    char key[16];
    char value[16] = {};
    std::snprintf(key, sizeof key, "%d", g_pCDM->iGetLastStatusCode());
    GetPrivateProfileStringA("CDM", key, "", value, sizeof value, g_oConfiguration.m_szCommonConfigPath);
    if (value[0]) e = value[0];
  }
  if (g_oGeneric.m_cMaxRetractFlag) {
    g_oTrace.vPrint("CLogicalCassetteMgr::vUpdateErrSeverity IsBlockDispenser -> l_acErrSeverity[0] = ENUM_FITNESSVALUE_4");
    e = '4';
  }
  if (GetPrivateProfileIntA("CUSTOMIZE", "IsBlockTxnFlag", 0, g_oConfiguration.m_szCommonConfigPath)) {
    g_oTrace.vPrint("CLogicalCassetteMgr::vUpdateErrSeverity IsBlockTxnFlag -> l_acErrSeverity[0] = ENUM_FITNESSVALUE_4");
    e = '4';
  }
  if (out) *out = e;
  vWriteCashHandler("ErrSeverity", (std::string(1, e) + s).c_str());
}

// The first argument is unused. In DTDiagCode mode it writes the four-digit last status code after
// refreshing device status. For t '1'..'4' with code 0, MSTATErrorDispense or "9999" is used
// instead. Otherwise dispense types default to "03", retract/reject to "34", and the rest write
// "00".
void CLogicalCassetteMgr::vUpdateDiagStatus(char, char t) const {
  char text[32] = {};
  char configured[16] = {};
  if (GetPrivateProfileIntA("atm", "DTDiagCode", 0, g_oConfiguration.m_szZEPConfigPath)) {
    const int c = g_pCDM ? (g_pCDM->pGetDevStatus(nullptr), g_pCDM->iGetLastStatusCode()) : 0;
    std::snprintf(text, sizeof text, "%04d", c);
    if (t >= '1' && t <= '4' && c == 0) {
      GetPrivateProfileStringA("CDM", "MSTATErrorDispense", "", configured, sizeof configured,
                               g_oConfiguration.m_szCommonConfigPath);
      std::snprintf(text, sizeof text, "%s", configured[0] ? configured : "9999");
    }
  } else if (t == '1' || t == '2' || t == '3') {
    GetPrivateProfileStringA("CDM", "MSTATErrorDispense", "", configured, sizeof configured,
                             g_oConfiguration.m_szCommonConfigPath);
    std::snprintf(text, sizeof text, "%s", configured[0] ? configured : "03");
  } else if (t == '4' || t == '5') {
    GetPrivateProfileStringA("CDM", "MSTATErrorRetractReject", "", configured, sizeof configured,
                             g_oConfiguration.m_szCommonConfigPath);
    std::snprintf(text, sizeof text, "%s", configured[0] ? configured : "34");
  } else {
    std::strcpy(text, "00");
  }
  vWriteCashHandler("DiagStatus", text);
}

namespace {
// Error or missing bins give '0'. Good, low or empty give '1' but keep an earlier '4'. Any other
// status gives '4'. Later bins overwrite the result.
char cBinRule(char c, char status) {
  if (status == '3' || status == '4') return '0';
  if (status == '0' || status == '1' || status == '2') return c == '4' ? c : '1';
  return '4';
}
}  // namespace

// The argument is unused. A bin check result of 4 forces '4' and marks the dispenser bin full.
char CLogicalCassetteMgr::cGetBinSupplyStatus(char) const {
  char c = '0';
  tCashBox bins[32];
  const int n = iReadBins(bins);
  for (int i = 0; i < n; ++i) {
    if (bins[i].ucType == 6 || bins[i].ucType == 2) c = cBinRule(c, bins[i].cStatus);
  }
  if (g_oGeneric.iCheckDispenserBins() == 4) {
    c = '4';
    if (g_pCDM) g_pCDM->m_iBinFull = 1;
  }
  return c;
}

// Only retract units (type 2) are folded in, starting from the caller's c.
char CLogicalCassetteMgr::cGetRetractBinStatus(char c) const {
  tCashBox bins[32];
  const int n = iReadBins(bins);
  for (int i = 0; i < n; ++i) {
    if (bins[i].ucType == 2) c = cBinRule(c, bins[i].cStatus);
  }
  return c;
}

// The bin character comes first, then the logical supply text; an unavailable cash-in unit forces
// the first character to '4'.
void CLogicalCassetteMgr::vUpdateSupplyStatus() const {
  char logical[16] = {};
  vGetLogicalSupplyStatus(logical);
  std::string text(1, cGetBinSupplyStatus('0'));
  text += logical;
  if (g_oGeneric.bIsCashInUnavailable()) text[0] = '4';
  vWriteCashHandler("SupplyStatus", text.c_str());
}

// Acts only on a success code. With a shutter stacker, any allot whose dispensed count differs
// from the request gives -4. Otherwise -4 means no notes were dispensed at all.
void CLogicalCassetteMgr::vCheckDispenseResult(int* rc) const {
  if (!rc || *rc != 0) return;
  const tDispense* table = OCashBox::GetInstance().pGetDispenseAllot();
  if (g_pCDM && g_pCDM->m_bHasShutterStacker) {
    for (const tNotesAllot& n : table->aNotes) {
      if (n.iDispensed != n.iRequested) *rc = -4;
    }
  } else {
    bool any = false;
    for (const tNotesAllot& n : table->aNotes) any = any || n.iDispensed > 0;
    if (!any) *rc = -4;
  }
}

// Writes five-digit fields modulo 100000; example: 123 gives "00123". HLX sums by note type and
// writes 7 fields only when there are 7 cassettes, else 4. Otherwise the first four hoppers are
// used. The text is stored as the last dispense record.
void CLogicalCassetteMgr::vLogLastNotesDispensed() const {
  long counters[8] = {};
  int fields = 4;
  if (g_oConfiguration.bIsHLX()) {
    const tBoxes boxes = ByType();
    for (const tCashBoxInfo& box : boxes.a) {
      if (!bHasId(box) || box.iNoteType < 1 || box.iNoteType > 8) continue;
      counters[box.iNoteType - 1] += OCashBox::GetInstance().iGetAllotNotesByID(box.szId);
    }
    fields = iGetNoteCassetteCount() == 7 ? 7 : 4;
  } else {
    const tBoxes boxes = ByHopper();
    for (int i = 0; i < 4; ++i) {
      if (bHasId(boxes.a[i])) counters[i] = OCashBox::GetInstance().iGetAllotNotesByID(boxes.a[i].szId);
    }
  }
  std::string text;
  char field[16];
  for (int i = 0; i < fields; ++i) {
    std::snprintf(field, sizeof field, "%05ld", counters[i] % 100000);
    text += field;
  }
  g_oTrace.vPrint("LAST NOTES DISPENSED: %s.\n", text.c_str());
  std::snprintf(g_oGeneric.m_szLastDispense, sizeof g_oGeneric.m_szLastDispense, "%s", text.c_str());
  g_oGeneric.iSetLastDispenseRecord();
}

// Active only in DDC with SendStatusAfterDispense set. The first call just stores a snapshot and
// returns false. Later calls set changed when some index is non-good in both the new and the
// previous snapshot, with boxes without id counting as good. The snapshot is replaced on every
// call.
bool CLogicalCassetteMgr::bSendStatusAfterDispense() {
  static bool first = true;
  static tBoxes previous;
  if (!g_oConfiguration.bIsDDC() || iCdmInt("SendStatusAfterDispense", 0) == 0) return false;
  const tBoxes now = ByHopper();
  if (first) {
    first = false;
    previous = now;
    return false;
  }
  bool changed = false;
  for (int i = 0; i < OCashBox::kMaxCashBoxes; ++i) {
    const char a = bHasId(now.a[i]) ? now.a[i].cStatus : '0';
    const char b = bHasId(previous.a[i]) ? previous.a[i].cStatus : '0';
    if (a != '0' && b != '0') changed = true;
  }
  previous = now;
  if (changed) {
    char text[32];
    strGetLastErrorCashBox(text);
    g_oGeneric.bUpdateDevFitnessToFile('?', '0', text, nullptr, 0);
    g_oGeneric.iSendDeviceFaultMsg(HOST_LINK_WINDOW, '?', '0');
  }
  return changed;
}

void CLogicalCassetteMgr::vSendReady() const {
  if (g_oConfiguration.bIsDDC() && g_oConfiguration.m_iCashIn)
    g_oTrace.vPrint("CCurrencyAcceptor::iLoadSupplyCounters NOT AVAILABLE\n");
  // Payload 'B' when misc00 is nonzero, else '9'; the length of 1 excludes the terminator.
  char data[2] = {GetPrivateProfileIntA("HLXENPARAM", "misc00", 0, g_oConfiguration.m_szZEPConfigPath) ? 'B' : '9',
                  0};
  COPYDATASTRUCT cds{static_cast<ULONG_PTR>(kTermSendReady), 1, data};
  g_oGeneric.iSendIPCMsg(HOST_LINK_WINDOW, &cds);
}

void CLogicalCassetteMgr::vSendReadyRecycle() const {
  char text[16];
  // Field separator 0x1C followed by the last four digits of the serial number; the sent length
  // includes the terminator.
  std::snprintf(text, sizeof text, "%c%04d", 0x1C, g_oGeneric.iGetLastTransSerialNo() % 10000);
  COPYDATASTRUCT cds{static_cast<ULONG_PTR>(kTermSendReadyRecycle), static_cast<DWORD>(std::strlen(text) + 1), text};
  g_oGeneric.iSendIPCMsg(HOST_LINK_WINDOW, &cds);
}

// Drum map: good or '5' give '1', low '2', empty '3', full '4'. Invalid gives '0' when
// SendMSGWhenInvalid is nonzero, else '3'.
char cDrumSupplyStatus(char unitStatus) {
  switch (unitStatus) {
    case '0': case '5': return '1';
    case '1': return '2';
    case '2': return '3';
    case '3': return GetPrivateProfileIntA("CUSTOMIZE", "SendMSGWhenInvalid", 1, g_oConfiguration.m_szCommonConfigPath) ? '0' : '3';
    case '7': return '4';
    default: return '0';
  }
}

// Box map: good, low, empty and '5' all give '1', full gives '3', and invalid follows
// SendMSGWhenInvalid as in the drum map.
char cBoxSupplyStatus(char unitStatus) {
  switch (unitStatus) {
    case '0': case '1': case '2': case '5': return '1';
    case '3': return GetPrivateProfileIntA("CUSTOMIZE", "SendMSGWhenInvalid", 1, g_oConfiguration.m_szCommonConfigPath) ? '0' : '3';
    case '7': return '3';
    default: return '0';
  }
}

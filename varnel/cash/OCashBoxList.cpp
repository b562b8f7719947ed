// The terminal-wide cash-unit list and its printout.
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
#include "KIB_CIM.h"
#include "KIB_IPM.h"

namespace {

// Reads an integer from the [CIM] section of the common configuration.
int iCim(const char* key, int def) {
  return static_cast<int>(GetPrivateProfileIntA("CIM", key, def, g_oConfiguration.m_szCommonConfigPath));
}

// [CUSTOMIZE] S0_I3: the cash-in unit listed as "AC_A".
std::string sAcceptUnitId() {
  char id[8] = {};
  // At most 5 characters are read, because the buffer size passed is 6.
  GetPrivateProfileStringA("CUSTOMIZE", "S0_I3", "S0_I3", id, 6, g_oConfiguration.m_szCommonConfigPath);
  return id;
}

// The id stops at the first NUL or after 5 characters.
std::string sUnitId(const tCashBox& unit) { return std::string(unit.szId, strnlen(unit.szId, 5)); }

void vSetUnitId(tCashBox& unit, const char* id) {
  // Cleared first so no bytes of the previous id remain past the new one.
  std::memset(unit.szId, 0, sizeof unit.szId);
  std::snprintf(unit.szId, sizeof unit.szId, "%s", id);
}

// The cash-in module's units, bounded by the 32 records read.
int iReadCashInUnits(tCashBox* units) {
  if (!g_pCIM) return 0;
  tDevReturn ret[kDevReturnEntries] = {};
  int count = OCashBox::kMaxCashBoxes;
  // A non-zero device return yields no units; otherwise the count is clamped to 0..32.
  if (g_pCIM->GetCashUnitInfo(units, &count, ret, 180000) != 0) return 0;
  return count < 0 ? 0 : (count > OCashBox::kMaxCashBoxes ? OCashBox::kMaxCashBoxes : count);
}

// Bins are read only when the cheque type is 3 and the module object exists.
bool bIpmConfigured() { return g_oConfiguration.m_iChequeType == 3 && g_pIPM; }

constexpr int kMaxIpmBins = 16;

}  // namespace

// Maps bin codes onto box status characters: 1 to OK, 2 to FULL, 3 to HIGH, 5 to MISS, and any
// other code to ERR.
char OCashBox::cGetIPMBinStatus(int status) {
  switch (status) {
    case 1: return '0';
    case 2: return '7';
    case 3: return '8';
    case 5: return '4';
    default: return '3';
  }
}

// Always returns 0. The count is zeroed first so early exits report no bins, and room is the
// caller's count capped at 16, or 0 for a null array. A failed device read yields 0 bins.
int OCashBox::bGetIPMBinInfo(tCashBox* units, int* count) const {
  if (!count) return 0;
  const int room = units ? (*count > kMaxIpmBins ? kMaxIpmBins : (*count < 0 ? 0 : *count)) : 0;
  *count = 0;
  if (!bIpmConfigured() || room == 0) return 0;
  _ipm_media_bin bins[kMaxIpmBins] = {};
  int m = room;
  tDevReturn ret[kDevReturnEntries] = {};
  if (g_pIPM->GetMediaBinInfo(bins, &m, ret, 180000) != 0) m = 0;
  if (m > room) m = room;
  if (m < 0) m = 0;
  const int hopperPos =
      static_cast<int>(GetPrivateProfileIntA("CHK", "HopperPos", 5, g_oConfiguration.m_szCommonConfigPath));
  for (int i = 0; i < m; ++i) {
    const _ipm_media_bin& bin = bins[i];
    tCashBox& unit = units[i];
    unit = tCashBox{};
    // The bin total fills both the loaded and cash-in counters, the notes in the bin become the
    // count, and the bin type is kept in iRetracted.
    unit.iLoaded = unit.iCashInCount = bin.iCount;
    unit.iCount = bin.iInBin;
    unit.iRetracted = bin.usType;
    unit.iCapacity = bin.iCapacity;
    std::memcpy(unit.szId, bin.szId, strnlen(bin.szId, 5));
    unit.cStatus = cGetIPMBinStatus(bin.usStatus);
    const size_t nameLength = strnlen(bin.szName, sizeof bin.szName);
    // The hopper is the character at 1-based position HopperPos (default 5) of the bin name, or
    // '0' plus the index when the name is shorter. For example, "BIN01" gives '1'.
    unit.cNumber = hopperPos >= 1 && nameLength >= static_cast<size_t>(hopperPos) ? bin.szName[hopperPos - 1]
                                                                                  : static_cast<char>('0' + i);
    // Type 2 bins become retract units with a blank currency; all others become cash-in units
    // (255) with currency "CHK".
    if (bin.usType == 2) {
      unit.ucType = 2;
      std::memcpy(unit.acCurrency, "   ", 3);
    } else {
      unit.ucType = 255;
      std::memcpy(unit.acCurrency, "CHK", 3);
    }
  }
  *count = m;
  return 0;
}

int OCashBox::iAppendIPMBins(tCashBox* units, int* count, const tCashBox* bins, int binCount) const {
  // Missing inputs or no IPM return the current count unchanged.
  if (!units || !count || !bins || !bIpmConfigured()) return count ? *count : 0;
  int n = *count < 0 ? 0 : (*count > kMaxCashBoxes ? kMaxCashBoxes : *count);
  tDevReturn ret[kDevReturnEntries] = {};
  _CIM_CAPS cimCaps = {};
  _ipm_caps ipmCaps = {};
  // When the cash-in module does item processing and the IPM reports sharing, a bin is skipped if
  // its id is empty or already among the units listed on entry. Appending stops at 32.
  const bool shared = g_pCIM && g_pCIM->GetCaps(ret, &cimCaps, 180000) == 0 && cimCaps.bItemProcessing &&
                      g_pIPM->GetCaps(ret, &ipmCaps, 180000) == 0 && ipmCaps.bSharedWithCashIn;
  const int listed = n;
  for (int b = 0; b < binCount && n < kMaxCashBoxes; ++b) {
    if (shared) {
      const std::string id = sUnitId(bins[b]);
      if (id.empty()) continue;
      bool known = false;
      for (int i = 0; i < listed && !known; ++i) known = sUnitId(units[i]) == id;
      if (known) continue;
    }
    units[n++] = bins[b];
  }
  *count = n;
  return n;
}

void OCashBox::strGetCashUnitTypeText(int type, char* text) {
  if (!text) return;
  const char* name = "UNKN";
  switch (type) {
    case 0: name = "RCYC"; break;
    case 2: name = "RETR"; break;
    case 3: name = "RCNT"; break;
    case 6: name = "REJ"; break;
    case 240: name = "BILL"; break;
    case 255: name = "CIN"; break;
    default: break;
  }
  // Unknown types give "UNKN"; the buffer must hold 5 bytes.
  std::strcpy(text, name);
}

// The level ranks severity from 0 (OK or HIGH) to 4 (ERR, MISS or unknown); vMergeCashBox uses it
// to pick the worse status.
void OCashBox::strGetCashBoxStatusText(char status, char* text, int* level) {
  const char* name = "UNKN";
  int l = 4;
  switch (status) {
    case '0': name = "OK"; l = 0; break;
    case '1': name = "LOW"; l = 1; break;
    case '2': name = "EMPTY"; l = 2; break;
    case '3': name = "ERR"; l = 4; break;
    case '4': name = "MISS"; l = 4; break;
    case '5': name = "LOW"; l = 1; break;
    case '6': name = "ERR"; l = 4; break;
    case '7': name = "FULL"; l = 3; break;
    case '8': name = "HIGH"; l = 0; break;
    default: break;
  }
  if (text) std::strcpy(text, name);
  if (level) *level = l;
}

int OCashBox::vMergeCashBox(tCashBox* out, const tCashBox* a, const tCashBox* b) {
  if (!out || !a || !b) return 1;
  // Both inputs are copied first, so out may be the same record as a or b. Only the counters and
  // status of out change; its id and value stay.
  const tCashBox first = *a;
  const tCashBox second = *b;
  out->iCount = first.iCount + second.iCount;
  out->iLoaded = first.iLoaded + second.iLoaded;
  out->iDispensed = first.iDispensed + second.iDispensed;
  out->iRejected = first.iRejected + second.iRejected;
  out->iRetracted = first.iRetracted + second.iRetracted;
  out->iCashInCount = first.iCashInCount + second.iCashInCount;
  // When the statuses differ the higher level wins, with ties keeping a's status. For example, LOW
  // merged with EMPTY gives EMPTY.
  if (first.cStatus != second.cStatus) {
    int la = 0;
    int lb = 0;
    strGetCashBoxStatusText(first.cStatus, nullptr, &la);
    strGetCashBoxStatusText(second.cStatus, nullptr, &lb);
    out->cStatus = lb > la ? second.cStatus : first.cStatus;
  }
  return 1;
}

int OCashBox::vSortCashBoxByHopper(tCashBox* units, int count) {
  // Codes below 60 sort by their own value. Higher codes fold in groups of eight onto digit codes,
  // so 'A' (65) sorts with '0' and 'D' (68) with '1'.
  auto key = [](char c) {
    const int code = static_cast<unsigned char>(c);
    return code < 60 ? code : '0' + (code - 60) / 8;
  };
  // Stable exchange sort.
  for (int i = 0; units && i < count; ++i) {
    for (int j = 0; j + 1 < count - i; ++j) {
      // Only a strictly greater key swaps, so units with equal keys keep their order.
      if (key(units[j].cNumber) > key(units[j + 1].cNumber)) {
        const tCashBox t = units[j];
        units[j] = units[j + 1];
        units[j + 1] = t;
      }
    }
  }
  return 0;
}

bool OCashBox::bGetCDMBoxInfo(tCashBox* out, int* count, int moneyBoxOnly) const {
  if (!out || !count) return false;
  if (!g_oConfiguration.m_iCashDispenser || !g_pCDM) {
    *count = 0;
    return false;
  }
  tCashBox units[kMaxCashBoxes] = {};
  unsigned n = kMaxCashBoxes;
  // The call's result is ignored; only the returned count decides success.
  g_pCDM->iGetCassette(units, &n);
  if (n == 0) {
    *count = 0;
    return false;
  }
  int k = 0;
  // Cassettes are listed in money-box slot order, one for each slot whose unit id matches.
  if (moneyBoxOnly) {
    for (int s = 0; s < m_iMoneyBoxSlots; ++s) {
      for (unsigned i = 0; i < n && k < kMaxCashBoxes; ++i) {
        if (m_aMoneyBox[s].szUnitId[0] && std::strncmp(m_aMoneyBox[s].szUnitId, units[i].szId, 6) == 0)
          out[k++] = units[i];
      }
    }
  } else {
    for (unsigned i = 0; i < n; ++i) out[k++] = units[i];
  }
  *count = k;
  return true;
}

bool OCashBox::bGetCIMBoxInfo(tCashBox* out, int* count) const {
  // The count is zeroed before any check, so every failure reports no units.
  if (count) *count = 0;
  if (!out || !count || g_oConfiguration.m_iCashIn == 0) return false;
  try {
    tCashBox units[kMaxCashBoxes] = {};
    const int n = iReadCashInUnits(units);
    const bool merge = iCim("MergeCassetteForCompoundDevice", 0) == 1;
    const std::string accept = sAcceptUnitId();
    int k = 0;
    for (int i = 0; i < n; ++i) {
      tCashBox unit = units[i];
      // With merging on, units without a value, retract units and units of type 6 are left out.
      // Retract units are always left out, and the accept unit is renamed "AC_A".
      if (merge && (unit.iValue == 0 || unit.ucType == 2 || unit.ucType == 6)) continue;
      if (unit.ucType == 2) continue;
      if (sUnitId(unit) == accept) vSetUnitId(unit, "AC_A");
      out[k++] = unit;
    }
    *count = k;
    return true;
  } catch (...) {
    g_oGeneric.vJournalError(2, "*****bGetCIMBoxInfo Failed, Exception\n****");
    return false;
  }
}

bool OCashBox::bGetCIMRetractBoxInfo(tCashBox* unit, int* found) const {
  if (!unit || g_oConfiguration.m_iCashIn == 0 || !g_pCIM) return false;
  tCashBox units[kMaxCashBoxes] = {};
  const int n = iReadCashInUnits(units);
  tCashBox result = {};
  for (int i = 0; i < n; ++i) {
    if (units[i].ucType != 2) continue;
    result = units[i];
    // found is written only when a retract unit exists, so the caller must preset it. With none,
    // unit becomes a zeroed record with id "RET" and the call still returns true.
    if (found) *found = 1;
    break;
  }
  vSetUnitId(result, "RET");
  *unit = result;
  return true;
}

int OCashBox::iMergeCDMWithCIMUnits(const tCashBox* cdm, int nc, const tCashBox* cim, int ni, tCashBox* out, int* n,
                                    int filter) {
  // Returns -1 for any null array, otherwise 0.
  if (!cdm || !cim || !out || !n) return -1;
  int k = 0;
  for (int i = 0; i < nc && k < kMaxCashBoxes; ++i) {
    // The filter drops dispenser units of type 240 or 0, and cash-in units of type 0 or of type
    // 255 with a value.
    if (filter && (cdm[i].ucType == 240 || cdm[i].ucType == 0)) continue;
    out[k++] = cdm[i];
  }
  for (int i = 0; i < ni; ++i) {
    const tCashBox& unit = cim[i];
    if (filter && (unit.ucType == 0 || (unit.ucType == 255 && unit.iValue != 0))) continue;
    bool merged = false;
    // A cash-in unit whose id matches a listed unit is merged into it with summed counters and the
    // worse status; otherwise it is appended while room remains.
    for (int j = 0; j < k && !merged; ++j) {
      if (sUnitId(out[j]) != sUnitId(unit)) continue;
      const tCashBox placed = out[j];
      vMergeCashBox(&out[j], &placed, &unit);
      merged = true;
    }
    if (!merged && k < kMaxCashBoxes) out[k++] = unit;
  }
  *n = k;
  return 0;
}

// Always writes units[0] as "RET" except on the early returns, even when count stays 0. For
// cash-in kind 2, the module's retract unit is found first.
int OCashBox::bGetRetractAndRejectBox(tCashBox* units, int* count, tCashBox* reject) const {
  if (!units || !count) return 0;
  *count = 0;
  tCashBox r = {};
  bool cashInRetract = false;
  const int kind = g_oConfiguration.m_iCashIn;
  tCashBox cashIn[kMaxCashBoxes] = {};
  int ni = 0;
  if (kind == 2) {
    ni = iReadCashInUnits(cashIn);
    for (int i = 0; i < ni; ++i) {
      if (cashIn[i].ucType != 2) continue;
      r = cashIn[i];
      cashInRetract = true;
      *count = 1;
      break;
    }
  }
  const bool dispenser = g_oConfiguration.m_iCashDispenser && g_pCDM;
  tCashBox bins[32] = {};
  // Without a shared cash-in module, the dispenser's retract bins are listed as they are and the
  // reject bin is copied. This path returns before any "RET" renaming.
  if (dispenser && (kind == 0 || kind == 1)) {
    const int b = g_pCDM->iGetRejectBox(bins);
    for (int i = 0; i < b && i < 32; ++i) {
      if (bins[i].ucType == 2 && *count < kMaxCashBoxes) units[(*count)++] = bins[i];
      if (bins[i].ucType == 6 && reject) *reject = bins[i];
    }
    return 1;
  }
  if (dispenser && kind > 1) {
    if (iCim("MergeCassetteForCompoundDevice", 0) == 1) {
      tCashBox cdm[kMaxCashBoxes] = {};
      tDevReturn ret[kDevReturnEntries] = {};
      int nc = g_pCDM->pGetDev()->GetCashUnitInfo(cdm, kMaxCashBoxes, ret, 180000);
      if (nc < 0) nc = 0;
      // With merging configured, the whole merged unit list replaces the retract entry, and the
      // merge result (0) is returned.
      return iMergeCDMWithCIMUnits(cdm, nc, cashIn, ni, units, count, 1);
    }
    const int b = g_pCDM->iGetRejectBox(bins);
    for (int i = 0; i < b && i < 32; ++i) {
      if (bins[i].ucType == 2) {
        // When both devices have a retract unit, both are renamed "RET" and merged, summing
        // counters and keeping the worse status.
        if (cashInRetract) {
          tCashBox cimUnit = r;
          vSetUnitId(cimUnit, "RET");
          vSetUnitId(bins[i], "RET");
          r = cimUnit;
          vMergeCashBox(&r, &cimUnit, &bins[i]);
        } else {
          r = bins[i];
        }
        *count = 1;
      }
      if (bins[i].ucType == 6 && reject) *reject = bins[i];
    }
  }
  vSetUnitId(r, "RET");
  units[0] = r;
  return 1;
}

bool OCashBox::bGetCDMAndCIMBoxInfo(int* count, tCashBox* units, int moneyBoxOnly, int skipDispenser) const {
  if (!count || !units) return false;
  // The caller's count gives the room, capped at 32.
  const int capacity = *count > kMaxCashBoxes ? kMaxCashBoxes : (*count < 0 ? 0 : *count);
  int n = 0;
  if (g_oConfiguration.m_iCashDispenser && g_pCDM && skipDispenser != 1) {
    tCashBox bins[32] = {};
    const int b = g_pCDM->iGetRejectBox(bins);
    for (int i = 0; i < b && i < 32 && n < capacity; ++i) {
      tCashBox unit = bins[i];
      unit.iCashInCount = 0;
      // Capacity is the dispenser's retract or reject limit, with -1 reported as 0.
      const int limit = unit.ucType == 2 ? g_pCDM->m_iMaxRetractNum : g_pCDM->m_iMaxRejectNum;
      unit.iCapacity = limit == -1 ? 0 : limit;
      units[n++] = unit;
    }
    tCashBox cassettes[kMaxCashBoxes] = {};
    int c = 0;
    bGetCDMBoxInfo(cassettes, &c, moneyBoxOnly);
    for (int i = 0; i < c && n < capacity; ++i) {
      cassettes[i].iCashInCount = 0;
      units[n++] = cassettes[i];
    }
  }
  // Only the dispenser units are sorted by hopper; cash-in units and bins follow in read order.
  vSortCashBoxByHopper(units, n);
  if (g_oConfiguration.m_iCashIn != 0 || bIpmConfigured()) {
    try {
      tCashBox bins[kMaxIpmBins] = {};
      int nb = kMaxIpmBins;
      bGetIPMBinInfo(bins, &nb);
      tCashBox cashIn[kMaxCashBoxes] = {};
      int ni = g_oConfiguration.m_iCashIn != 0 ? iReadCashInUnits(cashIn) : 0;
      const int unitCapacity = iCim("CassetteCapacity", 2500);
      const int retractCapacity = iCim("RetractBinCapacity", 2);
      for (int i = 0; i < ni; ++i) {
        tCashBox& u = cashIn[i];
        // Cash-in units move their loaded count into the cash-in counter and take the configured
        // capacity (default 2500). Retract units take the retract capacity (default 2).
        if (u.ucType == 255) {
          u.iCashInCount = u.iLoaded;
          u.iLoaded = 0;
          u.iCapacity = unitCapacity;
        } else if (u.ucType == 2) {
          u.iCapacity = retractCapacity;
        }
      }
      iAppendIPMBins(cashIn, &ni, bins, nb);
      tCashBox taken[kMaxCashBoxes] = {};
      int nt = 0;
      if (iCim("UniteCassettes", 0) == 1) {
        // A unit with the same hopper as the next one is combined into it.
        for (int i = 0; i < ni; ++i) {
          // For example, hoppers '3','3','4' give a list of '3','4' whose first '3' holds both
          // counts. A longer run of equal hoppers accumulates into its last unit.
          if (i + 1 < ni && cashIn[i].cNumber == cashIn[i + 1].cNumber) {
            cashIn[i + 1].iLoaded += cashIn[i].iLoaded;
            cashIn[i + 1].iCount += cashIn[i].iCount;
            cashIn[i + 1].iCashInCount += cashIn[i].iCashInCount;
            continue;
          }
          taken[nt++] = cashIn[i];
        }
      } else {
        for (int i = 0; i < ni; ++i) taken[nt++] = cashIn[i];
      }
      for (int i = 0; i < nt && n < capacity; ++i) units[n++] = taken[i];
    } catch (...) {
      g_oTrace.vPrintError("\t*****bGetCDMAndCIMBoxInfo: get CIM Cash Box, Exception\n****");
    }
  }
  // Records of the caller past the list are cleared.
  std::memset(units + n, 0, sizeof(tCashBox) * static_cast<size_t>(capacity - n));
  *count = n;
  // With nothing listed, the result is whether a dispenser cassette read succeeds; those records
  // are discarded.
  if (n > 0) return true;
  tCashBox scratch[kMaxCashBoxes] = {};
  int c = 0;
  return bGetCDMBoxInfo(scratch, &c, moneyBoxOnly);
}

int OCashBox::GetAllMoneyBoxInfo(int* count, tCashBox* units, void*, int moneyBoxOnly, int skipDispenser) const {
  try {
    if (!count || !units) return 0;
    // Cash-in kinds 0 and 1 use the separate dispenser-plus-cash-in path.
    if (g_oConfiguration.m_iCashIn == 0 || g_oConfiguration.m_iCashIn == 1)
      return bGetCDMAndCIMBoxInfo(count, units, moneyBoxOnly, skipDispenser) ? 1 : 0;
    // Compound device: the cash-in module shares the dispenser.
    const int capacity = *count > kMaxCashBoxes ? kMaxCashBoxes : (*count < 0 ? 0 : *count);
    tCashBox list[kMaxCashBoxes] = {};
    int k = 0;
    tCashBox reject = {};
    bGetRetractAndRejectBox(list, &k, &reject);
    if (k > kMaxCashBoxes) k = kMaxCashBoxes;
    tCashBox cashIn[kMaxCashBoxes] = {};
    int ni = 0;
    bGetCIMBoxInfo(cashIn, &ni);
    const std::string accept = sAcceptUnitId();
    for (int i = 0; i < ni; ++i) {
      tCashBox& u = cashIn[i];
      if (u.ucType != 255) continue;
      u.iCashInCount = u.iLoaded;
      u.iLoaded = 0;
      // The accept unit, by either name, also counts the dispenser reject bin's notes.
      if (sUnitId(u) == "AC_A" || sUnitId(u) == accept) u.iCount += reject.iCount;
    }
    tCashBox cassettes[kMaxCashBoxes] = {};
    int nc = 0;
    if (skipDispenser != 1) bGetCDMBoxInfo(cassettes, &nc, moneyBoxOnly);
    if (g_pCDM && g_pCDM->bIsCompoundRecycler()) {
      for (int c = 0; c < nc; ++c) {
        const tCashBox& cas = cassettes[c];
        bool matched = false;
        for (int i = 0; i < ni && !matched; ++i) {
          tCashBox& u = cashIn[i];
          if (sUnitId(u) != sUnitId(cas)) continue;
          matched = true;
          // For example, a unit whose loaded count was 100, matched to a cassette with 500 loaded,
          // 300 remaining and 10 rejected, gets count 500+100-300-10 = 290. A unit that was OK
          // takes the cassette's differing status.
          const int former = u.iLoaded;
          u.iCashInCount = former;
          u.iLoaded = cas.iLoaded;
          u.iRejected = cas.iRejected;
          u.iCount = cas.iLoaded + former - cas.iCount - cas.iRejected;
          if (u.cStatus == '0' && cas.cStatus != u.cStatus) u.cStatus = cas.cStatus;
        }
        // Cassettes matching no cash-in unit are listed themselves, ahead of all cash-in units.
        if (!matched && k < kMaxCashBoxes) list[k++] = cas;
      }
      for (int i = 0; i < ni && k < kMaxCashBoxes; ++i) list[k++] = cashIn[i];
    } else {
      for (int c = 0; c < nc && k < capacity; ++c) list[k++] = cassettes[c];
      for (int i = 0; i < ni && k < capacity; ++i) list[k++] = cashIn[i];
    }
    vSortCashBoxByHopper(list, k);
    tCashBox bins[kMaxIpmBins] = {};
    int nb = kMaxIpmBins;
    bGetIPMBinInfo(bins, &nb);
    // IPM bins are appended after the sort, so they keep their read order.
    for (int b = 0; b < nb && k < kMaxCashBoxes; ++b) list[k++] = bins[b];
    // The caller's array holds capacity records.
    if (k > capacity) k = capacity;
    std::memcpy(units, list, sizeof(tCashBox) * static_cast<size_t>(k));
    // Records of the caller past the list are cleared.
    std::memset(units + k, 0, sizeof(tCashBox) * static_cast<size_t>(capacity - k));
    *count = k;
    return 1;
  } catch (...) {
    g_oGeneric.vJournalMsg(2, "\t***GetAllMoneyBoxInfo Failed, Exception!***\n");
    return 0;
  }
}

// Money-box filtering is always on. Every unit except reject (6) and retract (2) gets 0x40 plus
// the note type of the last logical box with a matching id. Cassettes of type 240 or 0 without a
// match get "0".
bool OCashBox::bGetAllMoneyBoxInfoWithType(int* count, tCashBox* units, int skipDispenser) const {
  if (!GetAllMoneyBoxInfo(count, units, nullptr, 1, skipDispenser)) return false;
  for (int i = 0; i < *count; ++i) {
    tCashBox& unit = units[i];
    if (unit.ucType == 6 || unit.ucType == 2) continue;
    for (const tCashBoxInfo& box : m_aCashBox) {
      if (box.szId[0] && bSameId(box.szId, unit.szId)) {
        unit.szTypeText[0] = static_cast<char>(0x40 + box.iNoteType);
        unit.szTypeText[1] = 0;
      }
    }
    if ((unit.ucType == 240 || unit.ucType == 0) && !unit.szTypeText[0]) std::strcpy(unit.szTypeText, "0");
  }
  return true;
}

void OCashBox::vPrintCashBoxStatus(int category) const {
  tCashBox units[kMaxCashBoxes] = {};
  int count = kMaxCashBoxes;
  if (!bGetAllMoneyBoxInfoWithType(&count, units, 0)) {
    g_oGeneric.vJournalError(1, "GET CASHBOX INFO FAILED\n");
    return;
  }
  std::string text = "CASSETTE STATUS:\r\n";
  for (int i = 0; i < count; ++i) {
    const tCashBox& u = units[i];
    // Units without an id are not printed.
    if (!u.szId[0]) continue;
    char status[16];
    char type[8];
    strGetCashBoxStatusText(u.cStatus, status, nullptr);
    strGetCashUnitTypeText(u.ucType, type);
    char id[7] = {};
    std::memcpy(id, u.szId, 6);
    char currency[5] = {};
    std::memcpy(currency, u.acCurrency, 4);
    char typeText[21] = {};
    std::memcpy(typeText, u.szTypeText, 20);
    char line[160];
    std::snprintf(line, sizeof line, " CAS(%s):%04d/%04d/%3d/%-3s/%s/%-4s/TYPE(%s)\r\n", id, u.iCount, u.iRejected,
                  u.iValue, currency, status, type, typeText);
    text += line;
  }
  g_oGeneric.vJournalMsg(category, "%s", text.c_str());
}

// The coin part of a payout: the hopper status, the allotment of the reply's
// coins to the hoppers, the dispense and its fault reports, the counters and
// the dispense information.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/AppGlobals.h"
#include "app/DeviceGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "cash/ODDCMsgCN01.h"
#include "cash/ODDCMsgDI01.h"
#include "cash/OHostUMsgMgr.h"
#include "generic/OGeneric.h"
#include "trans/CCoinDispenser.h"
#include "trans/OProcFunction.h"

namespace {

// Device number that `vGetCoinHopperStatus` requires before it reads the hoppers, and the device
// passed to `vInsertMsg` when a coin fault is reported.
constexpr int kCoinDevice = 11;
// Light number set to the guide-light flash state after a successful coin dispense.
constexpr int kCoinOutLight = 10;
// Capacity of every per-hopper array; `iHopperIndex` maps hopper numbers '1' to '8' onto indexes 0
// to 7.
constexpr int kHoppers = 8;
// Only the first four hoppers go into the four-digit dispense-info strings and the five-digit
// counter string.
constexpr int kCountedHoppers = 4;

// `strnlen` bounds the copy by the field size, so an id or currency that fills its field without a
// terminating NUL is still read safely.
std::string sUnitId(const tCashBox& u) { return std::string(u.szId, strnlen(u.szId, sizeof u.szId)); }
std::string sCurrency(const tCashBox& u) {
  return std::string(u.acCurrency, strnlen(u.acCurrency, sizeof u.acCurrency));
}

// Maps the status code to the word used in the status journal; any code not listed, such as 0, 2
// or 3, is printed as NORMAL.
const char* pszHopperState(const tCashBox& u) {
  switch (u.ucCuStatus) {
    case 1: return "FULL";
    case 4: return "EMPTY";
    case 6: return "MISS";
    case 5: case 7: case 8: case 9: return "ERROR";
    default: return "NORMAL";
  }
}

// The coin hoppers as the dispenser reports them; -1 when they cannot be read.
int iReadHoppers(tCashBox (&units)[kHoppers], tDevReturn* ret) {
  // A missing dispenser object gives the same -1 as a failed read, so callers treat both alike.
  if (!g_pCoinCDM) return -1;
  tCashBox all[kHoppers] = {};
  // Reads into a local array so that the kept units can be packed from index 0 of the caller's
  // array; the loop below stops at `kHoppers` even if `read` is larger.
  const int read = g_pCoinCDM->GetCashUnitInfo(all, kHoppers, ret);
  if (read < 0) return -1;
  int n = 0;
  // Keeps only units whose `ucType` is 5, in reported order; for example, types 5, 3, 5 give n =
  // 2, with the third unit stored at index 1.
  for (int i = 0; i < read && i < kHoppers; ++i)
    if (all[i].ucType == 5) units[n++] = all[i];
  return n;
}

// Returns the 0-based hopper slot for '1' to '8', and -1 for any other character; allotment skips
// units whose number gives -1.
int iHopperIndex(char hopper) { return hopper >= '1' && hopper < '1' + kHoppers ? hopper - '1' : -1; }

// A positive `iType` is journaled as an error, and zero or negative as a warning; both lines use
// the same format.
void vJournalDeviceResult(const char* operation, const tDevReturn& r) {
  if (r.iType > 0)
    g_oGeneric.vJournalError(0, "COIN DISPENSER | %s(%d/%d/%s)\n", operation, r.iLogicCode, r.iPhyCode, r.acDescription);
  else
    g_oGeneric.vJournalWarning(0, "COIN DISPENSER | %s(%d/%d/%s)\n", operation, r.iLogicCode, r.iPhyCode,
                               r.acDescription);
}

// The coin status of a failed dispense to the host.
void vReportCoinFault(int type, int result) {
  // On DDC the fault goes out as a solicited CN01 status with root code `type`, plus a host
  // message and a G3 fault; otherwise device fitness Y/'3' is written to file and sent.
  if (g_oConfiguration.bIsDDC()) {
    ODDCMsgCN01& cn01 = *ODDCMsgCN01::oGetInstance();
    tErrRootReason root;
    root.iCode = type;
    cn01.vSetSolicitedMsg(&root, nullptr, nullptr);
    OHostUMsgMgr::oGetInstance()->vInsertMsg(kCoinDevice, type, "");
    g_oGeneric.iSendDeviceFaultMsg(HOST_LINK_WINDOW, 'G', '3');
    // Reported here: the status thread does not report it again.
    if (result == CDM_ERR_HARDWARE) cn01.m_mapEventFlags.at("CDM_STAT_HWERROR") = 0;
    return;
  }
  // The non-DDC path writes the same fitness text '3' that `iCoinDispense` uses when no coin
  // dispenser is configured.
  char text[4] = "3";
  g_oGeneric.bUpdateDevFitnessToFile('Y', '3', text, "", 0);
  g_oGeneric.iSendDeviceFaultMsg(HOST_LINK_WINDOW, 'Y', '3');
}

}  // namespace

// Only `kCoinDevice` is read; any other device number journals the same failure line as an
// unreadable dispenser.
void OProcFunction::vGetCoinHopperStatus(int device) {
  tCashBox units[kHoppers] = {};
  tDevReturn ret[kDevReturnEntries] = {};
  const int count = device == kCoinDevice ? iReadHoppers(units, ret) : -1;
  if (count < 0) {
    g_oGeneric.vJournalMsg(0, "GET COIN HOPPER STATUS FAILED\n");
    return;
  }
  g_oGeneric.vJournalMsg(0, "COIN HOPPER STATUS:\n");
  // Each line shows id, currency padded to three characters, value, state word and count modulo
  // 10000; for example, a count of 12345 prints as 2345.
  for (int i = 0; i < count; ++i)
    g_oGeneric.vJournalMsg(0, "[%s]:/%-3s/%3d/%s/%04d\n", sUnitId(units[i]).c_str(), sCurrency(units[i]).c_str(),
                           units[i].iValue, pszHopperState(units[i]), units[i].iCount % 10000);
}

// `type` starts at 10. NOTES_LEFT or JAM gives 13, and HARDWARE keeps 10. An empty unit may take
// its CN01 position. Otherwise the first hopper whose dispensed count differs from its requested
// count gives its 1-based number. If all counts match, `type` stays 10.
void OProcFunction::vGetCoinDispenseErrorType(int result, const int32_t* requested, const int32_t* dispensed,
                                              int& type) {
  try {
    type = 10;
    if (result == CDM_ERR_NOTES_LEFT || result == CDM_ERR_JAM) {
      type = 13;
      return;
    }
    if (result == CDM_ERR_HARDWARE) return;
    ODDCMsgCN01& cn01 = *ODDCMsgCN01::oGetInstance();
    // Short-circuit order: the position route needs CASH_UNIT_EMPTY, then `bWaitErrorUnit(3000)`
    // returning true, and only then is `DispenseCoinByHostType` read from the common ini and
    // compared with 1.
    if (result == CDM_ERR_CASH_UNIT_EMPTY && cn01.bWaitErrorUnit(3000) &&
        GetPrivateProfileIntA("CoinCassetteType", "DispenseCoinByHostType", 0,
                              g_oConfiguration.m_szCommonConfigPath) == 1) {
      char id[56] = {};
      cn01.GetErrorCUID(id);
      const int position = cn01.iPositionOf(id);
      // Only a positive position is taken; zero or a negative value falls through to the
      // per-hopper comparison.
      if (position > 0) {
        type = position;
        return;
      }
    }
    // For example, requested {5, 3, 0…} and dispensed {5, 1, 0…} differ first at index 1, so
    // `type` is 2.
    for (int h = 0; h < kHoppers; ++h) {
      if (requested[h] != dispensed[h]) {
        type = h + 1;
        return;
      }
    }
  } catch (...) {
    g_oTrace.vPrintError("OProcFunction::vGetCoinDispenseErrorType Exception\n");
  }
}

// Builds four-digit fields for hoppers 1 to 4. For example, requested {12, 0, 3, 0} gives host
// "0012000000030000". The paid string gets the same 16 digits plus the 20-digit amount, 36
// characters in all. Paid goes to buffer 8931, host to 8933.
void OProcFunction::vSetCoinDispenseInfo(const int32_t* requested, const int32_t* dispensed, long long amount) {
  std::string host;
  std::string paid;
  for (int h = 0; h < kCountedHoppers; ++h) {
    char text[8];
    std::snprintf(text, sizeof text, "%04d", requested[h] % 10000);
    host += text;
    std::snprintf(text, sizeof text, "%04d", dispensed[h] % 10000);
    paid += text;
  }
  char total[24];
  // Zero-padded to 20 digits; an amount of 500 becomes nineteen zeros followed by "500"… more
  // exactly, seventeen zeros then "500".
  std::snprintf(total, sizeof total, "%020lld", amount);
  paid += total;
  OBufferMgr::GetInstance().vSetBufferStr(8931, paid.c_str());
  OBufferMgr::GetInstance().vSetBufferStr(8933, host.c_str());
}

// Returns 1 when coins were not configured, could not be allotted or failed to dispense. Returns 0
// after a successful dispense or when no coin was requested.
int OProcFunction::iCoinDispense(int presentMode) {
  // With no coin dispenser the result is always 1; the Y/'3' fault is sent only outside DDC and
  // only when `presentMode` is 1.
  if (!g_oConfiguration.m_iCoinDispenser) {
    g_oTrace.vPrint("CoinDispenser Not Config.");
    if (!g_oConfiguration.bIsDDC() && presentMode == 1) {
      char text[4] = "3";
      g_oGeneric.bUpdateDevFitnessToFile('Y', '3', text, "", 0);
      g_oGeneric.iSendDeviceFaultMsg(HOST_LINK_WINDOW, 'Y', '3');
    }
    return 1;
  }
  // Cleared first so that any early return leaves the per-hopper counts at zero.
  for (int32_t& n : m_aiCoinHopperCount) n = 0;
  // Journals the hopper status, which reads the dispenser once; the allotment below reads it
  // again.
  vGetCoinHopperStatus(kCoinDevice);
  tCashBox units[kHoppers] = {};
  tDevReturn ret[kDevReturnEntries] = {};
  const int read = iReadHoppers(units, ret);
  // A failed read counts as no hoppers, so any positive request then fails allotment and takes the
  // fault report at the shortage check.
  const int count = std::max(read, 0);
  const ODDCMsgCN01& cn01 = *ODDCMsgCN01::oGetInstance();
  // The reply may list more coin types than there are hoppers; at most eight are used.
  const int types = std::min<int>(m_iCoinTypeCount, kHoppers);

  g_oGeneric.vJournalMsg(0, "COIN DISPENSE FROM HOST:\r\n");
  // Journals each requested coin type with the currency of the first unit whose CN01 position
  // equals the type number; if no unit matches, the currency is left blank.
  for (int i = 0; i < types; ++i) {
    if (m_tReplyInfo.aiCoins[i] <= 0) continue;
    std::string currency;
    for (int u = 0; u < count && currency.empty(); ++u)
      if (cn01.iPositionOf(sUnitId(units[u]).c_str()) == i + 1) currency = sCurrency(units[u]);
    g_oGeneric.vJournalMsg(0, "        [%s%d %s] OUT: %02d\r\n", "DENOID", i + 1, currency.c_str(),
                           m_tReplyInfo.aiCoins[i]);
  }

  // Each coin type from the hoppers at its position that hold coins.
  tDispense request{};
  // `values[e]` holds the face value for `request.aNotes[e]`, so the amount can be summed after
  // the dispense; allotment stops at 32 entries.
  int32_t values[32] = {};
  int entries = 0;
  int32_t requested[kHoppers] = {};
  // Each type i is taken from units at position i+1 in reported order, each up to its count. For
  // example, wanting 30 with counts 20 and 50 gives 20 from the first unit and 10 from the second.
  for (int i = 0; i < types; ++i) {
    int want = m_tReplyInfo.aiCoins[i];
    for (int u = 0; u < count && want > 0 && entries < 32; ++u) {
      const tCashBox& b = units[u];
      const int h = iHopperIndex(b.cNumber);
      if (h < 0 || cn01.iPositionOf(sUnitId(b).c_str()) != i + 1) continue;
      // Status 4 and 6 (EMPTY and MISS in `pszHopperState`) and units with no coins are passed
      // over.
      if (b.ucCuStatus == 4 || b.ucCuStatus == 6 || b.iCount <= 0) continue;
      const int have = b.iCount;
      const int take = std::min(want, have);
      tNotesAllot& n = request.aNotes[entries];
      std::memcpy(n.szId, b.szId, sizeof n.szId);
      std::memcpy(n.acCurrency, b.acCurrency, sizeof n.acCurrency);
      n.iRequested = take;
      n.cHopper = b.cNumber;
      values[entries++] = b.iValue;
      // `requested` sums the take per hopper slot; it is later compared with `dispensed` to find
      // the failing hopper.
      requested[h] += take;
      want -= take;
    }
    // Coins still wanted mean the hoppers at that position hold too few; the function returns
    // before the device is touched.
    if (want > 0) {
      g_oGeneric.vJournalMsg(0, "COIN DISPENSE FAIL TO ALLOT COINS, [CAS %s]: [%c]\n", std::to_string(i + 1).c_str(),
                             static_cast<char>('A' + i));
      // A dispenser that cannot even report its hoppers is a device fault.
      if (read < 0) vReportCoinFault(10, ret[0].iLogicCode);
      return 1;
    }
  }
  // No positive coin counts in the reply: nothing to dispense, and this counts as success.
  if (entries == 0) return 0;

  // Reset before the dispense; on failure, `vGetCoinDispenseErrorType` reads the error unit back
  // through `bWaitErrorUnit` and `GetErrorCUID`.
  ODDCMsgCN01::oGetInstance()->vResetErrorUnit();
  std::memset(ret, 0, sizeof ret);
  // The entries' `iDispensed` fields are read after this call, whatever its result.
  const int rc = g_pCoinCDM->Dispense(ret, &request);
  int32_t dispensed[kHoppers] = {};
  long long amount = 0;
  // Sums dispensed coins per hopper and the amount as count × value; for example, 10 coins of
  // value 50 add 500. Each entry's hopper passed `iHopperIndex` during allotment, so the index
  // here is never -1.
  for (int e = 0; e < entries; ++e) {
    const tNotesAllot& n = request.aNotes[e];
    dispensed[iHopperIndex(n.cHopper)] += n.iDispensed;
    amount += static_cast<long long>(n.iDispensed) * values[e];
  }
  // The member counts are kept on failure as well, with partial counts from the dispenser.
  std::memcpy(m_aiCoinHopperCount, dispensed, sizeof m_aiCoinHopperCount);

  // On failure the order is: journal, classify, reset the dispenser, report the fault, then write
  // the dispense info with the partial counts.
  if (rc != 0) {
    vJournalDeviceResult("DISPENSE", ret[0]);
    int type = 10;
    vGetCoinDispenseErrorType(rc, requested, dispensed, type);
    tDevReturn reset[kDevReturnEntries] = {};
    // A failed reset is only journaled; the fault report still follows.
    if (g_pCoinCDM->Reset(reset) != 0) vJournalDeviceResult("RESET", reset[0]);
    vReportCoinFault(type, rc);
    vSetCoinDispenseInfo(requested, dispensed, amount);
    return 1;
  }

  // Success path: the supply counter flag is set, and a COIN_DISPENSE/DISPENSED record is sent to
  // the application.
  ODDCMsgDI01::GetInstance()->vSetSupplyCounterFlag(1);
  tDepositInfoRecord& record = g_oGeneric.m_tDepositInfo;
  // The record is zeroed first so that no text from an earlier operation is left around the two
  // fields written at their offsets.
  std::memset(record.acData, 0, sizeof record.acData);
  std::snprintf(record.acData + tDepositInfoRecord::kFunctionOffset, 128, "%s", "COIN_DISPENSE");
  std::snprintf(record.acData + tDepositInfoRecord::kOperationOffset, 128, "%s", "DISPENSED");
  g_oGeneric.vFillCashInfoUnits(record, ret, tDepositInfoRecord::kDevResultCount);
  g_oGeneric.iSendCashInfoToApp(record);

  // Trace table: '$' ends each row. Each row holds the hopper character and the requested and
  // dispensed counts as four digits.
  std::string table = "  CAS REQUESTED  OUT$";
  for (int e = 0; e < entries; ++e) {
    const tNotesAllot& n = request.aNotes[e];
    char line[96];
    std::snprintf(line, sizeof line, "  %c    %04ld     %04ld$", n.cHopper, static_cast<long>(n.iRequested),
                  static_cast<long>(n.iDispensed));
    table += line;
    g_oGeneric.vJournalMsg(0, "[CAS %s] OUT: %02d\r\n", std::string(n.szId, strnlen(n.szId, sizeof n.szId)).c_str(),
                           n.iDispensed);
  }
  g_oTrace.vPrint("%s\n", table.c_str());

  // The hopper counters: five digits per hopper.
  std::string counters;
  // For example, dispensed {3, 0, 12, 0} gives "00003000000001200000": five digits for each of
  // four hoppers, 20 characters.
  for (int h = 0; h < kCountedHoppers; ++h) {
    char text[8];
    std::snprintf(text, sizeof text, "%05d", dispensed[h] % 100000);
    counters += text;
  }
  // The same counter string goes to the hub's last-dispense record, which is then saved, and to
  // the `CCoinDispenser` counters.
  std::snprintf(g_oGeneric.m_szLastCoinDispense, sizeof g_oGeneric.m_szLastCoinDispense, "%s", counters.c_str());
  g_oGeneric.iSetLastCoinDispenseRecord();
  CCoinDispenser last;
  last.SetCoinsDispensed(counters.c_str());
  last.WriteCounters();

  g_oGeneric.vJournalMsg(0, "COIN PRESENT SUCCESS.\r\n%s", "");
  tDevReturn light[kDevReturnEntries] = {};
  // The coin-out light takes the current guide-light flash state.
  g_oGeneric.iSetLightStatus(kCoinOutLight, g_oGeneric.iGetGuideLightFlashState(), light);
  // Dispense info is written on success too, so buffers 8931 and 8933 hold the final counts either
  // way.
  vSetCoinDispenseInfo(requested, dispensed, amount);
  return 0;
}

/*
 * Splits a withdrawal request, given as a note count per note type, over the cassettes of each
 * type and appends the result to OCashBox's dispense table. For each type, iGetCassetteNotesAllot
 * collects the usable cassettes into an id-ordered map. iNormalBaseAllot or iProportionBaseAllot,
 * chosen by configuration, fills in the allotted counts, and iSetAllotResult copies them into the
 * table. The finished table's note total and amount must then equal the request's.
 * m_szDDCErrorCode is rewritten with a hopper-specific code while cassettes are scanned and
 * restored to the configured code after each type succeeds, so vGetDDCErrorCode reports the code
 * left by the last failure.
 */
#include "cash/ONotesAllotAlgorithm.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "app/AppGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "cash/CLogicalCassetteMgr.h"
#include "cash/OCashBox.h"
#include "cash/ODDCMsgDI01.h"
#include "generic/OGeneric.h"

namespace {

// code is the failing note type, or 13 for a whole-request failure; the dispense error goes to the
// DI01 message.
void vRecordError(int code, int subCode) { ODDCMsgDI01::GetInstance()->vSetDispenseErrorMDS(code, subCode, "", 0); }

uint32_t uAvailable(const ONotesAllotAlgorithm::CandidateMap& map) {
  uint32_t available = 0;
  for (const auto& [id, counts] : map) {
    // Entries with an empty id are left out of the available total, matching their being skipped
    // by both allot methods.
    if (!id.empty()) available += counts.first;
  }
  return available;
}

uint32_t uAllotted(const ONotesAllotAlgorithm::CandidateMap& map) {
  uint32_t sum = 0;
  for (const auto& [id, counts] : map) sum += counts.second;
  return sum;
}

}  // namespace

ONotesAllotAlgorithm* ONotesAllotAlgorithm::oGetInstance() {
  // Created once and never deleted.
  static ONotesAllotAlgorithm* instance = new ONotesAllotAlgorithm();
  return instance;
}

int ONotesAllotAlgorithm::vGetDDCErrorCode(char* out) const {
  // At most 7 characters plus the terminator are copied; the return value is always 0.
  if (out) std::snprintf(out, 8, "%s", m_szDDCErrorCode);
  return 0;
}

void ONotesAllotAlgorithm::vReadConfiguredCode() {
  char path[400];
  std::snprintf(path, sizeof path, "%s\\DispenserCodeToDDCMap.ini", g_szRunFolder);
  // Re-read on every allot, with "0004" used when the file or key is missing.
  GetPrivateProfileStringA("NoteTypeError", "DDCCode", "0004", m_szDDCErrorCode, sizeof m_szDDCErrorCode, path);
}

bool ONotesAllotAlgorithm::bGetAllotMethod() const {
  // Any nonzero notesAllotMethod selects the proportional method; 0 or a missing key selects the
  // sequential one.
  return GetPrivateProfileIntA("CDM", "notesAllotMethod", 0, g_oConfiguration.m_szCommonConfigPath) != 0;
}

int32_t ONotesAllotAlgorithm::iGetNoteValueByType(int noteType) const {
  tCashBoxInfo boxes[OCashBox::kMaxCashBoxes];
  OCashBox::GetInstance().vGetAllCashBox(boxes);
  for (const tCashBoxInfo& box : boxes) {
    // A zero value and a missing type both yield 999999. The request side and the result side
    // apply the same substitution, so the amount check still balances for such boxes.
    if (box.iNoteType == noteType) return box.iValue ? box.iValue : 999999;
  }
  return 999999;
}

int32_t ONotesAllotAlgorithm::iGetNoteValueByID(const char* id) const {
  if (!id) return 999999;
  tCashBoxInfo boxes[OCashBox::kMaxCashBoxes];
  OCashBox::GetInstance().vGetAllCashBox(boxes);
  // Ids are compared as 6-byte fields. "CAS1" becomes CAS1 followed by two zero bytes, so it
  // matches a box id only if the box's remaining bytes are zero too; longer ids are cut to six
  // characters.
  char key[6] = {};
  std::strncpy(key, id, sizeof key);
  for (const tCashBoxInfo& box : boxes) {
    if (std::memcmp(box.szId, key, 6) == 0) return box.iValue ? box.iValue : 999999;
  }
  return 999999;
}

int ONotesAllotAlgorithm::iNotesAllot(const int32_t* requested, int n) {
  // A copy of the configured code is kept because iGetCassetteNotesAllot overwrites the member for
  // every matching cassette.
  vReadConfiguredCode();
  char configured[8];
  std::memcpy(configured, m_szDDCErrorCode, sizeof configured);
  OCashBox& cash = OCashBox::GetInstance();
  // The table is cleared so that counter can index new entries from 0.
  cash.vClearDispenseAllot();
  int counter = 0;
  int64_t requestedTotal = 0;
  int64_t requestedAmount = 0;
  // Note type i+1 is the i-th request. For example, {2, 1} with values 100 and 50 gives a total of
  // 3 notes and an amount of 250.
  for (int i = 0; requested && i < n; ++i) {
    requestedTotal += requested[i];
    requestedAmount += static_cast<int64_t>(requested[i]) * iGetNoteValueByType(i + 1);
  }
  const bool proportional = bGetAllotMethod();
  bool errorRecorded = false;
  for (int i = 0; requested && i < n; ++i) {
    if (requested[i] <= 0) continue;
    const int type = i + 1;
    CandidateMap map;
    // This breaks instead of returning, so the counter and total checks below still run.
    // errorRecorded stops a second error record from overwriting this one.
    if (iGetCassetteNotesAllot(type, map) != 0) {
      errorRecorded = true;
      vRecordError(type, 0);
      g_oGeneric.vJournalError(9, "SET DISPENSE NOTES FAIL. \n\tCASSETTE TYPE INVALID.\n");
      break;
    }
    const uint32_t want = static_cast<uint32_t>(requested[i]);
    // An allot failure returns at once and may leave entries from earlier types in the table.
    if ((proportional ? iProportionBaseAllot(want, map) : iNormalBaseAllot(want, map)) != 0) {
      vRecordError(type, 0);
      return 1;
    }
    if (iSetAllotResult(map, counter) != 0) {
      vRecordError(type, 0);
      g_oGeneric.vJournalError(9, "GET CASSTTE TYPE FAIL. \n\tDENOMINATION INVALID.\n");
      return 1;
    }
    // Restored only after a type succeeds, so a failure leaves the hopper-specific code in place.
    std::memcpy(m_szDDCErrorCode, configured, sizeof configured);
  }
  // No entry was written, for example when every request was 0 or the first requested type had no
  // usable cassette.
  if (counter == 0) {
    g_oGeneric.vJournalError(9, "FUNCTION COMMAND ERROR. \n");
    if (!errorRecorded) vRecordError(13, 1);
    return 1;
  }
  int64_t total = 0;
  int64_t amount = 0;
  for (const tNotesAllot& entry : cash.pGetDispenseAllot()->aNotes) {
    if (entry.iRequested == 0) continue;
    total += entry.iRequested;
    amount += static_cast<int64_t>(entry.iRequested) * iGetNoteValueByID(entry.szId);
  }
  // Both checks must pass. If type 2 had no cassettes after type 1 succeeded, the total falls
  // short and the request fails, with the earlier type-2 error kept.
  if (total == requestedTotal && amount == requestedAmount) return 0;
  if (!errorRecorded) vRecordError(13, 1);
  g_oGeneric.vJournalError(9, "CHECK TOTAL NUMBER(%d) AND AMOUNT(%d) FAIL. \n\tALLOT FUNCTION FATAL ERROR!\n",
                           static_cast<int>(total), static_cast<int>(amount));
  return 1;
}

int ONotesAllotAlgorithm::iGetCassetteNotesAllot(int noteType, CandidateMap& map) {
  map.clear();
  tCashBoxInfo sorted[OCashBox::kMaxCashBoxes];
  if (g_oConfiguration.bIsHLX()) {
    // Map keys reorder the cassettes by id anyway. The sort only decides which cassette's code
    // stays in m_szDDCErrorCode and which box wins when two share an id, since emplace keeps the
    // first.
    OCashBox::GetInstance().vGetCashBoxSortByType(sorted);
    g_oTrace.vPrint("ONotesAllotAlgorithm::iGetCassetteNotesAllot vGetCashBoxSortByType\r\n");
  } else {
    OCashBox::GetInstance().vGetCashBoxSortByHopper(sorted);
    g_oTrace.vPrint("ONotesAllotAlgorithm::iGetCassetteNotesAllot vGetCashBoxSortByHopper\r\n");
  }
  const CLogicalCassetteMgr& cassettes = CLogicalCassetteMgr::GetInstance();
  for (const tCashBoxInfo& box : sorted) {
    if (box.iNoteType != noteType) continue;
    // The code is built from the hopper byte before the disabled check, so disabled cassettes also
    // set it. For hopper '1' (49), 49-32 = 17 gives "0175".
    std::snprintf(m_szDDCErrorCode, sizeof m_szDDCErrorCode, "0%02d5",
                  (static_cast<unsigned char>(box.cHopper) - 32) % 100);
    if (cassettes.bIsHopperDisabled(static_cast<unsigned char>(box.cHopper) - '0')) continue;
    const std::string id(box.szId, strnlen(box.szId, sizeof box.szId));
    // A negative remaining count is clamped to 0, and the allotted count starts at 0.
    map.emplace(id, std::make_pair(static_cast<uint32_t>(box.iRemaining > 0 ? box.iRemaining : 0), 0u));
  }
  if (map.empty()) {
    g_oTrace.vPrint("iGetCassetteNotesAllot Error - Type(%d)\n", noteType);
    return 1;
  }
  return 0;
}

int ONotesAllotAlgorithm::iNormalBaseAllot(uint32_t requested, CandidateMap& map) const {
  // More than 32 candidates is treated as a failure, like an empty map.
  if (map.empty() || map.size() > 32) {
    g_oTrace.vPrint("*Valid number is equal zero(iNormalBaseAllot).\n");
    return 1;
  }
  const uint32_t available = uAvailable(map);
  if (available < requested) {
    g_oTrace.vPrint("*Dispensing total number is greater than remaining total number.\n");
    g_oGeneric.vJournalError(9, "CALCULATE FAIL. REQUESTED[%d], CASSETTE TOTAL[%d].\n", static_cast<int>(requested),
                             static_cast<int>(available));
    return 1;
  }
  uint32_t taken = 0;
  // Cassettes are drained in id order. For 30 notes over A with 20 and B with 25, A gives 20 and B
  // gives 10, leaving B with 15.
  for (auto& [id, counts] : map) {
    if (id.empty()) continue;
    if (counts.first >= requested - taken) {
      counts.second = requested - taken;
      counts.first -= counts.second;
      taken += counts.second;
      break;
    }
    counts.second = counts.first;
    taken += counts.first;
    counts.first = 0;
  }
  if (taken != requested) {
    g_oTrace.vPrint("*Alloting number is not dispensing total number.\n");
    g_oGeneric.vJournalError(9, "CALCULATE FAIL. REQUESTED[%d], ALLOT TOTAL[%d].\n", static_cast<int>(requested),
                             static_cast<int>(taken));
    return 1;
  }
  const uint32_t sum = uAllotted(map);
  if (sum > requested) {
    g_oTrace.vPrint("*Dispensing number is greater than request total number.\n");
    g_oGeneric.vJournalError(9, "CALCULATE FAIL. REQUESTED[%d], DISPENSING TOTAL[%d].\n", static_cast<int>(requested),
                             static_cast<int>(sum));
    return 1;
  }
  return 0;
}

int ONotesAllotAlgorithm::iProportionBaseAllot(uint32_t requested, CandidateMap& map) const {
  if (map.empty() || map.size() > 32) return 1;
  const uint32_t available = uAvailable(map);
  if (requested > available) {
    g_oGeneric.vJournalError(9, "CALCULATE FAIL. REQUESTED[%d], CASSETTE TOTAL[%d].\n", static_cast<int>(requested),
                             static_cast<int>(available));
    return 1;
  }
  uint32_t sum = 0;
  for (auto& [id, counts] : map) {
    if (id.empty()) continue;
    // Each share is floored. For 10 notes over A with 7 and B with 5 (12 available), A gets 5 and
    // B gets 4, a sum of 9.
    const double share = static_cast<double>(requested) * counts.first / available;
    counts.second = static_cast<uint32_t>(share);
    counts.first -= counts.second;
    sum += counts.second;
  }
  if (sum > requested) {
    // Any excess is taken back from the first entries in id order, draining each allotment before
    // moving to the next.
    uint32_t excess = sum - requested;
    for (auto& [id, counts] : map) {
      if (counts.second >= excess) {
        counts.second -= excess;
        counts.first += excess;
        sum -= excess;
        break;
      }
      counts.first += counts.second;
      sum -= counts.second;
      excess -= counts.second;
      counts.second = 0;
    }
  }
  if (sum < requested) {
    // The shortfall goes to the first entries in id order that still have notes. In the example
    // above, A still has 2, so it takes the missing note and ends with 6 against B's 4.
    uint32_t shortBy = requested - sum;
    for (auto& [id, counts] : map) {
      if (counts.first >= shortBy) {
        counts.second += shortBy;
        counts.first -= shortBy;
        sum += shortBy;
        break;
      }
      counts.second += counts.first;
      sum += counts.first;
      shortBy -= counts.first;
      counts.first = 0;
    }
  }
  if (sum != requested) {
    g_oGeneric.vJournalError(9, "CALCULATE FAIL. REMAINDIFF[%d], DISPTOTALNUM[%d].\n", static_cast<int>(sum),
                             static_cast<int>(requested));
    return 1;
  }
  const uint32_t allotted = uAllotted(map);
  if (allotted > requested) {
    g_oGeneric.vJournalError(9, "CALCULATE FAIL. REQUESTED[%d], DISPENSING TOTAL[%d].\n", static_cast<int>(requested),
                             static_cast<int>(allotted));
    return 1;
  }
  return 0;
}

// Writes one table entry for every box whose 6-byte id matches a map entry, including entries
// allotted 0 notes. counter is shared across types, so entries append after earlier types. Entries
// beyond 32 are skipped, and ids with no matching box add nothing while the method still returns
// 0.
int ONotesAllotAlgorithm::iSetAllotResult(const CandidateMap& map, int& counter) const {
  if (map.empty()) return 1;
  OCashBox& cash = OCashBox::GetInstance();
  tCashBoxInfo boxes[OCashBox::kMaxCashBoxes];
  cash.vGetAllCashBox(boxes);
  tDispense* table = cash.pGetDispenseAllot();
  for (const auto& [id, counts] : map) {
    char key[6] = {};
    // The key is the id cut to six bytes and zero-padded, the same form used by iGetNoteValueByID.
    std::memcpy(key, id.data(), id.size() < 6 ? id.size() : 6);
    for (const tCashBoxInfo& box : boxes) {
      if (std::memcmp(box.szId, key, 6) != 0 || counter >= 32) continue;
      tNotesAllot& entry = table->aNotes[counter++];
      std::memcpy(entry.szId, box.szId, 6);
      std::memcpy(entry.acCurrency, box.szCurrency, 4);
      entry.iRequested = static_cast<int32_t>(counts.second);
      entry.cHopper = box.cHopper;
    }
  }
  return 0;
}

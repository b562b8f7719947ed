/*
 * Keeps the singleton's table of up to 32 logical cash boxes and the data derived from it.
 * iInitCashBox reads the dispenser's cassettes, copies them into m_aCashBox and joins each one to
 * the money-box table by unit id and currency to get its note type. It then orders the boxes by
 * note type and updates the dispenser's box map; iRefreshCashBoxStatus later refreshes status and
 * counters by id. The money-box table must be loaded before iInitCashBox, or no box gets a note
 * type. A recursive mutex guards the table in the lifecycle and reader methods, so a locked method
 * can call another that locks again.
 */
#include "cash/OCashBox.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "Markup.h"
#include "app/DeviceGlobals.h"
#include "app/OVarnel.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "cash/ONotesAllotAlgorithm.h"
#include "generic/OGeneric.h"
#include "Hardware/OCDM.h"

// A function-local static, built on the first call and shared by every caller after that.
OCashBox& OCashBox::GetInstance() {
  static OCashBox instance;
  return instance;
}

// Every slot starts as missing ('4') with hopper 0xFF, so an unset slot never passes
// bIsDispensePosition, which accepts only '1'..'8'.
OCashBox::OCashBox() { vClearCashBoxInfo(m_aCashBox, kMaxCashBoxes); }

// Under DDC this is fixed at 8; otherwise it is the HLX count, which vSetHlxCassetteCount keeps at
// 4 or 7. It bounds the note types vArrangeByNoteType keeps and the boxes vWriteHopperStatToFile
// writes.
int OCashBox::iGetCassetteCount() const { return g_oConfiguration.bIsDDC() ? 8 : m_iHlxCassetteCount; }

// The device's iCount becomes iRemaining. The note type is left at 0 here because the caller fills
// it from the money-box table.
void OCashBox::vCopyFromCashBox(tCashBoxInfo* out, const tCashBox* in) {
  if (!out || !in) return;
  std::memset(out, 0, sizeof *out);
  out->iLoaded = in->iLoaded;
  out->iValue = in->iValue;
  out->iRemaining = in->iCount;
  out->iDispensed = in->iDispensed;
  out->iRejected = in->iRejected;
  out->iRetracted = in->iRetracted;
  out->iNoteType = 0;
  out->cHopper = in->cNumber;
  out->cStatus = in->cStatus;
  std::memcpy(out->szId, in->szId, 5);
  std::memcpy(out->szCurrency, in->acCurrency, 4);
}

// A null array clears nothing.
void OCashBox::vClearCashBoxInfo(tCashBoxInfo* boxes, int n) {
  for (int i = 0; boxes && i < n; ++i) {
    std::memset(&boxes[i], 0, sizeof boxes[i]);
    boxes[i].cHopper = static_cast<char>(0xFF);
    boxes[i].cStatus = '4';
  }
}

void OCashBox::vClearCashBox(tCashBox* boxes, int n) {
  for (int i = 0; boxes && i < n; ++i) {
    std::memset(&boxes[i], 0, sizeof boxes[i]);
    boxes[i].cNumber = static_cast<char>(0xFF);
    boxes[i].cStatus = '4';
  }
}

// The count comes by pointer. Only the five counters are zeroed; id, value, hopper and status
// stay.
void OCashBox::vClearCashBoxCounters(tCashBox* boxes, const int* n) {
  if (!boxes || !n) return;
  for (int i = 0; i < *n; ++i) {
    boxes[i].iCount = boxes[i].iLoaded = boxes[i].iDispensed = boxes[i].iRejected = boxes[i].iRetracted = 0;
  }
}

// Worked example: "AB@@@@" loses trailing '@' down to 4 chars, giving "AB@@". With
// SendActiveDenoStatus set, the loop removes '@' from index 3 downward and stops at the first
// other character, so the result is "AB". Each memmove also shifts the terminator.
void OCashBox::vTrimNoteIdFill(char* text) {
  if (!text) return;
  int length = static_cast<int>(std::strlen(text));
  if (length > 4) {
    while (length - 1 >= 4 && text[length - 1] == '@') text[--length] = 0;
  }
  if (length <= 4 && GetPrivateProfileIntA("CUSTOMIZE", "SendActiveDenoStatus", 0, g_oConfiguration.m_szCommonConfigPath)) {
    for (int i = 3; i >= 0; --i) {
      if (i >= length) continue;
      if (text[i] != '@') break;
      std::memmove(text + i, text + i + 1, static_cast<size_t>(length - i));
      --length;
    }
  }
}

// Without a dispenser the count is set to 0, so callers that clamp by it copy no records.
bool OCashBox::bReadCassettes(tCashBox* records, unsigned* count) const {
  if (!g_pCDM) {
    *count = 0;
    return false;
  }
  return g_pCDM->iGetCassette(records, count);
}

// Only the first entry of the dispenser's last return is used. A physical code above 0 is
// journalled as an error, anything else as a warning. The description part of the message is left
// empty when the device gave none.
void OCashBox::vJournalCassetteReadFailure() const {
  const tDevReturn* ret = g_pCDM ? g_pCDM->pGetLastReturn() : nullptr;
  const int logic = ret ? ret[0].iLogicCode : 0;
  const int phy = ret ? ret[0].iPhyCode : 0;
  const char* text = ret ? ret[0].acDescription : "";
  if (phy > 0) {
    if (*text) g_oGeneric.vJournalError(1, "CASH DISPENSER | (%d/%d/%s)\n", logic, phy, text);
    else g_oGeneric.vJournalError(1, "CASH DISPENSER | (%d/%d/)\n", logic, phy);
  } else {
    if (*text) g_oGeneric.vJournalWarning(1, "CASH DISPENSER | (%d/%d/%s)\n", logic, phy, text);
    else g_oGeneric.vJournalWarning(1, "CASH DISPENSER | (%d/%d/)\n", logic, phy);
  }
}

// Returns 0 when skipped by the block flag or the retract limit, and on success. Returns 1 when no
// dispenser is configured or present, and when an exception is caught. A failed read is journalled
// but not fatal: the records copied are bounded by whatever count the read left.
int OCashBox::iInitCashBox(int printFlag) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (g_oConfiguration.GetBlockTxnFlag()) {
    g_oTrace.vPrint("CASH TRANSACTION DISABLED,Initialize skipped\n");
    return 0;
  }
  if (g_oGeneric.m_cMaxRetractFlag) {
    g_oTrace.vPrint("Dispenser retract upto limit times,iInitCashBox skipped\n");
    return 0;
  }
  // Resetting before the read means a failed or skipped read leaves every box marked missing.
  m_iNoUsableCash = 0;
  vClearCashBoxInfo(m_aCashBox, kMaxCashBoxes);
  tCashBox records[kMaxCashBoxes];
  std::memset(records, 0, sizeof records);
  if (!g_oConfiguration.m_iCashDispenser || !g_pCDM) return 1;
  try {
    unsigned count = kMaxCashBoxes;
    if (!bReadCassettes(records, &count)) {
      m_iNoUsableCash = 1;
      g_oTrace.vPrintError("[InitCashBox] Failed to retrieve cassette(s) data!\n");
      vJournalCassetteReadFailure();
      g_oGeneric.vJournalError(1, "[InitCashBox] Failed to retrieve cassette(s) data,%d\n", 320);
    }
    // The count is clamped because the device may report more than the records array holds.
    const unsigned n = count < kMaxCashBoxes ? count : kMaxCashBoxes;
    for (unsigned i = 0; i < n; ++i) vCopyFromCashBox(&m_aCashBox[i], &records[i]);
    // The first money-box slot whose unit id (6 chars) and currency (8 chars) both match supplies
    // the note type. Slot 0 is always empty, and its empty id fails the szUnitId[0] test.
    if (m_iMoneyBoxSlots > 0) {
      for (unsigned i = 0; i < n; ++i) {
        for (int s = 0; s < m_iMoneyBoxSlots; ++s) {
          const tMoneyBoxInfo& slot = m_aMoneyBox[s];
          if (std::strncmp(slot.szUnitId, m_aCashBox[i].szId, 6) == 0 &&
              std::strncmp(slot.szCurrency, m_aCashBox[i].szCurrency, 8) == 0 && slot.szUnitId[0]) {
            m_aCashBox[i].iNoteType = slot.iNoteType;
            break;
          }
        }
      }
    }
    // A box with no money-box match keeps note type 0, which vArrangeByNoteType drops.
    vArrangeByNoteType();
  } catch (...) {
    g_oTrace.vPrintError("Exception in OCashBox::iInitCashBox\n");
    m_iNoUsableCash = 1;
    g_oTrace.vPrintError("REPORT: E_INITCASHBOX_DATABASE[%u]\n", 322u);
    g_oGeneric.vJournalError(1, "%d\n", 322);
    return 1;
  }
  // The table is treated as unusable until a box with both a denomination and notes is found.
  m_iNoUsableCash = 1;
  // The map is indexed by the same position as the freshly ordered table.
  tCdmBoxMap* map = g_pCDM->m_boxMap;
  for (int i = 0; i < kMaxCashBoxes; ++i) {
    tCashBoxInfo& box = m_aCashBox[i];
    // No denomination makes the box missing ('4'), a denomination with no notes makes it empty
    // ('2'), and anything else is usable.
    if (box.iValue <= 0) {
      box.cStatus = '4';
      map[i].iStatus = '4';
    } else if (box.iRemaining <= 0) {
      box.cStatus = '2';
      map[i].iStatus = '2';
    } else {
      m_iNoUsableCash = 0;
      // On the first initialisation the id is copied into the map slot at the same index. Later
      // initialisations update every map entry whose id matches, wherever it sits.
      if (g_pCDM->m_bFirstBoxMap) {
        std::memcpy(map[i].szId, box.szId, 6);
        map[i].cHopper = box.cHopper;
        map[i].iNoteType = box.iNoteType;
      } else {
        for (int k = 0; k < kMaxCashBoxes; ++k) {
          if (!bSameId(map[k].szId, box.szId)) continue;
          map[k].cHopper = box.cHopper;
          map[k].iNoteType = box.iNoteType;
        }
      }
    }
  }
  // Cleared so that later initialisations match map entries by id rather than overwrite them by
  // position.
  g_pCDM->m_bFirstBoxMap = 0;
  // Each box with an id adds the character 0x40 plus its note type, then its id, with 0x1C before
  // every entry past index 0. For example, type 2 with id "A1" gives "BA1".
  std::string types;
  for (int i = 0; i < kMaxCashBoxes; ++i) {
    if (!m_aCashBox[i].szId[0]) continue;
    if (i > 0) types += '\x1c';
    types += static_cast<char>(0x40 + m_aCashBox[i].iNoteType);
    types.append(m_aCashBox[i].szId, strnlen(m_aCashBox[i].szId, 6));
  }
  OBufferMgr::GetInstance().vSetBufferStr(8912, types.c_str());
  if (printFlag) OCashBox::vPrintCashBoxStatus(2);
  return 0;
}

// Keeps only boxes whose note type lies in 1..the cassette count, grouped by ascending type and in
// table order within a type. Trailing slots are zeroed, and iInitCashBox then marks them '4'
// because their value is 0.
void OCashBox::vArrangeByNoteType() {
  tCashBoxInfo sorted[kMaxCashBoxes];
  std::memset(sorted, 0, sizeof sorted);
  int n = 0;
  for (int t = 1; t <= iGetCassetteCount(); ++t) {
    for (const tCashBoxInfo& box : m_aCashBox) {
      if (box.iNoteType == t && n < kMaxCashBoxes) sorted[n++] = box;
    }
  }
  std::memcpy(m_aCashBox, sorted, sizeof sorted);
}

// Always returns 0. Status is taken from every record whose id matches under bSameId, so the last
// match wins, and LOW with no notes becomes EMPTY. Counters use an exact 6-byte comparison and the
// first match instead.
int OCashBox::iRefreshCashBoxStatus() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  tCashBox records[kMaxCashBoxes];
  std::memset(records, 0, sizeof records);
  unsigned count = kMaxCashBoxes;
  if (!bReadCassettes(records, &count)) {
    vJournalCassetteReadFailure();
    g_oGeneric.vJournalError(1, "[InitCashBox] Failed to retrieve cassette(s) data,%d\n", 320);
  }
  const unsigned n = count < kMaxCashBoxes ? count : kMaxCashBoxes;
  for (tCashBoxInfo& box : m_aCashBox) {
    if (!box.szId[0]) continue;
    for (unsigned r = 0; r < n; ++r) {
      if (!bSameId(box.szId, records[r].szId)) continue;
      box.cStatus = records[r].cStatus;
      if (box.cStatus == '1' && records[r].iCount <= 0) box.cStatus = '2';
    }
  }
  for (tCashBoxInfo& box : m_aCashBox) {
    for (unsigned r = 0; r < n; ++r) {
      if (std::memcmp(box.szId, records[r].szId, 6) != 0) continue;
      box.iLoaded = records[r].iLoaded;
      box.iDispensed = records[r].iDispensed;
      box.iRemaining = records[r].iCount;
      box.iRejected = records[r].iRejected;
      box.iRetracted = records[r].iRetracted;
      break;
    }
  }
  // Recomputed from the refreshed counters: no denomination means missing, notes left means
  // usable, otherwise empty.
  m_iNoUsableCash = 1;
  for (tCashBoxInfo& box : m_aCashBox) {
    if (box.iValue <= 0) box.cStatus = '4';
    else if (box.iRemaining > 0) m_iNoUsableCash = 0;
    else box.cStatus = '2';
  }
  return 0;
}

bool OCashBox::bCheckCashBoxStatus() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (!g_pCDM) return false;
  // Passes the whole table along with its size in bytes.
  return g_pCDM->bMarkCashBoxStatus(m_aCashBox, sizeof m_aCashBox);
}

// A null argument keeps the current table and only recomputes the flag. Cash counts as usable when
// any box sits in a dispense hopper with status OK or LOW. Always returns 32.
int OCashBox::vSetAllCashBox(const tCashBoxInfo* boxes) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (boxes) std::memcpy(m_aCashBox, boxes, sizeof m_aCashBox);
  m_iNoUsableCash = 1;
  for (const tCashBoxInfo& box : m_aCashBox) {
    if (bIsDispensePosition(box) && (box.cStatus == '0' || box.cStatus == '1')) m_iNoUsableCash = 0;
  }
  return kMaxCashBoxes;
}

void OCashBox::vGetAllCashBox(tCashBoxInfo* out) const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (out) std::memcpy(out, m_aCashBox, sizeof m_aCashBox);
}

// With the cassette count at most 8, types run 1..8. Each type contributes its boxes or, if it has
// none, a placeholder with status '4'. For example, boxes of types 1 and 3 give [box1, type 2 '4',
// box3, type 4 '4', ...]. The list stops at 32 entries.
void OCashBox::vGetCashBoxSortByType(tCashBoxInfo* out) const {
  if (!out) return;
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  std::memset(out, 0, sizeof(tCashBoxInfo) * kMaxCashBoxes);
  const int types = iGetCassetteCount() > 8 ? iGetCassetteCount() : 8;
  int n = 0;
  for (int t = 1; t <= types && n < kMaxCashBoxes; ++t) {
    bool found = false;
    for (const tCashBoxInfo& box : m_aCashBox) {
      if (box.iNoteType != t || n >= kMaxCashBoxes) continue;
      out[n++] = box;
      found = true;
    }
    if (!found && n < kMaxCashBoxes) {
      out[n].iNoteType = t;
      out[n].cStatus = '4';
      ++n;
    }
  }
}

// Slot i holds the first box in hopper '1'+i, or a zeroed record carrying only that hopper.
void OCashBox::vGetCashBoxSortByHopper(tCashBoxInfo* out) const {
  if (!out) return;
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  for (int i = 0; i < kMaxCashBoxes; ++i) {
    const char hopper = static_cast<char>('1' + i);
    std::memset(&out[i], 0, sizeof out[i]);
    out[i].cHopper = hopper;
    for (const tCashBoxInfo& box : m_aCashBox) {
      if (box.cHopper == hopper) {
        out[i] = box;
        break;
      }
    }
  }
}

// Any index of 32 or above reports false, as do the next two checks.
bool OCashBox::bIsDispenseCassette(unsigned index) const {
  return index < kMaxCashBoxes && bIsDispensePosition(m_aCashBox[index]);
}
bool OCashBox::bIsCashBoxGood(unsigned index) const { return index < kMaxCashBoxes && m_aCashBox[index].cStatus == '0'; }
bool OCashBox::bIsCashBoxLow(unsigned index) const { return index < kMaxCashBoxes && m_aCashBox[index].cStatus == '1'; }

// '4' is always unusable. '3' is unusable unless SendMSGWhenInvalid is set to 0 (default 1).
bool OCashBox::bIsCashBoxStatusUnusable(char status) {
  if (status == '4') return true;
  return status == '3' &&
         GetPrivateProfileIntA("CUSTOMIZE", "SendMSGWhenInvalid", 1, g_oConfiguration.m_szCommonConfigPath) != 0;
}

// Stores the request, with zeros when it is null, then returns whatever the note-mix algorithm
// returns for the same array.
int OCashBox::iAllotDispenseNotes(const int32_t requested[8]) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  for (int t = 0; t < 8; ++t) m_aiRequested[t] = requested ? requested[t] : 0;
  return ONotesAllotAlgorithm::oGetInstance()->iNotesAllot(requested, 8);
}

void OCashBox::vClearDispenseAllot() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  std::memset(&m_tDispense, 0, sizeof m_tDispense);
}

// Returns the dispensed count of the first entry whose id matches. Returns 0 for a null or empty
// id, or when nothing matches.
int32_t OCashBox::iGetAllotNotesByID(const char* id) const {
  if (!id || !*id) return 0;
  for (const tNotesAllot& n : m_tDispense.aNotes) {
    if (n.szId[0] && bSameId(n.szId, id)) return n.iDispensed;
  }
  return 0;
}

// Indexes of 10 or above report false.
bool OCashBox::bIsAllotEntryDone(unsigned index) const {
  return index < 10 && m_tDispense.aNotes[index].iRequested == m_tDispense.aNotes[index].iDispensed;
}

// A type is low when at least one of its boxes is LOW and none is OK or FULL. For example, one LOW
// box plus one EMPTY box is low; LOW plus OK is not. Placeholders ('4') count for neither.
bool OCashBox::bIsNoteTypeLow(int noteType) const {
  tCashBoxInfo sorted[kMaxCashBoxes];
  vGetCashBoxSortByType(sorted);
  int low = 0;
  int good = 0;
  for (const tCashBoxInfo& box : sorted) {
    if (box.iNoteType != noteType) continue;
    if (box.cStatus == '1') ++low;
    else if (box.cStatus == '0' || box.cStatus == '7') ++good;
  }
  return good == 0 && low > 0;
}

// Warns once per requested type until vClearLowWarnings runs. Returns true only when some type was
// newly warned.
bool OCashBox::bCheckRequestedTypesLow(const int32_t requested[8]) {
  bool warned = false;
  for (int t = 1; requested && t <= 8; ++t) {
    if (requested[t - 1] <= 0 || m_aLowWarnedA[t - 1] || !bIsNoteTypeLow(t)) continue;
    m_aLowWarnedA[t - 1] = 1;
    g_oTrace.vPrint("Type[%d] status is low.\n", t);
    warned = true;
  }
  return warned;
}

// Covers types 1..32 with its own flags, independent of the request-based warnings above.
bool OCashBox::bCheckAllTypesLow() {
  bool warned = false;
  for (int t = 1; t <= 32; ++t) {
    if (m_aLowWarnedB[t - 1] || !bIsNoteTypeLow(t)) continue;
    m_aLowWarnedB[t - 1] = 1;
    g_oTrace.vPrint("Type[%d] status is low.\n", t);
    warned = true;
  }
  return warned;
}

void OCashBox::vClearLowWarnings() {
  std::memset(m_aLowWarnedA, 0, sizeof m_aLowWarnedA);
  std::memset(m_aLowWarnedB, 0, sizeof m_aLowWarnedB);
}

// Entry index 0 maps to slot 1. A negative index or one at or past the count returns null.
const tMoneyBoxInfo* OCashBox::pGetMoneyBox(int index) const {
  return index >= 0 && index < iGetMoneyBoxCount() ? &m_aMoneyBox[index + 1] : nullptr;
}

// The first add uses slot 1 so slot 0 stays empty; m_iMoneyBoxSlots then stays one past the last
// used slot. Adding fails once slot 16 would be needed, so at most 15 entries fit. Strings are
// truncated to their fields.
bool OCashBox::bAddMoneyBox(const char* currency, int noteType, int value, const char* unitId) {
  const int slot = m_iMoneyBoxSlots > 0 ? m_iMoneyBoxSlots : 1;
  if (slot >= kMaxMoneyBoxes) return false;
  tMoneyBoxInfo& box = m_aMoneyBox[slot];
  std::memset(&box, 0, sizeof box);
  std::snprintf(box.szCurrency, sizeof box.szCurrency, "%s", currency ? currency : "");
  std::snprintf(box.szUnitId, sizeof box.szUnitId, "%s", unitId ? unitId : "");
  box.iValue = value;
  box.iNoteType = noteType;
  m_iMoneyBoxSlots = slot + 1;
  return true;
}

void OCashBox::vClearMoneyBoxes() {
  std::memset(m_aMoneyBox, 0, sizeof m_aMoneyBox);
  m_iMoneyBoxSlots = 0;
}

bool OCashBox::bLoadMoneyBoxTable() {
  // The section is entered only when the lookup returns 1, and it is left again after reading.
  if (theApp.iGotoXmlSection(theApp.m_oUserDataXml, theApp.m_mapUserDataSections, "moneybox") != 1) return false;
  const bool loaded = bReadMoneyBoxSection(theApp.m_oUserDataXml);
  theApp.m_oUserDataXml.OutOfElem();
  return loaded;
}

bool OCashBox::bReadMoneyBoxSection(CMarkup& section) {
  // Attributes count by position: 0 unit id, 1 denomination, 11 currency,
  // 12 note type; the first element of each note type wins.
  struct Entry {
    std::string unit;
    std::string value;
    std::string currency;
  };
  std::map<long, Entry> byType;
  while (section.FindElem()) {
    // Elements with fewer than 13 attributes are skipped, as are those without a unit id or
    // currency.
    if (section.GetAttribName(12).empty()) continue;
    const std::string unit = section.GetAttrib(section.GetAttribName(0).c_str());
    const std::string currency = section.GetAttrib(section.GetAttribName(11).c_str());
    if (unit.empty() || currency.empty()) continue;
    const long type = std::atol(section.GetAttrib(section.GetAttribName(12).c_str()).c_str());
    byType.emplace(type, Entry{unit, section.GetAttrib(section.GetAttribName(1).c_str()), currency});
  }
  // When nothing qualifies, the existing table stays untouched and the call returns false.
  if (byType.empty()) return false;
  vClearMoneyBoxes();
  // The map orders entries by ascending note type. Filling stops at the first rejected add, when
  // the table is full.
  for (const auto& [type, entry] : byType) {
    if (!bAddMoneyBox(entry.currency.c_str(), static_cast<int>(type), std::atoi(entry.value.c_str()),
                      entry.unit.c_str()))
      break;
  }
  return true;
}

void OCashBox::vWriteHopperStatToFile(const char* file) const {
  try {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!file) file = g_oConfiguration.m_szDevicePath;
    // Each key is fixed-width, one field per hopper: 5 chars per counter, 3 for currency, 6 for
    // denomination and 1 for supply. The initial strings hold four fields. For example, hopper '5'
    // writes at offset 20, which equals the length, so its field is appended.
    std::string loaded(20, '0'), remained(20, '0'), rejected(20, '0'), retracted(20, '0'), dispensed(20, '0');
    std::string currency(12, '0'), denomination(24, '0'), supply(4, '0');
    auto put = [](std::string& text, int field, int width, const char* value) {
      const size_t at = static_cast<size_t>(field * width);
      // Fields past the initial text show only when every field before them is filled.
      if (at > text.size()) return;
      text.replace(at, std::min(text.size() - at, static_cast<size_t>(width)), value, static_cast<size_t>(width));
    };
    for (int i = 0; i < iGetCassetteCount() && i < kMaxCashBoxes; ++i) {
      const tCashBoxInfo& box = m_aCashBox[i];
      // Hoppers that map outside positions 0..9 are traced and skipped.
      const int p = box.cHopper - '1';
      if (p < 0 || p > 9) {
        g_oTrace.vPrint("Warning:\tCashbox Not Exist In this hopper.\n");
        continue;
      }
      char field[32];
      // Counters are reduced modulo 100000 to fit five digits, so 123456 is written as "23456".
      std::snprintf(field, sizeof field, "%05d", box.iLoaded % 100000);
      put(loaded, p, 5, field);
      std::snprintf(field, sizeof field, "%05d", box.iRemaining % 100000);
      put(remained, p, 5, field);
      std::snprintf(field, sizeof field, "%05d", box.iRejected % 100000);
      put(rejected, p, 5, field);
      std::snprintf(field, sizeof field, "%05d", box.iRetracted % 100000);
      put(retracted, p, 5, field);
      std::snprintf(field, sizeof field, "%05d", box.iDispensed % 100000);
      put(dispensed, p, 5, field);
      std::snprintf(field, sizeof field, "%-3.3s", box.szCurrency);
      put(currency, p, 3, field);
      std::snprintf(field, sizeof field, "%06d", box.iValue % 1000000);
      put(denomination, p, 6, field);
      const char s = box.cStatus;
      // OK or HIGH give '1', LOW gives '2', EMPTY gives '3', ERR or FULL give '4', and anything
      // else gives '0'.
      field[0] = s == '0' || s == '8' ? '1' : s == '1' ? '2' : s == '2' ? '3' : s == '3' || s == '7' ? '4' : '0';
      field[1] = 0;
      put(supply, p, 1, field);
    }
    WritePrivateProfileStringA("HOPPER", "NotesLoaded", loaded.c_str(), file);
    WritePrivateProfileStringA("HOPPER", "NotesRemained", remained.c_str(), file);
    WritePrivateProfileStringA("HOPPER", "NotesRejected", rejected.c_str(), file);
    WritePrivateProfileStringA("HOPPER", "NotesRetracted", retracted.c_str(), file);
    WritePrivateProfileStringA("HOPPER", "NotesDispensed", dispensed.c_str(), file);
    WritePrivateProfileStringA("HOPPER", "currency", currency.c_str(), file);
    WritePrivateProfileStringA("HOPPER", "denomination", denomination.c_str(), file);
    WritePrivateProfileStringA("HOPPER", "supplystatus", supply.c_str(), file);
  } catch (...) {
    g_oTrace.vPrint("OCashBox::vWriteHopperStatToFile() failed.\n");
  }
}

void OCashBox::vSetDdcBCRCfgData() const {
  try {
    tCashBox records[kMaxCashBoxes];
    std::memset(records, 0, sizeof records);
    unsigned count = kMaxCashBoxes;
    // A failed read clears the records, so every type falls back to '0'.
    if (!bReadCassettes(records, &count)) std::memset(records, 0, sizeof records);
    // The suffix is appended to each denomination; misc04 chooses three zeros instead of two.
    const char* suffix =
        GetPrivateProfileIntA("HLXENPARAM", "misc04", 0, g_oConfiguration.m_szZEPConfigPath) ? "000" : "00";
    const char* file = g_oConfiguration.m_szDevicePath;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (int i = 0; i < 8; ++i) {
      const tCashBoxInfo* box = nullptr;
      for (const tCashBoxInfo& b : m_aCashBox) {
        // Position i uses the box whose hopper is '0'+i, or defaults when no box has that hopper.
        if (b.cHopper == static_cast<char>('0' + i)) {
          box = &b;
          break;
        }
      }
      char key[32];
      std::snprintf(key, sizeof key, "CasTypePos%d", i);
      // Position 0 writes only its type key: "0" when the box is absent, ERR or MISS, otherwise
      // "1".
      if (i == 0) {
        WritePrivateProfileStringA("DI01", key, !box || box->cStatus == '3' || box->cStatus == '4' ? "0" : "1", file);
        continue;
      }
      char type[2] = {'0', 0};
      char letter[2] = {'@', 0};
      std::string currency = "\"   \"";
      std::string value = "0000000000";
      if (box) {
        for (unsigned r = 0; r < count && r < kMaxCashBoxes; ++r) {
          if (!bSameId(records[r].szId, box->szId)) continue;
          // A matching record of type 0 gives '2' and one of type 240 gives '3'; any other type,
          // or no match, gives '0'.
          type[0] = records[r].ucType == 0 ? '2' : records[r].ucType == 240 ? '3' : '0';
          break;
        }
        const char s = box->cStatus;
        // LOW or EMPTY use 0x60 plus the note type, ERR or MISS use '@', and other statuses use
        // 0x40 plus the type. For type 2 that gives 'b' for LOW and 'B' for OK.
        letter[0] = s == '1' || s == '2'   ? static_cast<char>(0x60 + box->iNoteType)
                    : s == '3' || s == '4' ? '@'
                                           : static_cast<char>(0x40 + box->iNoteType);
        currency = "\"" + std::string(box->szCurrency, strnlen(box->szCurrency, 3)) + "\"";
        const std::string digits = std::to_string(box->iValue) + suffix;
        // Keeps the last 10 digits, zero-padded on the left. For example, 500 with suffix "00"
        // becomes "0000050000".
        value = digits.size() >= 10 ? digits.substr(digits.size() - 10) : std::string(10 - digits.size(), '0') + digits;
      }
      WritePrivateProfileStringA("DI01", key, type, file);
      std::snprintf(key, sizeof key, "CasDenoIDPos%d", i);
      WritePrivateProfileStringA("DI01", key, letter, file);
      std::snprintf(key, sizeof key, "CasCurrencyPos%d", i);
      WritePrivateProfileStringA("DI01", key, currency.c_str(), file);
      std::snprintf(key, sizeof key, "CasDenoValue%d", i);
      WritePrivateProfileStringA("DI01", key, value.c_str(), file);
    }
  } catch (...) {
    g_oTrace.vPrint("OCashBox::vSetDdcBCRCfgData Exception...\n");
  }
}

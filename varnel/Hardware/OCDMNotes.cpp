// The dispenser adapter's note lists: the library's note-list text of a
// presented or retracted bundle, its count text for the host, the serial
// numbers of the last recording (OCR), the cassettes' user data and the note
// check of a shared cash-in module.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include <windows.h>

#include "Hardware/OCDM.h"
#include "app/DeviceGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "deposit/CashDepositImp.h"

namespace {

// Strips leading and trailing spaces, tabs, CR and LF; an all-blank string gives "".
std::string sTrim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  const size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// True only for a non-empty run of decimal digits; the unsigned char cast keeps isdigit defined
// for bytes above 127.
bool bAllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

// Splits text at commas into key=count parts, appends an item for each parsable note key and
// returns all counts read plus NG when ng is given; parts without '=' are skipped and items is not
// cleared. Example: "100USD1=5,X=2,NG=1" adds one item and returns 5+2+1 = 8, since the unparsable
// X still counts.
int OCDM::iParseNameValueList(std::vector<tNoteItem>& items, int* ng, const char* text) const {
  int total = 0;
  if (ng) *ng = 0;
  const std::string list = text ? text : "";
  size_t start = 0;
  // The <= bound also visits the part after a trailing comma; empty text yields one empty part,
  // which is skipped.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    const std::string part = list.substr(start, comma - start);
    start = comma + 1;
    const size_t eq = part.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = sTrim(part.substr(0, eq));
    const int count = atoi(part.c_str() + eq + 1);
    if (key == "NG") {
      if (ng) *ng = count;
      continue;
    }
    tNoteItem item{};
    item.usCount = static_cast<uint16_t>(count);
    if (bParseNoteKey(&item, key.c_str())) items.push_back(item);
    total += count;
  }
  return total + (ng ? *ng : 0);
}

// Splits a key such as "100USD1" at its first letter: the digits before it are the value, that
// letter and the next two the currency, and the remaining digits the version. At least one
// character must follow the currency, so "100USD" and "USD1" fail.
bool OCDM::bParseNoteKey(tNoteItem* item, const char* keyText) const {
  if (!item || !keyText) return false;
  const std::string key = keyText;
  size_t i = 0;
  while (i < key.size() && !isalpha(static_cast<unsigned char>(key[i]))) ++i;
  if (i + 4 > key.size()) return false;
  const std::string value = key.substr(0, i);
  const std::string tail = key.substr(i + 3);
  if (!bAllDigits(value) || !bAllDigits(tail)) return false;
  item->usValue = static_cast<uint16_t>(atoi(value.c_str()));
  std::memcpy(item->szCurrency, key.data() + i, 3);
  item->szCurrency[3] = 0;
  item->iVersion = atoi(tail.c_str());
  return true;
}

// Writes four digits of the total and two of the item count. Then, for each item whose value has a
// host note id, it writes two id digits and four count digits, and finally "99" plus NG. Items
// with an empty currency are skipped, while those without a host id still count. Example: 100 (id
// 3, count 5), 50 (no id, count 2) and ng 1 give "000802030005990001"; the modulos keep every
// field at its width.
int OCDM::vBuildNoteCountText(char* out, const std::vector<tNoteItem>& items, int ng) const {
  if (!out) return 0;
  std::string parts;
  int total = 0;
  int number = 0;
  CashDepositImp* facade = CashDepositImp::GetInstance();
  const std::map<int, int> ids = facade ? facade->GetSpToHostNoteIdMap() : std::map<int, int>{};
  for (const tNoteItem& item : items) {
    if (!item.szCurrency[0]) continue;
    const auto found = ids.find(item.usValue);
    if (found != ids.end()) {
      char part[16];
      std::snprintf(part, sizeof part, "%02d%04d", found->second % 100, item.usCount % 10000);
      parts += part;
    }
    total += item.usCount;
    ++number;
  }
  if (ng > 0) {
    char part[16];
    std::snprintf(part, sizeof part, "99%04d", ng % 10000);
    parts += part;
    total += ng;
  }
  std::sprintf(out, "%04d%02d%s", total % 10000, number % 100, parts.c_str());
  return 0;
}

// Appends to the terminated text each non-empty serial found at byte 359 of the held records, at
// most 200 and at most kNoteRecords, each followed by a space; strnlen stops an unterminated
// serial at its record's end.
void OCDM::vGetNoteSerialNumbers(char* text) const {
  if (!text) return;
  const int count = m_iNoteRecordCount < 200 ? m_iNoteRecordCount : 200;
  for (int i = 0; i < count && i < kNoteRecords; ++i) {
    const char* serial = m_noteRecords[i] + 359;
    const size_t length = strnlen(serial, kNoteRecordBytes - 359);
    if (length == 0) continue;
    std::strncat(text, serial, length);
    std::strcat(text, " ");
  }
}

namespace {

// Integer from the CUSTOMIZE section of the common configuration file, def when the key is absent.
int iCustomize(const char* key, int def) {
  return static_cast<int>(GetPrivateProfileIntA("CUSTOMIZE", key, def, g_oConfiguration.m_szCommonConfigPath));
}

// The two configuration gates of the serial-number calls.
bool bOcrDisabled() { return iCustomize("FunctionOCR", 1) == 0 || iCustomize("DisableSPExtendCmd", 0) != 0; }

constexpr int kOcrTimeout = 180000;

}  // namespace

// Returns 0 without a configured dispenser but 1 when the serial-number calls are gated off,
// unlike the calls below, which return 0 in both cases; an exception is logged and gives 1.
int OCDM::iSetTransInfoForOCR(const _wfs_crm_trans_Info* info) {
  if (!g_oConfiguration.m_iCashDispenser) return 0;
  if (bOcrDisabled()) return 1;
  try {
    return m_oCdm.SetTransInfoForOCR(info, kOcrTimeout);
  } catch (...) {
    g_oTrace.vPrintError("EXCEPTION IN SetTransInfoForOCR\n");
    return 1;
  }
}

// Returns 0 and leaves records and count untouched when gated. The trailing int is ignored, as in
// the calls below, and kOcrTimeout is always used.
int OCDM::iSaveCashInfoForOCR(int kind, _wfs_crm_cash_info_details* records, int* count, int* second, int) {
  if (!g_oConfiguration.m_iCashDispenser || bOcrDisabled()) return 0;
  return m_oCdm.SaveCashInfoForOCR(kind, records, count, second, kOcrTimeout);
}

int OCDM::iDelCashInfoForOCR(const char* dateTime, int) {
  if (!g_oConfiguration.m_iCashDispenser || bOcrDisabled()) return 0;
  return m_oCdm.DelCashInfoForOCR(dateTime, kOcrTimeout);
}

int OCDM::iQueryOCRInfoForTransInfo(const _wfs_crm_query_transinfo* query, _wfs_crm_cash_info_details* details,
                                    int* count, int* second, int) {
  if (!g_oConfiguration.m_iCashDispenser || bOcrDisabled()) return 0;
  return m_oCdm.QueryOCRInfoForTransInfo(query, details, count, second, kOcrTimeout);
}

int OCDM::iQueryOCRInfoForSN(const _wfs_crm_query_sn* query, _wfs_crm_cash_info_details* details, int* count,
                             int* second, int) {
  if (!g_oConfiguration.m_iCashDispenser || bOcrDisabled()) return 0;
  return m_oCdm.QueryOCRInfoForSN(query, details, count, second, kOcrTimeout);
}

// m_iNoteRecordCount goes in as the capacity kNoteRecords and afterwards holds how many records
// came back.
int OCDM::iSaveNoteRecords(int kind) {
  // m_noteRecords is handed over as the library's record array, so each held record must match
  // that record's size.
  static_assert(sizeof(_wfs_crm_cash_info_details) == kNoteRecordBytes);
  m_iNoteRecordCount = kNoteRecords;
  const int rc = iSaveCashInfoForOCR(kind, reinterpret_cast<_wfs_crm_cash_info_details*>(m_noteRecords),
                                     &m_iNoteRecordCount, nullptr);
  // The count the library gave back, never past the records held.
  if (rc != 0 || m_iNoteRecordCount < 0) m_iNoteRecordCount = 0;
  if (m_iNoteRecordCount > kNoteRecords) m_iNoteRecordCount = kNoteRecords;
  return rc;
}

// Packs the first 10 items that carry text into records from index 0, with iCassette set to their
// 1-based position: text in items 0 and 2 gives iCassette 1 and 3 and *recordCount 2. szText stays
// zeroed.
int OCDM::iConvertCassetteUserInfo(const _wfs_crm_cassetteuserinfo* items, int itemCount,
                                   _wfs_crm_AICassetteUserData* records, int* recordCount) const {
  if (recordCount) *recordCount = 0;
  if (!items || itemCount <= 0 || !records || !recordCount) return 0;
  for (int i = 0; i < itemCount && i < 10; ++i) {
    const _wfs_crm_cassetteuserinfo& item = items[i];
    if (!item.szText[0]) continue;
    _wfs_crm_AICassetteUserData& r = records[*recordCount];
    std::memset(&r, 0, sizeof r);
    r.iCassette = i + 1;
    r.usValue = item.usValue;
    std::memcpy(r.acCurrency, item.acCurrency, sizeof r.acCurrency);
    r.usCount = item.usCount;
    ++*recordCount;
  }
  return 0;
}

// A library failure is returned without touching records or count; more than 10 entries are cut to
// 10.
int OCDM::iBuildAICassetteUserInfo(_wfs_crm_AICassetteUserData* records, int* count) {
  _wfs_crm_cassetteuserinfo items[10] = {};
  int itemCount = 10;
  const int rc = m_oCdm.GetCassetteUserInfo(items, &itemCount, nullptr, kOcrTimeout);
  if (rc != 0) return rc;
  if (itemCount > 10) itemCount = 10;
  iConvertCassetteUserInfo(items, itemCount, records, count);
  return 0;
}

// Returns 1 when extended commands are disabled, an argument is null or *count is not positive. If
// the direct read fails, records are built from the cassette user info, cut to the caller's
// capacity, written to the device and read back.
int OCDM::iGetAICassetteUserInfo(_wfs_crm_AICassetteUserData* records, int* count) {
  if (iCustomize("DisableSPExtendCmd", 0) || !records || !count) return 1;
  // The caller's array holds *count records, at most 10 are read.
  const int capacity = *count < 10 ? *count : 10;
  if (capacity <= 0) return 1;
  *count = capacity;
  int rc = m_oCdm.GetAICassetteUserInfo(records, count, kOcrTimeout);
  if (rc == 0) return 0;
  _wfs_crm_AICassetteUserData built[10] = {};
  int n = 0;
  rc = iBuildAICassetteUserInfo(built, &n);
  if (rc != 0) return rc;
  if (n > capacity) n = capacity;
  std::memcpy(records, built, sizeof(built[0]) * static_cast<size_t>(n));
  rc = m_oCdm.SetAICassetteUserInfo(records, n, kOcrTimeout);
  if (rc == 0) {
    *count = capacity;
    rc = m_oCdm.GetAICassetteUserInfo(records, count, kOcrTimeout);
  }
  return rc;
}

// Writes the configured LUNO into every record's szText and stores the records back, building them
// when the read fails.
int OCDM::iStampAICassetteUserInfo() {
  if (iCustomize("DisableSPExtendCmd", 0)) return 1;
  _wfs_crm_AICassetteUserData records[10] = {};
  int count = 10;
  if (m_oCdm.GetAICassetteUserInfo(records, &count, kOcrTimeout) != 0) {
    count = 0;
    const int rc = iBuildAICassetteUserInfo(records, &count);
    if (rc != 0) return rc;
  }
  if (count < 0) count = 0;
  if (count > 10) count = 10;
  for (int i = 0; i < count; ++i) {
    std::memset(records[i].szText, 0, sizeof records[i].szText);
    std::snprintf(records[i].szText, sizeof records[i].szText, "%.*s", static_cast<int>(sizeof g_oConfiguration.m_szLUNO),
                  g_oConfiguration.m_szLUNO);
  }
  return m_oCdm.SetAICassetteUserInfo(records, count, kOcrTimeout);
}

// Returns 1 without cash-in or g_pCIM. With a good status read, no transport-and-escrow block and
// recoveries below [CIM] RecoverCimTimes (default 3), a device fault goes to the facade's
// reset-and-retract. Otherwise bRetract is tried: success counts a recovery and returns 0, and
// failure clears the counter and returns 1. In the remaining cases the result is 1 if the status
// read succeeded, else 0.
int OCDM::IfNotesThenRetract(const char* reason, char, int, int flag) {
  CashDepositImp* facade = CashDepositImp::GetInstance();
  if (facade) facade->SetDeviceErrorText(reason ? reason : "");
  if (!g_oConfiguration.m_iCashIn || !g_pCIM) return 1;
  tDevReturn ret[kDevReturnEntries] = {};
  _CIM_STATUS status{};
  const int r = g_pCIM->GetStatus(ret, &status, 180000, 1);
  const bool blocked = status.fwTransport == 1 && status.fwEscrow == 1;
  const int limit = static_cast<int>(GetPrivateProfileIntA("CIM", "RecoverCimTimes", 3, g_oConfiguration.m_szCommonConfigPath));
  const bool recoveriesLeft = g_iCimRecoverCount < limit;
  if (r == 0 && recoveriesLeft && !blocked) {
    if (status.fwDevice != 0) {
      if (!facade) return 0;
      return facade->ReSetAndRetract("OCDM::IfNotesThenRetract", flag, 0, 0, 1) == 0 ? 1 : 0;
    }
    int moved = 0;
    if (bRetract(1, nullptr, &moved, nullptr, nullptr)) {
      ++g_iCimRecoverCount;
      return 0;
    }
    g_iCimRecoverCount = 0;
    return 1;
  }
  return r == 0 ? 1 : 0;
}

// The note serial-number outputs of the cash modules: the receipt's OCR
// text and the transaction store's entries.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "Ledgeo.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "deposit/CashDepositImp.h"
#include "states/OInService.h"

namespace {

// The process-wide OCR text. BuildOcrText replaces it on each call, and the reference GetOcrText
// returns sees later rebuilds.
std::string g_strOcrText;

// Bounded by the field size, since the serial may fill its array without a terminator.
std::string sSerialOf(const _wfs_crm_cash_info_details& record) {
  return std::string(record.szSerialNumber, strnlen(record.szSerialNumber, sizeof record.szSerialNumber));
}

}  // namespace

const std::string& CashDepositImp::GetOcrText() { return g_strOcrText; }

void CashDepositImp::BuildOcrText(const _wfs_crm_cash_info_details* records, int count) {
  // Cleared first, so a disabled LogOcrInReceipt or empty input leaves empty text rather than the
  // previous receipt's.
  g_strOcrText.clear();
  if (!records || count <= 0 ||
      static_cast<int>(GetPrivateProfileIntA("CIM", "LogOcrInReceipt", 0, g_oConfiguration.m_szCommonConfigPath)) <= 0)
    return;
  const bool ddc = g_oConfiguration.bIsDDC();
  g_strOcrText = "OCR:\r\n";
  for (int i = 0; i < count; ++i) {
    g_strOcrText += sSerialOf(records[i]) + " ";
    const bool third = (i + 1) % 3 == 0;
    // A break follows every third serial, and DDC configurations also break after the last one.
    // With serials A B C D, DDC gives "OCR:\r\nA B C \r\nD \r\n", while others end with "D " and
    // no break.
    if (ddc ? (third && count >= 3) || i + 1 == count : third) g_strOcrText += "\r\n";
  }
}

int CashDepositImp::InsertTransDetailRecord(const _wfs_crm_cash_info_details* records, int count) {
  constexpr int kMaxEntries = 1024;
  if (!records || count <= 0 ||
      !GetPrivateProfileIntA("CUSTOMIZE", "NotesTrace", 0, g_oConfiguration.m_szCommonConfigPath))
    return 0;
  char error[20] = {};
  int32_t status = 1;
  // status starts at 1, so only a reported 0 stops the insert, and that case traces the agent's
  // error text.
  GetAgentManageStatus(2, error, &status);
  if (status == 0) {
    g_oTrace.vPrint("GetAgentManageStatus false, lStatus=%d, szErrCode=%s\n", status, error);
    return 0;
  }
  tTransStoreHeader header{};
  OInService::GetInstance().iFillTransDetail(&header);
  const int n = std::min(count, kMaxEntries);
  auto entries = std::make_unique<tTransStoreEntry[]>(static_cast<size_t>(n));
  std::memset(entries.get(), 0, sizeof(tTransStoreEntry) * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    tTransStoreEntry& e = entries[static_cast<size_t>(i)];
    const auto* raw = reinterpret_cast<const unsigned char*>(&records[i]);
    uint16_t noteId = 0;
    // The note id is the two bytes at offset 97 of the raw record, copied with memcpy because that
    // offset need not be aligned.
    std::memcpy(&noteId, raw + 97, sizeof noteId);
    e.iIndex = i;
    e.iNoteId = noteId;
    std::memcpy(e.szHeaderText, header.szCounter,
                strnlen(header.szCounter, sizeof e.szHeaderText - 1));
    std::snprintf(e.szFixed1, sizeof e.szFixed1, "00000");
    std::snprintf(e.szSerialNumber, sizeof e.szSerialNumber, "%s", sSerialOf(records[i]).c_str());
    std::snprintf(e.szFixed2, sizeof e.szFixed2, "11111111");
    // The record's text at byte 99 runs to the serial number at most.
    const char* text = reinterpret_cast<const char*>(raw + 99);
    // At most 260 bytes from offset 99 are copied, stopping at the first NUL. The entry was
    // zeroed, so the text stays terminated.
    const size_t length = strnlen(text, std::min<size_t>(359 - 99, sizeof e.szText - 1));
    std::memcpy(e.szText, text, length);
  }
  const int rc = InsertTransDetail(&header, entries.get(), n);
  // Any result other than 1 is traced, and the store's result is returned unchanged.
  if (rc != 1) g_oTrace.vPrint("InsertTransDetail false, iRet=%d\n", rc);
  return rc;
}

/*
 * Holds the file-backed helpers of the cheque lists. An image path is used only once it is found
 * as a regular file through platform::MapPath. Bunch data is cleared, or its reply list is
 * collapsed into one decision for the whole bunch. Image paths are split at the last backslash and
 * dot. The item processing module's current cheques move into a kept list, whose amounts are
 * totalled and whose image files can be deleted.
 */
#include "cheque/ChequeLists.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/path.h"

namespace {

bool bFileExists(const std::string& path) {
  std::error_code ec;
  // An empty path is refused first, and the error_code overload keeps filesystem errors from
  // throwing, so they read as false.
  return !path.empty() && std::filesystem::is_regular_file(platform::MapPath(path), ec);
}

}  // namespace

std::string CBunchChequeBase::GetChequeImagePath(const tChequeRecord& cheque) const {
  return bFileExists(cheque.strImagePath) ? cheque.strImagePath : std::string();
}

void CBunchChequeBase::ClearChequeData() {
  m_vecDepositedCheques.clear();
  m_strCountText.clear();
  m_strTotalAmount.clear();
}

void CBunchChequeBase::SetBunchDecision(const char* depositFlag) {
  // The whole reply array is zeroed, so no decision from an earlier reply survives behind entry 0.
  memset(m_tReplyCheques, 0, sizeof m_tReplyCheques);
  snprintf(m_tReplyCheques[0].sChequeID, sizeof m_tReplyCheques[0].sChequeID, "000");
  snprintf(m_tReplyCheques[0].depositFlag, sizeof m_tReplyCheques[0].depositFlag, "%s", depositFlag);
  m_wReplyChequeCount = 1;
}

void CIPMBunchChequeBase::GetImageFolderAndName(const std::string& path, std::string* folder, std::string* name) {
  // For example, "C:\img\chk01.tif" gives the folder "C:\img\" and the name "chk01". A path with
  // no backslash has an empty folder, and a dot before the last backslash is ignored, so "a.b\c"
  // names "c".
  const size_t slash = path.find_last_of('\\');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.find_last_of('.');
  if (folder) *folder = path.substr(0, start);
  if (name) *name = path.substr(start, dot == std::string::npos || dot < start ? std::string::npos : dot - start);
}

void CChequeIPM::SaveChequeListThenClear(int clearAll) {
  // Appending comes before the early return, so the current cheques join the kept list even when
  // clearAll is 0.
  m_vecKept.insert(m_vecKept.end(), m_vecProcRes.begin(), m_vecProcRes.end());
  m_vecProcRes.clear();
  if (!clearAll) return;
  for (const tChequeRecord& cheque : m_vecKept) {
    std::error_code ec;
    // Only files that still exist are removed, and removal errors land in ec instead of throwing.
    if (bFileExists(cheque.strImagePath)) std::filesystem::remove(platform::MapPath(cheque.strImagePath), ec);
  }
  m_vecKept.clear();
}

std::string CChequeIPM::GetChequeTotalAmount() const {
  long long cents = 0;
  // atoll reads non-numeric text as 0. For example, "1250" and "75" total 1325 cents, printed as
  // "13.25\n".
  for (const tChequeRecord& cheque : m_vecKept) cents += std::atoll(cheque.strAmount.c_str());
  char text[48];
  std::snprintf(text, sizeof text, "%.02f\n", static_cast<double>(cents) / 100.0);
  return text;
}

// The cheque list for screens.
#include "config/ScreenChequeInfo.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "app/VistelLog.h"

namespace {

// Reads a text of at most limit characters into a wide field of limit + 1 or more.
template <size_t N>
void vReadField(const char* section, const char* key, size_t limit, char16_t (&field)[N], const char* file) {
  char value[1024] = {};
  // The buffer size limit+1 caps the ANSI bytes read. After widening, the text is cut to limit and
  // to N-1 characters so the terminator always fits; for example, 254 characters go into a
  // 256-wide field.
  GetPrivateProfileStringA(section, key, "", value, static_cast<DWORD>(std::min(limit + 1, sizeof(value))), file);
  std::u16string wide = sAnsiToWide(value);
  if (wide.size() > limit) wide.resize(limit);
  if (wide.size() > N - 1) wide.resize(N - 1);
  std::copy(wide.begin(), wide.end(), field);
  field[wide.size()] = 0;
}

uint16_t wReadCount(const char* key, const char* file) {
  // A missing key gives 0; larger values keep only their low 16 bits.
  return static_cast<uint16_t>(GetPrivateProfileIntA("ChequeCount", key, 0, file));
}

}  // namespace

void vLoadScreenChequeInfo(tScreenChequeInfo* info, const char* path) {
  if (!info || !path) return;
  memset(info, 0, sizeof(*info));
  info->wTotalCount = wReadCount("TotalCount", path);
  vReadField("ChequeCount", "TotalAmount", 30, info->szTotalAmount, path);
  vReadField("ChequeCount", "CurrentPageIndexString", 30, info->szCurrentPageIndexString, path);
  info->wTotalInserted = wReadCount("TotalInserted", path);
  info->wTotalPage = wReadCount("TotalPage", path);
  info->wCurrentPageIndex = wReadCount("CurrentPageIndex", path);
  info->wMaxItemFromOnePage = wReadCount("MaxItemFromOnePage", path);
  // Sections are numbered from ChequeInfo_0, and at most the 50 slots of aCheques are filled
  // whatever TotalCount says.
  for (int i = 0; i < info->wTotalCount && i < 50; ++i) {
    const std::string section = platform::FormatWindows("ChequeInfo_%d", i);
    tScreenCheque& cheque = info->aCheques[i];
    vReadField(section.c_str(), "ChequeFrontImage", 254, cheque.szFrontImage, path);
    vReadField(section.c_str(), "ChequeBackImage", 254, cheque.szBackImage, path);
    vReadField(section.c_str(), "DerivedAmount", 30, cheque.szDerivedAmount, path);
    vReadField(section.c_str(), "EnteredAmount", 30, cheque.szEnteredAmount, path);
    vReadField(section.c_str(), "SN", 62, cheque.szSN, path);
  }
  info->wCount = info->wTotalCount;
}

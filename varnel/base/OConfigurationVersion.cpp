// The version texts of the terminal program for the supervisor menus.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/OError.h"
#include "base/OConfiguration.h"

// Fills four 256-byte slots of out, so out must hold 1024 bytes: product name, product version,
// file version and company name, in that order, each cut to 255 characters. Returns 0 on success
// and 1 on any failure. Slots filled before a failed lookup keep their text.
int OConfiguration::iGetVersionInfo(char* out) {
  constexpr int kText = 256;
  if (!out) return 1;
  try {
    memset(out, 0, 4 * kText);
    char path[MAX_PATH + 16];
    snprintf(path, sizeof path, "%s\\OATM.exe", m_strRunFolder.c_str());
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &handle);
    if (size == 0) return 1;
    std::vector<char> block(size);
    if (!GetFileVersionInfoA(path, handle, size, block.data())) return 1;
    void* value = nullptr;
    UINT length = 0;
    // Only the first language and code-page pair of the translation table is used to build the
    // string paths below.
    if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length) || length < 4) return 1;
    WORD pair[2];
    memcpy(pair, value, sizeof pair);
    static const char* const kNames[4] = {"ProductName", "ProductVersion", "FileVersion", "CompanyName"};
    for (int i = 0; i < 4; ++i) {
      char sub[128];
      snprintf(sub, sizeof sub, "\\StringFileInfo\\%04x%04x\\%s", pair[0], pair[1], kNames[i]);
      if (!VerQueryValueA(block.data(), sub, &value, &length)) return 1;
      snprintf(out + i * kText, kText, "%s", static_cast<const char*>(value));
    }
    return 0;
  } catch (...) {
    // A failed allocation of the version block also ends here.
    g_oError.vLogException("OATMDlg::iGetVersionInfo", "GetVersionInfo Fail", 3);
    return 1;
  }
}

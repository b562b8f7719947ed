// Key replacements and the page control day log.
#include "host/CReplaceKeys.h"

#include <windows.h>

#include <cstdarg>

#include "app/VistelLog.h"
#include "config/CConfiguration.h"

CReplaceKeys* CReplaceKeys::oGetInstance() {
  static CReplaceKeys* instance = [] {
    auto* keys = new CReplaceKeys();
    keys->vLoad();
    return keys;
  }();
  return instance;
}

void CReplaceKeys::vLoad() {
  const std::string& ini = CConfiguration::oGetInstance()->m_strVoiceIni;
  const int count = static_cast<int>(GetPrivateProfileIntA("RepalceString", "ReplaceCount", 0, ini.c_str()));
  for (int i = 1; i <= count && i <= 10000; ++i) {
    const std::string oldKey =
        sReadProfileText("RepalceString", platform::FormatWindows("ReplaceOldKey%d", i).c_str(), "", ini);
    if (oldKey.empty()) continue;
    m_aOldKeys.push_back(oldKey);
    m_aNewKeys.push_back(sReadProfileText("RepalceString", platform::FormatWindows("ReplaceNewKey%d", i).c_str(), "", ini));
  }
}

std::string CReplaceKeys::sApply(std::string text) const {
  for (size_t i = 0; i < m_aOldKeys.size(); ++i) text = sReplaceAll(text, m_aOldKeys[i], m_aNewKeys[i]);
  return text;
}

void vWriteLogCtrl(const char* format, ...) {
  if (!format) return;
  SYSTEMTIME now;
  GetLocalTime(&now);
  va_list ap;
  va_start(ap, format);
  std::string message = platform::FormatWindowsV(format, ap);
  va_end(ap);
  if (message.size() > 10240) message.resize(10240);
  const std::string line =
      platform::FormatWindows("%04d-%02d-%02d %02d:%02d:%02d.%03d", now.wYear, now.wMonth, now.wDay, now.wHour,
                              now.wMinute, now.wSecond, now.wMilliseconds) + ":" + message + "\r\n";
  const std::string folder = CConfiguration::oGetInstance()->m_strVarnelFolder + "Log\\LogCtrl\\";
  MakeSureDirectoryPathExists(folder.c_str());
  const std::string path = platform::FormatWindows("%sVistel_%04d-%02d-%02d.log", folder.c_str(), now.wYear, now.wMonth, now.wDay);
  FILE* f = fopen(path.c_str(), "a+b");
  if (!f) return;
  const std::u16string wide = sAnsiToWide(line);
  for (char16_t unit : wide) {
    const unsigned char bytes[2] = {static_cast<unsigned char>(unit & 0xFF), static_cast<unsigned char>(unit >> 8)};
    fwrite(bytes, 1, 2, f);
  }
  fclose(f);
}

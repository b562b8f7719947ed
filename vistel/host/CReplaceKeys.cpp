// Key replacements and the page control day log.
#include "host/CReplaceKeys.h"

#include <windows.h>

#include <algorithm>
#include <cstdarg>

#include "app/VistelLog.h"
#include "config/CConfiguration.h"
#include "player/PlayerText.h"

// A function-local static, so vLoad runs only on the first call.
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
  // Section and key names must match the ini exactly as spelled, "RepalceString" included. A
  // missing ReplaceCount gives 0; indexes run from 1 and stop at 10000 whatever the count.
  const int count = static_cast<int>(GetPrivateProfileIntA("RepalceString", "ReplaceCount", 0, ini.c_str()));
  for (int i = 1; i <= count && i <= 10000; ++i) {
    const std::string oldKey =
        sReadProfileText("RepalceString", platform::FormatWindows("ReplaceOldKey%d", i).c_str(), "", ini);
    // A pair with an empty old key is skipped whole, so index i of both lists stays one pair. An
    // empty new key is kept and deletes its old key's text.
    if (oldKey.empty()) continue;
    m_aOldKeys.push_back(oldKey);
    m_aNewKeys.push_back(sReadProfileText("RepalceString", platform::FormatWindows("ReplaceNewKey%d", i).c_str(), "", ini));
  }
}

std::string CReplaceKeys::sApply(std::string text) const {
  // Each pair acts on the previous pair's output, so pairs A→B then B→C turn "A" into "C".
  for (size_t i = 0; i < m_aOldKeys.size(); ++i) text = sReplaceAll(text, m_aOldKeys[i], m_aNewKeys[i]);
  return text;
}

// One level of history: a second call overwrites the saved record. The name is the number padded
// to three digits, so 7 gives "007".
void CReplaceKeys::vSetScreen(int number, const std::u16string& file) {
  m_bSavedVoicePending = m_bVoicePending;
  m_iSavedVoiceScreen = m_iVoiceScreen;
  m_strSavedScreenPath = m_strScreenPath;
  m_strSavedScreen = m_strScreen;
  m_bVoicePending = 0;
  m_iVoiceScreen = number;
  m_strScreenPath = file;
  m_strScreen = sAnsiToWide(platform::FormatWindows("%03d", number));
}

void CReplaceKeys::vRestorePreviousScreen() {
  // The saved path decides whether a record exists, so a saved screen with an empty path is not
  // restored.
  if (m_strSavedScreenPath.empty()) return;
  m_bVoicePending = m_bSavedVoicePending;
  m_iVoiceScreen = m_iSavedVoiceScreen;
  m_strScreenPath = m_strSavedScreenPath;
  m_strScreen = m_strSavedScreen;
}

// Does not touch the saved record. The leading digits become the number, and parsing stops at the
// first non-digit or past 99999999, so int cannot overflow. For example, "042a" gives 42.
void CReplaceKeys::vSetScreenByName(const std::u16string& numberText, const std::u16string& file) {
  m_bVoicePending = 0;
  m_strScreen = numberText;
  m_strScreenPath = file;
  int number = 0;
  for (char16_t c : numberText) {
    if (c < u'0' || c > u'9' || number > 99999999) break;
    number = number * 10 + (c - u'0');
  }
  m_iVoiceScreen = number;
}

int CReplaceKeys::iBeginVoice(const std::u16string& file) {
  m_bVoicePending = 1;
  // Items are kept when the file is not the screen shown.
  if (file == m_strScreenPath) m_vVoiceItems.clear();
  return m_bVoicePending;
}

namespace {

// The UTF-16 little-endian byte i of a text; past its end the terminator's zeros.
unsigned char cUtf16Byte(const std::u16string& text, size_t i) {
  // Even i gives the low byte and odd i the high byte, so byte order differs from unit order. For
  // example, U+0100 sorts before U+00FF, because its first byte is 0x00 against 0xFF.
  if (i / 2 >= text.size()) return 0;
  const char16_t unit = text[i / 2];
  return static_cast<unsigned char>(i % 2 ? unit >> 8 : unit & 0xFF);
}

}  // namespace

int CReplaceKeys::iAddVoiceItem(const std::u16string& name, const std::u16string& position, std::u16string& text,
                                int append) {
  // With no voice due and append 0, nothing is added and the caller's text is left unreplaced.
  if (m_bVoicePending == 0 && append == 0) return m_bVoicePending;
  for (size_t i = 0; i < m_aOldKeys.size() && i < m_aNewKeys.size(); ++i)
    text = sReplaceAllW(text, sAnsiToWide(m_aOldKeys[i]), sAnsiToWide(m_aNewKeys[i]));
  tVoiceItem item{name, position, text};
  auto at = m_vVoiceItems.end();
  if (append == 0) {
    // Inserts before the first item whose position is greater byte by byte. Only the new
    // position's bytes are compared, so equal positions, or longer ones that start with it, put
    // the new item after them.
    at = std::find_if(m_vVoiceItems.begin(), m_vVoiceItems.end(), [&](const tVoiceItem& other) {
      for (size_t i = 0; i < position.size() * 2; ++i) {
        const unsigned char a = cUtf16Byte(other.strPosition, i), b = cUtf16Byte(position, i);
        if (a != b) return a > b;
      }
      return false;
    });
  }
  m_vVoiceItems.insert(at, std::move(item));
  return m_bVoicePending;
}

void vWriteLogCtrl(const char* format, ...) {
  if (!format) return;
  SYSTEMTIME now;
  GetLocalTime(&now);
  va_list ap;
  va_start(ap, format);
  std::string message = platform::FormatWindowsV(format, ap);
  va_end(ap);
  // The message is capped at 10240 bytes before the timestamp is added.
  if (message.size() > 10240) message.resize(10240);
  const std::string line =
      platform::FormatWindows("%04d-%02d-%02d %02d:%02d:%02d.%03d", now.wYear, now.wMonth, now.wDay, now.wHour,
                              now.wMinute, now.wSecond, now.wMilliseconds) + ":" + message + "\r\n";
  const std::string folder = CConfiguration::oGetInstance()->m_strVarnelFolder + "Log\\LogCtrl\\";
  // Its result is not checked; a failed open below just drops the entry.
  MakeSureDirectoryPathExists(folder.c_str());
  // One file per local day, so entries after midnight go to a new file.
  const std::string path = platform::FormatWindows("%sVistel_%04d-%02d-%02d.log", folder.c_str(), now.wYear, now.wMonth, now.wDay);
  // Binary append keeps "\r\n" untranslated. Each entry is written as UTF-16 little-endian units
  // with no byte-order mark, even at the start of a file.
  FILE* f = fopen(path.c_str(), "a+b");
  if (!f) return;
  const std::u16string wide = sAnsiToWide(line);
  for (char16_t unit : wide) {
    const unsigned char bytes[2] = {static_cast<unsigned char>(unit & 0xFF), static_cast<unsigned char>(unit >> 8)};
    fwrite(bytes, 1, 2, f);
  }
  fclose(f);
}

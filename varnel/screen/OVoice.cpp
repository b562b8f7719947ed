#include "screen/OVoice.h"

#include <windows.h>
#include <win32/mmsystem.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/AppGlobals.h"
#include "app/OSound.h"
#include "base/OConfiguration.h"

OVoice& OVoice::GetInstance() {
  static OVoice instance;
  return instance;
}

int OVoice::iPlaySound(const char* path, int wait, int loop, int noDefault) {
  if (!m_iVoiceEnabled || !path) return 1;
  DWORD flags = SND_FILENAME | (wait ? SND_SYNC : SND_ASYNC);
  if (loop) flags |= SND_LOOP;
  if (noDefault) flags |= SND_NODEFAULT;
  return PlaySoundA(path, nullptr, flags) ? 0 : 1;
}

int OVoice::iBeep(int frequency, int duration) {
  if (!m_iVoiceEnabled) return 0;
  Beep(static_cast<DWORD>(frequency), static_cast<DWORD>(duration));
  return 0;
}

namespace {
std::string sTrim(std::string text) {
  const char* blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}
}  // namespace

int OVoice::iLoadCameraTone(const char* key, int* duration, int* gap, char* file) {
  char text[257] = {};
  GetPrivateProfileStringA("audio", key, "", text, sizeof(text), g_oConfiguration.m_szCommonConfigPath);
  std::string parts[3];
  int n = 0;
  std::string all(text);
  size_t at = 0;
  while (n < 3 && at <= all.size() && !all.empty()) {
    const size_t bar = all.find('|', at);
    parts[n++] = all.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
    if (bar == std::string::npos) break;
    at = bar + 1;
  }
  if (n > 0 && duration) *duration = std::max(0, atoi(parts[0].c_str()));
  if (n > 1 && file) {
    const std::string name = sTrim(parts[1]);
    if (!name.empty()) snprintf(file, 256, "%s", name.c_str());
  }
  if (n > 2 && gap) {
    const int g = atoi(parts[2].c_str());
    *gap = g < 0 ? 10 : g;
  }
  return 0;
}

int OVoice::iPlayCameraTone(unsigned duration, int gap, const char* file) {
  const DWORD start = GetTickCount();
  char path[600] = {};
  const bool playable = file && *file &&
                        snprintf(path, sizeof(path), "%s\\audio\\%s", g_szDisplayFolder, file) > 0 &&
                        GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
  while (GetTickCount() - start < duration && !g_bStopBeep) {
    if (playable) {
      iPlaySound(path, 0, 0, 1);
      Sleep(static_cast<DWORD>(gap));
    } else {
      Sleep(10);
    }
  }
  return 1;
}

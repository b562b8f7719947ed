// Small hub services: track-data pattern match, hexadecimal length, grouping
// of fixed-width fields, receipt logo and font settings, volume, mute and the
// forced restart of the PC.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/AppGlobals.h"
#include "app/OSound.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"

// Picks the track buffer from the high hex digit of positionCode: 1 gives buffer 90, 2 gives 88
// with '^' as separator, and any other digit gives 89 with '='. The low digit then sets the start,
// and the pattern is compared there, with '?' matching any character. The result is 1 on a full
// match and 0 otherwise.
int OGeneric::iBuildTrackData(int positionCode, int offset, const char* pattern, int patternLength) {
  if (!pattern || patternLength < 0) return 0;
  char code[8];
  snprintf(code, sizeof code, "%02X", positionCode & 0xFF);
  int buffer = 89;
  char separator = '=';
  if (code[0] == '1') {
    buffer = 90;
  } else if (code[0] == '2') {
    buffer = 88;
    separator = '^';
  }
  const std::string track = OBufferMgr::GetInstance().pszGetBuffer(buffer);
  long position;
  switch (code[1]) {
    case '0':
      position = offset;
      break;
    case '1':
    case '3': {
      // Low digit 1 starts after the first separator and 3 after the last one. For example,
      // "B123^NAME" with offset 2 gives 4 + 1 + 2 = 7. A separator at index 0 adds no 1.
      const size_t s = code[1] == '1' ? track.find(separator) : track.rfind(separator);
      if (s == std::string::npos) return 0;
      position = static_cast<long>(s) + (s != 0 ? 1 : 0) + offset;
      break;
    }
    case '2': {
      const size_t e = track.rfind('?');
      if (e == std::string::npos) return 0;
      // Low digit 2 counts back from the last '?': a '?' at index 10 with offset 3 gives 6.
      position = static_cast<long>(e) - offset - 1;
      break;
    }
    default:
      return 0;
  }
  if (position < 0) return 0;
  // A patternLength of 0 matches at any non-negative position. A pattern that runs past the track
  // end fails.
  for (int i = 0; i < patternLength; ++i) {
    if (pattern[i] == '?') continue;
    const size_t at = static_cast<size_t>(position) + static_cast<size_t>(i);
    if (at >= track.size() || track[at] != pattern[i]) return 0;
  }
  return 1;
}

// Writes two uppercase hex digits with no terminator, so 200 gives "C8". A null out or a value
// outside 0..255 returns 0 and writes nothing.
int OGeneric::vLengthToHexChars(int value, char* out) {
  if (!out || value < 0 || value > 255) return 0;
  static const char kHex[] = "0123456789ABCDEF";
  out[0] = kHex[value >> 4];
  out[1] = kHex[value & 0xF];
  return 1;
}

// Reorders the fields by the hex value of each field's first two characters, keeping input order
// within equal keys, and returns the field count. Width 4 with "0Aab01cd0Aef" gives "01cd0Aab0Aef"
// and 3.
int OGeneric::iSplitFixedFields(char* text, int width) {
  if (!text || !text[0] || width <= 0) return 0;
  const size_t length = strlen(text);
  const size_t w = static_cast<size_t>(width);
  // A length that is not a multiple of width leaves text unchanged and returns the rounded-down
  // count.
  if (length % w != 0) return static_cast<int>(length / w);
  std::map<long, std::string> groups;
  for (size_t i = 0; i < length; i += w) {
    const std::string field(text + i, w);
    const long key = strtol(field.substr(0, 2).c_str(), nullptr, 16);
    groups[key] += field;
  }
  std::string joined;
  for (const auto& g : groups) joined += g.second;
  // Exactly length bytes are copied back, so the existing terminator stays where it was.
  memcpy(text, joined.c_str(), length);
  return static_cast<int>(length / w);
}

// Returns 0 in every case. A key missing from resources.ini yields the key itself as path.
// Otherwise path is the value up to any '|', placed under Vistel\logo, and flag is 1 when a '|'
// was present. path must hold 260 bytes.
int OGeneric::iGetLogoFile(const char* key, char* path, int* flag) {
  if (!key || !path) return 0;
  const std::string root = g_oConfiguration.strInstallRoot();
  const std::string ini = root + "\\Vistel\\resources.ini";
  char value[260] = {};
  GetPrivateProfileStringA("resources", key, "", value, sizeof value, ini.c_str());
  int f = 0;
  std::string file;
  if (!value[0]) {
    file = key;
  } else {
    std::string name = value;
    const size_t bar = name.find('|');
    if (bar != std::string::npos) {
      name.resize(bar);
      f = 1;
    }
    file = root + "\\Vistel\\logo\\" + name;
  }
  snprintf(path, 260, "%s", file.c_str());
  if (flag) *flag = f;
  return 0;
}

int OGeneric::iGetReceiptFont(char font, int* height, int* width, int* weight, int* distance, int* wordSpace,
                              int* charSet, int* codePage, int* isUtf8) {
  const std::string ini = g_oConfiguration.strInstallRoot() + "\\VARNEL\\FontCfg.ini";
  char section[32];
  // Font 'A' reads section "RecptFontCfg-A". Each non-null output gets its key's integer, or 0
  // when the key is missing.
  snprintf(section, sizeof section, "RecptFontCfg-%c", font);
  const struct {
    const char* key;
    int* out;
  } keys[] = {{"CodePage", codePage}, {"Height", height},       {"Width", width},     {"Weight", weight},
              {"Distance", distance}, {"WordSpace", wordSpace}, {"CharSet", charSet}, {"IsUtf8", isUtf8}};
  for (const auto& k : keys)
    if (k.out) *k.out = static_cast<int>(GetPrivateProfileIntA(section, k.key, 0, ini.c_str()));
  return 0;
}

int OGeneric::iSetVolume(int channel, int percentage) {
  if (channel != 0 && channel != 1) return 1;
  // The percentage is stored even for the inactive channel, but only the active channel touches
  // the mixer.
  m_aiVolume[channel] = percentage;
  if (channel != m_iActiveVolumeChannel) return 0;
  OMixer mixer;
  if (!mixer.Init(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, kMixerNoSource, MIXERCONTROL_CONTROLTYPE_VOLUME,
                  g_hMainWnd))
    return 1;
  if (!mixer.InitMXDetails() || !mixer.iGetMixerControlValue()) return 1;
  const DWORD low = mixer.Control().Bounds.dwMinimum;
  const DWORD high = mixer.Control().Bounds.dwMaximum;
  DWORD value;
  // 0 or less gives the minimum, 100 or more the maximum, and other values scale the maximum: 50
  // of 65535 gives 32767. The 64-bit product keeps the multiplication from overflowing.
  if (percentage <= 0)
    value = low;
  else if (percentage >= 100)
    value = high;
  else
    value = static_cast<DWORD>(static_cast<uint64_t>(percentage) * high / 100);
  mixer.pValues()[0] = value;
  return mixer.iSetMixerControlValue() ? 0 : 1;
}

int OGeneric::iSetMute(int mute, HWND window) {
  OMixer mixer;
  if (!mixer.Init(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, kMixerNoSource, MIXERCONTROL_CONTROLTYPE_MUTE, window))
    return 1;
  if (!mixer.InitMXDetails() || !mixer.iGetMixerControlValue()) return 1;
  // An equal state writes nothing. Otherwise the value flips between 0 and 1, which equals mute
  // when mute is 0 or 1.
  if (mixer.pValues()[0] == static_cast<DWORD>(mute)) return 0;
  mixer.pValues()[0] = mixer.pValues()[0] ? 0 : 1;
  return mixer.iSetMixerControlValue() ? 0 : 1;
}

void OGeneric::vRestartSystem(int logOff) {
  // A logOff of 0 forces a reboot and any other value forces a logoff. The result of ExitWindowsEx
  // is not checked.
  g_oTrace.vPrint("SYSTEM RESTARTED.\n");
  // The platform grants the shutdown privilege to the own process.
  ExitWindowsEx(logOff == 0 ? (EWX_REBOOT | EWX_FORCE) : (EWX_LOGOFF | EWX_FORCE), 0);
}

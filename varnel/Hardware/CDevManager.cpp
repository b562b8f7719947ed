#include "Hardware/CDevManager.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"

namespace {
// Identifier per type 1..15; 0 where the dialect has none.
constexpr char kHlx[16] = {0, 'D', 'H', 'G', 'E', 'r', 'L', '\\', 'I', 'w', 'c', 'Y', '2', '@', 0, 'M'};
constexpr char kDdc[16] = {0, '5', '4', 'Z', '?', 'r', 'L', 'A', 'I', 0, 'c', 'Y', '3', '@', '3', 0};
}  // namespace

CDevManager* CDevManager::GetInstance() {
  static CDevManager* instance = new CDevManager();
  return instance;
}

char CDevManager::cGetDevIdByType(int type) {
  const char* table = g_oConfiguration.bIsHLX() ? kHlx : kDdc;
  const char id = type >= 1 && type <= 15 ? table[type] : 0;
  if (!id) {
    g_oTrace.vPrint("Unknown Device Type:(%d)\n", type);
    return 'Z';
  }
  return id;
}

char CDevManager::cGetDevIdByTypeEx(int type) {
  const bool hlx = g_oConfiguration.bIsHLX();
  if (type == 5) return g_oConfiguration.m_iCashIn == 1 ? 'w' : 'r';
  if (hlx && type == 15) type = 0;
  if (!hlx && type == 1) return '=';
  if (!hlx && type == 2) return '2';
  if (!hlx && type == 14) type = 0;
  return cGetDevIdByType(type);
}

int CDevManager::iGetDevTypeByDdcId(char id) {
  if (g_oConfiguration.bIsHLX()) return 0;
  switch (id) {
    case '5': return 1;
    case 'Z': return 2;
    case '4': return 3;
    case '?': return 4;
    case 'r': return 5;
    case 'L': return 6;
    case 'Y': return 7;
    case '3': case '@': case 'A': case 'I': case 'c': return 0;
    default:
      g_oTrace.vPrint("Unknown Device Type:(%c)\n", id);
      return 0;
  }
}

void CDevManager::vFillMdsBits(char* text, int cassette) {
  // text ends in ":0m:0n"; m for cassettes 1-4, n for 5-8.
  const size_t length = std::strlen(text);
  char& m = text[length - 4];
  char& n = text[length - 1];
  m = n = '0';
  static const char kBits[4] = {'1', '2', '4', '8'};
  if (cassette >= 1 && cassette <= 4) m = kBits[cassette - 1];
  else if (cassette >= 5 && cassette <= 8) n = kBits[cassette - 5];
}

void CDevManager::vWriteDispenserMdsStatus(int code, int cassette) {
  char text[32];
  switch (code) {
    case 15: std::strcpy(text, "DI01:3F:31:37"); break;
    case 16: std::strcpy(text, "DI01:3F:31:38"); break;
    case 17: std::strcpy(text, "DI01:3F:31:39"); break;
    case 18: std::strcpy(text, "DI01:3F:32:30"); break;
    case 31:
      std::strcpy(text, "DI01:2D:0m:0n");
      vFillMdsBits(text, cassette);
      break;
    default: std::strcpy(text, "DI01:2D:00:00"); break;
  }
  WritePrivateProfileStringA("CashHandler", "MDSStatus", text, g_oConfiguration.m_szDevicePath);
}

/*
 * Keeps the last coin dispense counters as fixed-width digit strings, zero-filled at construction,
 * and writes both as private-profile strings under [TRANSACTION] of the file named by
 * m_szZEPConfigPath.
 */
#include "trans/CCoinDispenser.h"

#include <windows.h>

#include <cstdio>

#include "base/OConfiguration.h"

CCoinDispenser::CCoinDispenser() {
  // Five zeros fill the six-byte buffer, leaving room for the terminator.
  std::snprintf(m_szCoinageAmount, sizeof m_szCoinageAmount, "%s", "00000");
  std::snprintf(m_szCoinsDispensed, sizeof m_szCoinsDispensed, "%s", "00000000000000000000");
}

void CCoinDispenser::SetCoinsDispensed(const char* text) {
  if (text) std::snprintf(m_szCoinsDispensed, sizeof m_szCoinsDispensed, "%.40s", text);
}

int CCoinDispenser::WriteCounters() {
  const char* file = g_oConfiguration.m_szZEPConfigPath;
  WritePrivateProfileStringA("TRANSACTION", "lastcoinageamount", m_szCoinageAmount, file);
  return WritePrivateProfileStringA("TRANSACTION", "lastcoinsdispensed", m_szCoinsDispensed, file) ? 1 : 0;
}

#include "cash/OCashBox.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "app/DeviceGlobals.h"
#include "base/OConfiguration.h"
#include "cash/CLogicalCassetteMgr.h"

OCashBox& OCashBox::GetInstance() {
  static OCashBox instance;
  return instance;
}

bool OCashBox::bAddMoneyBox(const char* currency, int identifier, int value) {
  if (m_iMoneyBoxCount >= kMaxMoneyBoxes) return false;
  tMoneyBox& box = m_aMoneyBox[m_iMoneyBoxCount++];
  std::memset(&box, 0, sizeof box);
  std::snprintf(box.szCurrency, sizeof box.szCurrency, "%s", currency ? currency : "");
  box.iIdentifier = identifier;
  box.iValue = value;
  return true;
}

bool OCashBox::bCheckCashBoxStatus() {
  std::memset(m_aCashBox, 0, sizeof m_aCashBox);
  m_iCashBoxCount = 0;
  if (g_oConfiguration.m_iCashDispenser && g_pCDM) {
    tCashUnitInfo units[kMaxCashBoxes] = {};
    tDevReturn ret[kDevReturnEntries] = {};
    const int count = g_pCDM->pGetDev()->GetCashUnitInfo(units, kMaxCashBoxes, ret);
    for (int i = 0; i < count && i < kMaxCashBoxes; ++i) {
      tCashBoxInfo& box = m_aCashBox[m_iCashBoxCount++];
      box.cNumber = units[i].cNumber;
      box.cType = units[i].cType;
      box.iLoaded = units[i].iCount;
      box.iRemaining = units[i].iCount;
      box.cStatus = box.cType == '1' && box.iRemaining <= 0 ? '2' : units[i].cStatus;
      const int slot = units[i].cNumber - '1';
      if (slot >= 0 && slot < 8) box.iValue = g_oConfiguration.m_aDenomination[slot].iDenomination;
      std::snprintf(box.szName, sizeof box.szName, "%s", units[i].szName);
    }
  }
  CLogicalCassetteMgr::GetInstance().vUpdate(m_aCashBox, m_iCashBoxCount);
  return m_iCashBoxCount > 0;
}

void OCashBox::vGetAllCashBox(tCashBoxInfo* out) const { std::memcpy(out, m_aCashBox, sizeof m_aCashBox); }

void OCashBox::vWriteHopperStatToFile(const char* file) const {
  for (int i = 0; i < m_iCashBoxCount; ++i) {
    char section[24];
    char count[16];
    const char status[2] = {m_aCashBox[i].cStatus, 0};
    std::snprintf(section, sizeof section, "HOPPER%d", i + 1);
    std::snprintf(count, sizeof count, "%d", m_aCashBox[i].iRemaining);
    WritePrivateProfileStringA(section, "Status", status, file);
    WritePrivateProfileStringA(section, "Count", count, file);
  }
}

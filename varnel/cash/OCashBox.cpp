#include "cash/OCashBox.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "Markup.h"
#include "app/OVarnel.h"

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

bool OCashBox::bLoadMoneyBoxTable() {
  if (theApp.iGotoXmlSection(theApp.m_oUserDataXml, theApp.m_mapUserDataSections, "moneybox") != 1) return false;
  const bool loaded = bReadMoneyBoxSection(theApp.m_oUserDataXml);
  theApp.m_oUserDataXml.OutOfElem();
  return loaded;
}

bool OCashBox::bReadMoneyBoxSection(CMarkup& section) {
  // Attributes count by position: 0 unit id, 1 denomination, 11 currency,
  // 12 note type; the first element of each note type wins.
  struct Entry {
    std::string value;
    std::string currency;
  };
  std::map<long, Entry> byType;
  while (section.FindElem()) {
    if (section.GetAttribName(12).empty()) continue;
    const std::string unit = section.GetAttrib(section.GetAttribName(0).c_str());
    const std::string currency = section.GetAttrib(section.GetAttribName(11).c_str());
    if (unit.empty() || currency.empty()) continue;
    const long type = std::atol(section.GetAttrib(section.GetAttribName(12).c_str()).c_str());
    byType.emplace(type, Entry{section.GetAttrib(section.GetAttribName(1).c_str()), currency});
  }
  if (byType.empty()) return false;
  m_iMoneyBoxCount = 0;
  for (const auto& [type, entry] : byType)
    if (!bAddMoneyBox(entry.currency.c_str(), static_cast<int>(type), std::atoi(entry.value.c_str()))) break;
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

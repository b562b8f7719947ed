#include "cash/OCashBox.h"

#include <cstdio>
#include <cstring>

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

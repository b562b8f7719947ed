// The cash unit model: the money-box list (currency, identifier, value) that
// the denomination loader copies.
#pragma once

#include <cstdint>

struct tMoneyBox {
  char szCurrency[10];
  int32_t iIdentifier;
  int32_t iValue;
  char acReserved[11];
};


class OCashBox {
 public:
  static constexpr int kMaxMoneyBoxes = 16;
  static OCashBox& GetInstance();
  virtual ~OCashBox() = default;
  int iGetMoneyBoxCount() const { return m_iMoneyBoxCount; }
  const tMoneyBox* pGetMoneyBox(int index) const {
    return index >= 0 && index < m_iMoneyBoxCount ? &m_aMoneyBox[index] : nullptr;
  }
  // Adds an entry (the money-box table load); false when the list is full.
  bool bAddMoneyBox(const char* currency, int identifier, int value);
  void vClearMoneyBoxes() { m_iMoneyBoxCount = 0; }

 private:
  tMoneyBox m_aMoneyBox[kMaxMoneyBoxes] = {};
  int m_iMoneyBoxCount = 0;
};

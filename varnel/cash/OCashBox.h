// The cash unit model: the money-box list (currency, identifier, value) that
// the denomination loader copies, and the logical cash boxes read from the
// dispenser.
#pragma once

#include <cstdint>

class CMarkup;
struct tDispense;

#include "cash/CashUnits.h"

struct tMoneyBox {
  char szCurrency[10];
  int32_t iIdentifier;
  int32_t iValue;
  char acReserved[11];
};

class OCashBox {
 public:
  static constexpr int kMaxMoneyBoxes = 16;
  static constexpr int kMaxCashBoxes = 32;
  static OCashBox& GetInstance();
  virtual ~OCashBox() = default;
  int iGetMoneyBoxCount() const { return m_iMoneyBoxCount; }
  const tMoneyBox* pGetMoneyBox(int index) const {
    return index >= 0 && index < m_iMoneyBoxCount ? &m_aMoneyBox[index] : nullptr;
  }
  // Adds an entry (the money-box table load); false when the list is full.
  bool bAddMoneyBox(const char* currency, int identifier, int value);
  void vClearMoneyBoxes() { m_iMoneyBoxCount = 0; }
  // Loads the money-box list from the "moneybox" section of the user-data
  // document; false (list unchanged) when the section is missing or empty.
  bool bLoadMoneyBoxTable();
  // The same from a document positioned inside the section.
  bool bReadMoneyBoxSection(CMarkup& section);

  // Reads the dispenser's units into the logical boxes (denomination values
  // from the configuration), marks empty boxes and hands the boxes to the
  // logical cassettes; false when the dispenser gave no units.
  bool bCheckCashBoxStatus();
  int iGetMaxCashBoxNum() const { return kMaxCashBoxes; }
  // Copies the 32 logical boxes (unused ones zero).
  void vGetAllCashBox(tCashBoxInfo* out) const;
  int iGetCashBoxCount() const { return m_iCashBoxCount; }
  // Writes [HOPPER<n>] Status and Count of every box to the status file.
  void vWriteHopperStatToFile(const char* file) const;

 private:
  tMoneyBox m_aMoneyBox[kMaxMoneyBoxes] = {};
  int m_iMoneyBoxCount = 0;
  tCashBoxInfo m_aCashBox[kMaxCashBoxes] = {};
  int m_iCashBoxCount = 0;

  // Called by the reply execution.
 public:
  int iInitCashBox();
  int iAllotDispenseNotes(const int* notes, int types, tDispense* out);
};

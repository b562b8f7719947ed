// The cheque facade.
#pragma once

#include <string>

#include "cheque/ChequeLists.h"
#include "deposit/TransDetail.h"

class CChequeImp {
 public:
  static CChequeImp& GetInstance();
  virtual ~CChequeImp() = default;
  // Writes the cheque module's [CHEQUE] status through the selected driver.
  void SetChequeStatus(char status, int size);
  // The transaction-detail records of the two cheque modules' deposits:
  // 0 the bunch cheques of the cash-in module, 1 the item processing module.
  tTransDetail* GetTransDetail(int module) { return module == 0 ? &m_tBunchDetail : &m_tIpmDetail; }
  // The selected driver (by the configured cheque device type) holds
  // accepted cheques; the item processing module's driver does.
  bool HasAcceptedCheques() const;
  // The reply's text to print on the deposited cheques.
  void SetPrintText(const char* text) {
    m_strPrintText = text ? text : "";
    m_iPrintFlag = m_strPrintText.empty() ? 0 : 1;
  }
  const std::string& GetPrintText() const { return m_strPrintText; }
  int GetPrintFlag() const { return m_iPrintFlag; }
  bool IPMHasAcceptedCheques() const;
  // The cheque device check of the in-service device checks and its short
  // form when the host line goes down; 0 when nothing failed.
  int iCheckCHK();
  int iZeroStateCheckCHK();
  // The code line of the first accepted cheque into buffer (at least 257
  // bytes); its length, 0 when there is none.
  int iGetCPMData(char* buffer);
  // Stores the accepted cheques through the selected driver (caller for
  // the trace, screen slot or null); 0 success.
  int iStore(const char* caller, int* screen);

  // The cheque lists: the cash-in module's bunch cheques, the item
  // processing module's bunch cheques and its single-cheque driver.
  CBunchCheque m_oBunchCheque;
  CIPMBunchCheque m_oIpmBunchCheque;
  CChequeIPM m_oChequeIPM;

 private:
  CChequeImp() = default;
  std::string m_strPrintText;
  int m_iPrintFlag = 0;
  tTransDetail m_tBunchDetail = {};
  tTransDetail m_tIpmDetail = {};
};

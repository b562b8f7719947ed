// The neighbours of the enhanced states that other subsystems own: the DDC
// currency acceptor and the bulk document deposit.
#pragma once

#include <cstdint>
#include <string>

#include "states/CStateManager.h"

class CCurrencyAcceptor {
 public:
  static CCurrencyAcceptor& GetInstance();
  virtual ~CCurrencyAcceptor() = default;
  // Runs a CI state; its next state.
  int DoCurrencyAcceptorDDC(const tStateRecord& state);
  // Runs a currency acceptor function of an enhanced reply ("CI " + text).
  int DoFuncCurrencyAcceptorDDC(const char* function);
  int32_t iNetworkFaultState = CStateManager::kDefaultClose;

 private:
  CCurrencyAcceptor() = default;
};

class CBulkDocDeposit {
 public:
  static CBulkDocDeposit& GetInstance();
  virtual ~CBulkDocDeposit() = default;
  // Runs a DP state; its next state.
  int DoBulkDocumentDeposit(const tStateRecord& state);
  // The amount read from document index's image; false when none.
  bool GetImageAmount(std::string* amount, int index);
  // The "DP" sub-command of a reply's DDC function data; NEXT_CMD or NEXT_MSG.
  int DoFuncBulkDocumentDeposit(const char* function);

 private:
  CBulkDocDeposit() = default;
};

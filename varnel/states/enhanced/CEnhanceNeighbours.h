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
  // Reports an acceptor code to the host (text may be null); 0.
  int iSendErrorToHost(uint8_t code, int send, const char* text, int flag);
  // The amount and currency buffers over the stored notes (caller for
  // the trace), and the stored result pairs and count buffer.
  int iSetAmountBufferID(const char* caller);
  int iSetCurrencyCodeBufferID(const char* caller);
  void vSetStoredResultBuffers();

  // The CI state in force: the escrow flag, then the state's fields.
  struct tCIState {
    int32_t bEscrowSettled = 1;  // 0 while deposited notes lie in escrow
    int32_t aiField[23] = {};
  };
  static_assert(sizeof(tCIState) == 96);

  int32_t iStep = 0;     // 1 deposit, 2 verify, 3 retain ...; 101, 102 from replies
  int32_t iPreStep = 0;  // the step before iStep
  tCIState m_tCIState;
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

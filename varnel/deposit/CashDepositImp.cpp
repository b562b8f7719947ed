#include "deposit/CashDepositImp.h"

int32_t g_iAbnormalRecordPending = 0;
int32_t g_iCashInSharedValue = 0;
int32_t g_iCimRecoverCount = 0;

namespace {
CashDepositImp* g_pFacade = nullptr;
}

CashDepositImp::CashDepositImp() : m_iCashInActive(0) {}

CashDepositImp::~CashDepositImp() {
  if (g_pFacade == this) g_pFacade = nullptr;
}

CashDepositImp* CashDepositImp::GetInstance() { return g_pFacade; }

void CashDepositImp::SetInstance(CashDepositImp* facade) { g_pFacade = facade; }

int CashDepositImp::SendMsgToCheckOut() { return 0; }

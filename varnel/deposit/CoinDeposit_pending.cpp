/*
 * A single coin deposit object, made on first use and never freed; its deposit steps pass their
 * names and fallbacks to iNotAvailable.
 */
#include "deposit/CoinDeposit.h"

#include "base/NotAvailable.h"
#include "trans/OProcFunction.h"

CoinDeposit& CoinDeposit::GetInstance() {
  static CoinDeposit* instance = new CoinDeposit();
  return *instance;
}

int CoinDeposit::FuncRollback(int) { return iNotAvailable("CoinDeposit::FuncRollback", NEXT_MSG); }
int CoinDeposit::FuncCashInEnd(int, int) { return iNotAvailable("CoinDeposit::FuncCashInEnd", -1); }

#include "cheque/CChequeImp.h"

#include "base/NotAvailable.h"

CChequeImp& CChequeImp::GetInstance() {
  static CChequeImp* instance = new CChequeImp();
  return *instance;
}

void CChequeImp::SetChequeStatus(char, int) { vNotAvailable("CChequeImp::SetChequeStatus"); }

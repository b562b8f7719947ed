/*
 * Provides the night-safe depository's single instance, built on first use. The status write goes
 * to vNotAvailable, and the bag deposit goes to iNotAvailable with -1.
 */
#include "deposit/CNightSafeDeposit.h"

#include "base/NotAvailable.h"

CNightSafeDeposit& CNightSafeDeposit::GetInstance() {
  static CNightSafeDeposit* instance = new CNightSafeDeposit();
  return *instance;
}

void CNightSafeDeposit::vUpdateDevStatus(char, const char*) { vNotAvailable("CNightSafeDeposit::vUpdateDevStatus"); }
int CNightSafeDeposit::iDoDeposit() { return iNotAvailable("CNightSafeDeposit::iDoDeposit", -1); }

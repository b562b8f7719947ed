/*
 * Returns one instance, created on the first call and never freed; setting the path and asking an
 * option both go to the not-available handlers.
 */
#include "trans/CParaDefinition.h"

#include "base/NotAvailable.h"

CParaDefinition& CParaDefinition::GetInstance() {
  static CParaDefinition* instance = new CParaDefinition();
  return *instance;
}

void CParaDefinition::vSetConfigPath(const char*) { vNotAvailable("CParaDefinition::vSetConfigPath"); }
bool CParaDefinition::bIsOptionSet(int) { return iNotAvailable("CParaDefinition::bIsOptionSet", 0) != 0; }

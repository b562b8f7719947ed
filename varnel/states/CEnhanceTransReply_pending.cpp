/*
 * Provides the singleton and an iParseFuncCmdMsg that only calls iNotAvailable with fallback 9003.
 */
#include "states/CEnhanceTransReply.h"

#include "base/NotAvailable.h"

CEnhanceTransReply& CEnhanceTransReply::GetInstance() {
  static CEnhanceTransReply* instance = new CEnhanceTransReply();
  return *instance;
}

int CEnhanceTransReply::iParseFuncCmdMsg() { return iNotAvailable("CEnhanceTransReply::iParseFuncCmdMsg", 9003); }

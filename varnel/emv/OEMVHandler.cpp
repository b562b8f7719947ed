#include "emv/OEMVHandler.h"

#include "base/NotAvailable.h"

OEMVHandler& OEMVHandler::GetInstance() {
  static OEMVHandler* instance = new OEMVHandler();
  return *instance;
}

int OEMVHandler::iGetEmvMode() { return iNotAvailable("OEMVHandler::iGetEmvMode", 0); }
std::string OEMVHandler::strGetCompletionData() {
  vNotAvailable("OEMVHandler::strGetCompletionData");
  return {};
}
std::string OEMVHandler::strGetScriptResult() {
  vNotAvailable("OEMVHandler::strGetScriptResult");
  return {};
}
void OEMVHandler::iLoadContactlessConfig() { vNotAvailable("OEMVHandler::iLoadContactlessConfig"); }
int OEMVHandler::Initialize() { return iNotAvailable("OEMVHandler::Initialize", 0); }

OEMVProcFunc* OEMVProcFunc::oGetInstance() {
  static OEMVProcFunc* instance = new OEMVProcFunc();
  return instance;
}

int OEMVProcFunc::iGetCardInfo(int, int) { return iNotAvailable("OEMVProcFunc::iGetCardInfo", 1); }
int OEMVProcFunc::iResetCardReader() { return iNotAvailable("OEMVProcFunc::iResetCardReader", -1); }

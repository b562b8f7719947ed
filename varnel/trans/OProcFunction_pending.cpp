/*
 * Gives OProcFunction a lazily created single instance, while each reply method just calls
 * vNotAvailable or iNotAvailable with its own name, the int ones passing -1 or 0.
 */
#include "trans/OProcFunction.h"

#include "base/NotAvailable.h"

OProcFunction& OProcFunction::GetInstance() {
  static OProcFunction* instance = new OProcFunction();
  return *instance;
}

void OProcFunction::vFreeFuncCmdMsg() { vNotAvailable("OProcFunction::vFreeFuncCmdMsg"); }
int OProcFunction::iSetFuncCmdMsg(const void*) { return iNotAvailable("OProcFunction::iSetFuncCmdMsg", -1); }
int OProcFunction::iParseFuncCmdMsg() { return iNotAvailable("OProcFunction::iParseFuncCmdMsg", 0); }
void OProcFunction::vSetCardRetainFlag(char) { vNotAvailable("OProcFunction::vSetCardRetainFlag"); }

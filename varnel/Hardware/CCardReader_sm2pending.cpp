// Card reader status report of the reply execution, built with the card reader adapter.
#include "Hardware/CCardReader.h"
#include "base/LOGMODULE/TLog.h"

void CCardReader::vSendDevStatusToHost(char, char) {
  g_oTrace.vPrintError("CCardReader::vSendDevStatusToHost NOT AVAILABLE\n");
}

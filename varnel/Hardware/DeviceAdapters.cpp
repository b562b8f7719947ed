#include "Hardware/DeviceAdapters.h"

#include <cstring>

#include "base/LOGMODULE/TLog.h"

OCDM::OCDM() : m_iStartupComplete(0), m_iBinFull(0), m_iLastStatusCode(0) { memset(m_atRet, 0, sizeof(m_atRet)); }
OCDM::~OCDM() = default;

bool OCDM::bClose() { return m_oDev.CloseDevice(180000, m_atRet) == 0; }

void OCDM::vHandleCashUnitEvent(int event, void*, int) { g_oTrace.vPrint("CASH DISPENSER EVENT %d\n", event); }

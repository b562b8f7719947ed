#include "Hardware/DeviceAdapters.h"

#include <cstring>

#include "base/LOGMODULE/TLog.h"

CCardReader::CCardReader() : m_iIntakeFlag(0), m_iCardStatusFlag(0), m_pIdc(nullptr) {
  memset(m_atRet, 0, sizeof(m_atRet));
}
CCardReader::~CCardReader() = default;

int CCardReader::iGetStatus(tDevReturn* ret) {
  if (ret) memcpy(ret, m_atRet, sizeof(m_atRet));
  return m_atRet[0].iLogicCode;
}

int CCardReader::iReturn() { return m_pIdc ? 0 : -1; }
int CCardReader::iClose() { return 0; }
int CCardReader::iStopIntakeCard() {
  m_iIntakeFlag = 0;
  return 0;
}
void CCardReader::HandleDevEventFunc(int event, void*, int) { g_oTrace.vPrint("CARD READER EVENT %d\n", event); }

OCDM::OCDM() : m_iStartupComplete(0), m_iBinFull(0), m_iLastStatusCode(0) { memset(m_atRet, 0, sizeof(m_atRet)); }
OCDM::~OCDM() = default;

bool OCDM::bClose() { return m_oDev.CloseDevice(180000, m_atRet) == 0; }

void OCDM::vHandleCashUnitEvent(int event, void*, int) { g_oTrace.vPrint("CASH DISPENSER EVENT %d\n", event); }

void ReceiptPrinter::vHandleEvent(int event, void*, int) { g_oTrace.vPrint("RECEIPT PRINTER EVENT %d\n", event); }

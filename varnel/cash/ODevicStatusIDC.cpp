// The card reader's status holder (the card reader library's own records).
#include "Hardware/CCardReader.h"
#include "IIDC.h"
#include "cash/ODevicStatus.h"

extern CCardReader* g_pCardReader;

static_assert(sizeof(_idc_status) == kIdcStatusBytes);

ODevicStatusIDC::ODevicStatusIDC() {
  m_iDevType = 1;
  m_pCurStatus = &m_aStatus[0];
  m_pPrevStatus = &m_aStatus[1];
  m_iStatusLen = kIdcStatusBytes;
}

void ODevicStatusIDC::vRefreshStatus() {
  vKeepPrevious();
  IIDC* reader = g_pCardReader ? g_pCardReader->pGetDev() : nullptr;
  if (!reader) return;
  tDevReturn ret[8] = {};
  _idc_status status;
  std::memcpy(&status, m_aStatus[0], sizeof status);
  reader->GetStatus(ret, &status, 180000, 0);
  // Busy counts as online.
  if (status.fwDevice == 6) status.fwDevice = 0;
  std::memcpy(m_aStatus[0], &status, sizeof status);
}


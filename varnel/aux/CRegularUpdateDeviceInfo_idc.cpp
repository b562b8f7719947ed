// The card reader library has its own result record, so the status reads of
// the card reader and the contactless reader stay apart from the other devices'.
#include "Hardware/CCardReader.h"
#include "Hardware/CEmvclessCardReader.h"
#include "OCardDev.h"
#include "aux/CRegularUpdateDeviceInfo.h"

extern CCardReader* g_pCardReader;

int iReadCardReaderStatusRecord(void* record, int size) {
  static_assert(sizeof(_idc_status) == 1036);
  if (!g_pCardReader || !g_pCardReader->pGetDev() || size != static_cast<int>(sizeof(_idc_status))) return -1;
  tDevReturn ret[DEV_RETURN_COUNT];
  return g_pCardReader->pGetDev()->GetStatus(ret, static_cast<_idc_status*>(record), 180000, 0);
}

int iReadRFReaderStatusRecord(void* record, int size) {
  if (!g_pEmvclessCardReader || size != static_cast<int>(sizeof(_idc_status))) return -1;
  tDevReturn ret[DEV_RETURN_COUNT];
  return g_pEmvclessCardReader->GetStatus(ret, static_cast<_idc_status*>(record), 180000, 0);
}

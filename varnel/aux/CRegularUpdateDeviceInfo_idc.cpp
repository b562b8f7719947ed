// The card reader's library has its own result record, so its status read
// stays apart from the other devices'.
#include "Hardware/CCardReader.h"
#include "OCardDev.h"
#include "aux/CRegularUpdateDeviceInfo.h"

extern CCardReader* g_pCardReader;

int iReadCardReaderStatusRecord(void* record, int size) {
  static_assert(sizeof(_idc_status) == 1036);
  if (!g_pCardReader || !g_pCardReader->pGetDev() || size != static_cast<int>(sizeof(_idc_status))) return -1;
  tDevReturn ret[DEV_RETURN_COUNT];
  return g_pCardReader->pGetDev()->GetStatus(ret, static_cast<_idc_status*>(record), 180000, 0);
}

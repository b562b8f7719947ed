// The card reader adapter's operations for the hub. It sees the card reader
// library's headers, as the adapter's own file does.
#include "Hardware/CCardReader.h"

#include <atomic>
#include <cstring>

#include "OCardDev.h"

namespace {
std::atomic<void (*)(int, void*, int)> g_pfnEventProc{nullptr};

void vLibraryEventProc(int event, uintptr_t data, int length) {
  if (auto proc = g_pfnEventProc.load()) proc(event, reinterpret_cast<void*>(data), length);
}
}  // namespace

int CCardReader::iGetRetainedCount(int* count) {
  tDevReturn ret[DEV_RETURN_COUNT];
  memset(ret, 0, sizeof ret);
  _idc_status status;
  const int rc = m_pDev->GetStatus(ret, &status, 180000, 1);
  if (count) *count = rc == 0 ? status.usCards : 0;
  return rc;
}

void CCardReader::vSetEventProc(void (*proc)(int event, void* data, int length)) {
  g_pfnEventProc = proc;
  m_pDev->vSetProcFun(vLibraryEventProc);
}

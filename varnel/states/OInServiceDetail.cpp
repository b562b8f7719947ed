// The transaction store's header of the current transaction.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "deposit/TransDetail.h"
#include "generic/OGeneric.h"
#include "states/OInService.h"
#include "trans/TransBuffers.h"

// Returns 1 only when header is null. Otherwise it zeroes the header, so any field left unwritten
// stays empty, and fills each text field with snprintf cut to that field's size. It then returns
// 0.
int OInService::iFillTransDetail(tTransStoreHeader* header) {
  if (!header) return 1;
  std::memset(header, 0, sizeof *header);
  std::snprintf(header->szKind, sizeof header->szKind, "%d", m_iTransKind);
  std::snprintf(header->szIdentity, sizeof header->szIdentity, "%.3s", g_oConfiguration.m_szLUNO);
  std::snprintf(header->szVersion, sizeof header->szVersion, "00001");
  SYSTEMTIME st{};
  GetLocalTime(&st);
  // The date is written as year, month and day digits. Each modulo keeps a part within the digits
  // its format expects; month 7 becomes "07".
  std::snprintf(header->szDate, sizeof header->szDate, "%04u%02u%02u", st.wYear % 10000u, st.wMonth % 100u,
                st.wDay % 100u);
  std::snprintf(header->szTime, sizeof header->szTime, "%02u%02u%02u", st.wHour % 100u, st.wMinute % 100u,
                st.wSecond % 100u);
  // Only the last four digits of the serial are kept, so 123456 gives "3456".
  std::snprintf(header->szSerial, sizeof header->szSerial, "%04u",
                static_cast<unsigned>(g_oGeneric.iGetLastTransSerialNo()) % 10000u);
  std::snprintf(header->szCounter, sizeof header->szCounter, "%d", g_oGeneric.m_iTotalTransCount);
  char amount[260] = {};
  OBufferMgr::GetInstance().vGetBufferStr(kBufAmount, amount);
  // An empty amount buffer gives 0.0, and any text after the number is ignored.
  header->dAmount = std::strtod(amount, nullptr);
  return 0;
}

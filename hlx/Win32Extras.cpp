// The few Windows calls of the host link program that the platform layer
// does not offer yet.
#include "Win32Extras.h"

#include <sys/statvfs.h>

#include <platform/path.h>

namespace {
long long g_testFreeBytes = -1;
}

void HlxSetDiskFreeBytesForTest(long long freeBytes) { g_testFreeBytes = freeBytes; }

BOOL HlxGetDiskFreeBytes(const char* folder, unsigned long long* freeBytes) {
  if (!folder || !freeBytes) return FALSE;
  if (g_testFreeBytes >= 0) {
    *freeBytes = static_cast<unsigned long long>(g_testFreeBytes);
    return TRUE;
  }
  struct statvfs st;
  if (statvfs(platform::MapPath(folder).c_str(), &st) != 0) return FALSE;
  *freeBytes = static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
  return TRUE;
}

/*
 * Passes a 32-bit value to the monitor window in the dwData of WM_COPYDATA, with no data block. It
 * makes up to 5 sends, each given 5 s, so one call can block about 25 s when the window never
 * answers.
 */
#include "app/OMonitor.h"

#include <windows.h>

#include "app/AppGlobals.h"

namespace {
constexpr UINT kSendTimeoutMs = 5000;
constexpr int kSendTries = 5;
}  // namespace

OMonitor::~OMonitor() = default;

int OMonitor::bNotifyMonitor(int32_t value) {
  HWND monitor = FindWindowA(nullptr, "KIB Vigilor");
  if (!monitor) return 0;
  COPYDATASTRUCT data;
  data.dwData = static_cast<ULONG_PTR>(static_cast<uint32_t>(value));
  data.cbData = 0;
  data.lpData = nullptr;
  for (int i = 0; i < kSendTries; ++i) {
    DWORD_PTR result = 0;
    if (SendMessageTimeoutA(monitor, WM_COPYDATA, reinterpret_cast<WPARAM>(g_hMainWnd), reinterpret_cast<LPARAM>(&data),
                            SMTO_NORMAL, kSendTimeoutMs, &result))
      return 1;
  }
  return 0;
}

// What the window tests and their peer program agree on.
#pragma once

#include <windows.h>

namespace peer {

constexpr ULONG_PTR kSum = 1;         // WM_COPYDATA: result = byte sum + dwData
constexpr ULONG_PTR kEchoBack = 2;    // WM_COPYDATA: send the record back to wParam
constexpr ULONG_PTR kReportData = 3;  // WM_COPYDATA to the test: the posted values
constexpr LRESULT kTestAnswer = 1000;  // the test's window: byte sum + this
constexpr UINT kHang = WM_USER + 1;   // sleeps lParam ms, returns 1
constexpr UINT kRecord = WM_USER + 2; // posted: remembers wParam
constexpr UINT kReport = WM_USER + 3; // posted: sends what was remembered to wParam
constexpr UINT kWhoAmI = WM_USER + 4; // returns the process id
constexpr UINT kCloseNow = WM_USER + 5; // destroys the window while handled, returns 42

inline LRESULT Sum(const void* data, DWORD n) {
  LRESULT s = 0;
  for (DWORD i = 0; i < n; ++i) s += static_cast<const unsigned char*>(data)[i];
  return s;
}

}  // namespace peer

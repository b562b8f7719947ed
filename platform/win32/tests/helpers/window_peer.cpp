// A program with a window for the window tests.
//   serve <title>              answers messages until WM_CLOSE (prints "ready")
//   cross <own> <other> <n>    window <own>; sends n WM_COPYDATA to <other> from
//                              the window's thread while <other> sends to it
//   find <title>               prints "found" or "missing"
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "window_peer.h"

namespace {

std::vector<WPARAM> g_posted;

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_COPYDATA: {
      auto* cds = reinterpret_cast<COPYDATASTRUCT*>(lParam);
      if (cds->dwData == peer::kEchoBack && wParam) {
        // Sends a record back to the sender while the sender waits for us.
        COPYDATASTRUCT back{peer::kSum, cds->cbData, cds->lpData};
        return SendMessage(reinterpret_cast<HWND>(wParam), WM_COPYDATA, reinterpret_cast<WPARAM>(hwnd),
                           reinterpret_cast<LPARAM>(&back));
      }
      return peer::Sum(cds->lpData, cds->cbData) + static_cast<LRESULT>(cds->dwData);
    }
    case peer::kHang:
      Sleep(static_cast<DWORD>(lParam));
      return 1;
    case peer::kRecord:
      g_posted.push_back(wParam);
      return 0;
    case peer::kReport: {
      // Sends the posted values seen so far to the window in wParam.
      COPYDATASTRUCT cds{peer::kReportData, static_cast<DWORD>(g_posted.size() * sizeof(WPARAM)), g_posted.data()};
      SendMessage(reinterpret_cast<HWND>(wParam), WM_COPYDATA, reinterpret_cast<WPARAM>(hwnd),
                  reinterpret_cast<LPARAM>(&cds));
      return 0;
    }
    case peer::kWhoAmI:
      return static_cast<LRESULT>(GetCurrentProcessId());
    case peer::kCloseNow:
      DestroyWindow(hwnd);
      return 42;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

HWND MakeWindow(const char* title) {
  WNDCLASS wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = "PeerClass";
  RegisterClass(&wc);
  return CreateWindowEx(0, "PeerClass", title, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

void Ready() {
  printf("ready\n");
  fflush(stdout);
}

int Loop() {
  MSG m;
  while (GetMessage(&m, nullptr, 0, 0)) DispatchMessage(&m);
  return static_cast<int>(m.wParam);
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serve" && argc == 3) {
    if (!MakeWindow(argv[2])) return 2;
    Ready();
    return Loop();
  }
  if (mode == "find" && argc == 3) {
    printf("%s\n", FindWindow(nullptr, argv[2]) ? "found" : "missing");
    return 0;
  }
  if (mode == "cross" && argc == 5) {
    HWND self = MakeWindow(argv[2]);
    Ready();
    HWND other = nullptr;
    for (int i = 0; i < 2000 && !other; ++i) {
      other = FindWindow(nullptr, argv[3]);
      if (!other) Sleep(1);
    }
    if (!other) return 3;
    int n = atoi(argv[4]);
    for (int i = 0; i < n; ++i) {
      int32_t v = i;
      COPYDATASTRUCT cds{peer::kSum, sizeof v, &v};
      LRESULT r = SendMessage(other, WM_COPYDATA, reinterpret_cast<WPARAM>(self), reinterpret_cast<LPARAM>(&cds));
      if (r != peer::Sum(&v, sizeof v) + peer::kTestAnswer) return 4;
    }
    printf("done\n");
    fflush(stdout);
    return Loop();
  }
  fprintf(stderr, "usage: window_peer serve|find|cross ...\n");
  return 1;
}

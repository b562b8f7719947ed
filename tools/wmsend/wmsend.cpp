// wmsend: finds a window by its title and sends it one WM_COPYDATA.
//
//   wmsend [--wait <ms>] [--timeout <ms>] <title> [<code> [<text>]]
//
// Waits up to --wait ms (default 0) for the window. Without a code it only
// reports that the window is there. With a code it sends WM_COPYDATA <code>
// (the text with its terminating zero as data, or no data) from a window of
// its own titled "wmsend", with a send time-out of --timeout ms (default
// 5000), and prints the result.
// Exit status: 0 found / sent, 1 the send failed or timed out, 2 no window,
// 3 bad arguments.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

int Usage() {
  fprintf(stderr, "usage: wmsend [--wait <ms>] [--timeout <ms>] <title> [<code> [<text>]]\n");
  return 3;
}

bool Number(const char* text, long* out) {
  char* end = nullptr;
  *out = strtol(text, &end, 10);
  return end != text && *end == 0 && *out >= 0;
}

HWND WaitWindow(const char* title, long ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (HWND h = FindWindowA(nullptr, title)) return h;
    if (std::chrono::steady_clock::now() >= until) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

int main(int argc, char** argv) {
  long waitMs = 0;
  long timeoutMs = 5000;
  int i = 1;
  for (; i + 1 < argc && strncmp(argv[i], "--", 2) == 0; i += 2) {
    long* target = strcmp(argv[i], "--wait") == 0 ? &waitMs : strcmp(argv[i], "--timeout") == 0 ? &timeoutMs : nullptr;
    if (!target || !Number(argv[i + 1], target)) return Usage();
  }
  if (i >= argc || argc - i > 3) return Usage();
  const char* title = argv[i];
  HWND target = WaitWindow(title, waitMs);
  if (!target) {
    printf("wmsend: no window \"%s\"\n", title);
    return 2;
  }
  if (argc - i == 1) {
    printf("wmsend: window \"%s\" found\n", title);
    return 0;
  }
  long code = 0;
  if (!Number(argv[i + 1], &code)) return Usage();
  std::string text = argc - i == 3 ? argv[i + 2] : "";

  WNDCLASSA wc{};
  wc.lpszClassName = "wmsend";
  wc.lpfnWndProc = DefWindowProcA;
  RegisterClassA(&wc);
  HWND self = CreateWindowExA(0, "wmsend", "wmsend", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);

  COPYDATASTRUCT cds{};
  cds.dwData = static_cast<ULONG_PTR>(code);
  cds.cbData = argc - i == 3 ? static_cast<DWORD>(text.size() + 1) : 0;
  cds.lpData = argc - i == 3 ? text.data() : nullptr;
  DWORD_PTR result = 0;
  const LRESULT sent = SendMessageTimeoutA(target, WM_COPYDATA, reinterpret_cast<WPARAM>(self),
                                           reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL,
                                           static_cast<UINT>(timeoutMs), &result);
  if (self) DestroyWindow(self);
  if (!sent) {
    printf("wmsend: WM_COPYDATA %ld to \"%s\" failed (error %u)\n", code, title, static_cast<unsigned>(GetLastError()));
    return 1;
  }
  printf("wmsend: WM_COPYDATA %ld to \"%s\" sent, result %ld\n", code, title, static_cast<long>(result));
  return 0;
}

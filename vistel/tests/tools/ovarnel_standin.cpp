// Stand-in of the main application's message window "ovarnel" for the display
// program's tests. Every WM_COPYDATA it gets is appended to <log> as
// "COPYDATA <dwData> <cbData> <hex bytes>"; "<log>.ready" marks the window.
// Lines on standard input: "send <code> <title>" sends WM_COPYDATA <code>
// without data to the window <title> from this window and prints
// "sent <code> <result>"; "command <n> <title>" sends WM_COPYDATA 1025 with an
// 8202-byte presenter command of code <n> whose text is "c"; end of input ends
// the program.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

namespace {

std::string g_log;
constexpr UINT kSend = WM_APP + 1;

struct tSend {
  int code;
  std::string title;
  bool command = false;
};

LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COPYDATA) {
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    std::string line = "COPYDATA " + std::to_string(cds->dwData) + " " + std::to_string(cds->cbData) + " ";
    char hex[3];
    for (DWORD i = 0; cds->lpData && i < cds->cbData; ++i) {
      snprintf(hex, sizeof hex, "%02x", static_cast<const unsigned char*>(cds->lpData)[i]);
      line += hex;
    }
    if (FILE* f = fopen(g_log.c_str(), "ab")) {
      fprintf(f, "%s\n", line.c_str());
      fclose(f);
    }
    return TRUE;
  }
  if (msg == kSend) {
    auto* send = reinterpret_cast<tSend*>(lParam);
    COPYDATASTRUCT cds{static_cast<ULONG_PTR>(send->code), 0, nullptr};
    unsigned char record[8202] = {};
    if (send->command) {
      const int32_t code = send->code;
      memcpy(record, &code, sizeof(code));
      record[8] = 'c';
      cds = COPYDATASTRUCT{1025, sizeof(record), record};
    }
    DWORD_PTR result = 0;
    HWND target = FindWindowA(nullptr, send->title.c_str());
    const LRESULT sent = target ? SendMessageTimeoutA(target, WM_COPYDATA, reinterpret_cast<WPARAM>(hwnd),
                                                      reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, 5000, &result)
                                : 0;
    printf("sent %d %ld\n", send->code, static_cast<long>(sent ? result : -1));
    fflush(stdout);
    delete send;
    return 0;
  }
  if (msg == WM_CLOSE) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: vistel_ovarnel_standin <log>\n");
    return 2;
  }
  g_log = argv[1];
  WNDCLASSA wc{};
  wc.lpfnWndProc = WndProc;
  wc.lpszClassName = "ovarnel";
  RegisterClassA(&wc);
  HWND hwnd = CreateWindowExA(0, "ovarnel", "ovarnel", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (!hwnd) return 1;
  if (FILE* f = fopen((g_log + ".ready").c_str(), "w")) fclose(f);
  std::thread([hwnd] {
    std::string word;
    int code = 0;
    std::string title;
    while (std::cin >> word >> code && std::getline(std::cin >> std::ws, title)) {
      if (word == "send") PostMessageA(hwnd, kSend, 0, reinterpret_cast<LPARAM>(new tSend{code, title}));
      if (word == "command") PostMessageA(hwnd, kSend, 0, reinterpret_cast<LPARAM>(new tSend{code, title, true}));
    }
    PostMessageA(hwnd, WM_CLOSE, 0, 0);
  }).detach();
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0)) DispatchMessageA(&m);
  return 0;
}

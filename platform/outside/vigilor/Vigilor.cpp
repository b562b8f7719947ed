// Stand-in of the maker's monitor: a window titled "KIB Vigilor" that records
// what the terminal's programs tell it, until SIGTERM or SIGINT (or, with
// --end-with-parent, until the program that started it ends).
//   <runtime>/Vigilor/messages.log: "COPYDATA <dwData> <cbData>" for each
//   WM_COPYDATA (the stop code 999 among them), "MESSAGE <msg> <wParam>
//   <lParam>" for each message from WM_USER on; <runtime>/Vigilor/ready
//   once the window exists.
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/runtime.h"

namespace {

std::string g_folder;

void Note(const std::string& line) {
  if (FILE* f = fopen((g_folder + "/messages.log").c_str(), "ab")) {
    fprintf(f, "%s\n", line.c_str());
    fclose(f);
  }
}

LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COPYDATA) {
    auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (cds) Note("COPYDATA " + std::to_string(cds->dwData) + " " + std::to_string(cds->cbData));
    return TRUE;
  }
  if (msg == WM_CLOSE) {
    DestroyWindow(hwnd);
    return 0;
  }
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  if (msg >= WM_USER) {
    Note("MESSAGE " + std::to_string(msg) + " " + std::to_string(wParam) + " " + std::to_string(lParam));
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  if (argc > 1 && strcmp(argv[1], "--end-with-parent") == 0) prctl(PR_SET_PDEATHSIG, SIGTERM);

  g_folder = platform::RuntimeDir() + "/Vigilor";
  mkdir(g_folder.c_str(), 0700);
  WNDCLASSA wc{};
  wc.lpfnWndProc = WndProc;
  wc.lpszClassName = "KIB Vigilor";
  RegisterClassA(&wc);
  HWND hwnd = CreateWindowExA(0, "KIB Vigilor", "KIB Vigilor", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                              nullptr);
  if (!hwnd) return 1;
  std::string ready = g_folder + "/ready";
  if (FILE* f = fopen(ready.c_str(), "w")) fclose(f);
  std::thread([hwnd, stop] {
    int sig = 0;
    sigwait(&stop, &sig);
    PostMessageA(hwnd, WM_CLOSE, 0, 0);
  }).detach();
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
  unlink(ready.c_str());
  return 0;
}

// DisplayStandIn: stands in for the display program towards Varnel.
//
//   DisplayStandIn [REAR]
//
// Opens the window "Vistel - Front" (or "Vistel - Rear" with REAR), creates
// the named events KIB_APP_HTML_LOAD_COMPLETED and
// KIB_APP_HTML_PROCESS_COMPLETED, and records every presenter command
// (WM_COPYDATA 1025, 8,202 bytes) it receives, in arrival order, into
// <runtime>/DisplayStandIn/<front|rear>.rec. After a screen command (0 or 11)
// it sets both events, as the page side would. While the file
// <runtime>/DisplayStandIn/hang exists, a command it receives is never
// answered (the window hangs). WM_CLOSE ends the program. When the window is
// up it writes its process id to <front|rear>.ready. It ends with its parent.
#include <windows.h>
#include <platform/runtime.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr ULONG_PTR kPresenterCommand = 1025;
constexpr DWORD kRecordSize = 8202;

std::string g_folder;
std::string g_which;
HANDLE g_loadCompleted = nullptr;
HANDLE g_processCompleted = nullptr;

bool Exists(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0;
}

void Append(const void* data, size_t size) {
  FILE* f = ::fopen((g_folder + "/" + g_which + ".rec").c_str(), "ab");
  if (!f) return;
  fwrite(data, 1, size, f);
  fclose(f);
}

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_CLOSE) {
    DestroyWindow(hwnd);
    PostQuitMessage(0);
    return 0;
  }
  if (msg != WM_COPYDATA) return DefWindowProcA(hwnd, msg, w, l);
  const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(l);
  if (cds->dwData != kPresenterCommand || cds->cbData != kRecordSize) return FALSE;
  if (Exists(g_folder + "/hang")) {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  Append(cds->lpData, cds->cbData);
  int32_t command = 0;
  memcpy(&command, cds->lpData, sizeof(command));
  if (command == 0 || command == 11) {
    SetEvent(g_loadCompleted);
    SetEvent(g_processCompleted);
  }
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  const bool rear = argc > 1 && std::string(argv[1]) == "REAR";
  g_which = rear ? "rear" : "front";
  g_folder = platform::RuntimeDir() + "/DisplayStandIn";
  mkdir(g_folder.c_str(), 0700);
  g_loadCompleted = CreateEventA(nullptr, TRUE, FALSE, "KIB_APP_HTML_LOAD_COMPLETED");
  g_processCompleted = CreateEventA(nullptr, TRUE, FALSE, "KIB_APP_HTML_PROCESS_COMPLETED");
  WNDCLASSA wc{};
  wc.lpszClassName = "DisplayStandInClass";
  wc.lpfnWndProc = Proc;
  RegisterClassA(&wc);
  HWND hwnd = CreateWindowExA(0, wc.lpszClassName, rear ? "Vistel - Rear" : "Vistel - Front", 0, 0, 0, 0, 0, nullptr,
                              nullptr, nullptr, nullptr);
  if (!hwnd) return 1;
  const std::string ready = g_folder + "/" + g_which + ".ready";
  if (FILE* f = ::fopen((ready + ".tmp").c_str(), "w")) {
    fprintf(f, "%d\n", static_cast<int>(getpid()));
    fclose(f);
    rename((ready + ".tmp").c_str(), ready.c_str());
  }
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0)) DispatchMessageA(&m);
  unlink(ready.c_str());
  CloseHandle(g_loadCompleted);
  CloseHandle(g_processCompleted);
  return 0;
}

// termstart: starts a program as the terminal starts one (CreateProcess, so
// that the terminal's programs know it as theirs) and waits for it to end;
// a TERM or INT signal ends the program too. For scripts such as the demo.
//
//   termstart <program path> [<arguments>]
#include <platform/path.h>
#include <windows.h>

#include <csignal>
#include <cstdio>
#include <string>

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: termstart <program> [<arguments>]\n");
    return 2;
  }
  std::string program = argv[1];
  if (!program.empty() && program[0] == '/') program = platform::ToWindowsPath(program);
  std::string line = program;
  for (int i = 2; i < argc; ++i) line += std::string(" ") + argv[i];
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  STARTUPINFOA si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    fprintf(stderr, "termstart: cannot start %s\n", argv[1]);
    return 1;
  }
  printf("%lu\n", static_cast<unsigned long>(pi.dwProcessId));
  fflush(stdout);
  DWORD code = 0;
  while (WaitForSingleObject(pi.hProcess, 200) == WAIT_TIMEOUT) {
    if (g_stop) {
      TerminateProcess(pi.hProcess, 0);
      WaitForSingleObject(pi.hProcess, 5000);
      break;
    }
  }
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return static_cast<int>(code);
}

// The crash report: signal and backtrace into the log folder, then the
// signal's own end of the program.
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "platform/path.h"
#include "win32/file.h"
#include "win32/misc.h"

namespace {

char g_reportPath[4096];
std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_filter{nullptr};
std::atomic<UINT> g_errorMode{0};
const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void Put(int fd, const char* s) {
  ssize_t r = ::write(fd, s, strlen(s));
  (void)r;
}

void OnFatalSignal(int sig) {
  // Only async-signal-safe calls from here on.
  int fd = g_reportPath[0] ? ::open(g_reportPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
  if (fd >= 0) {
    Put(fd, "Fatal signal ");
    char num[16];
    int n = 0, v = sig;
    char rev[16];
    do rev[n++] = static_cast<char>('0' + v % 10); while ((v /= 10) && n < 15);
    for (int i = 0; i < n; ++i) num[i] = rev[n - 1 - i];
    num[n] = 0;
    Put(fd, num);
    Put(fd, " (");
    Put(fd, sigabbrev_np(sig) ? sigabbrev_np(sig) : "?");
    Put(fd, ")\nBacktrace:\n");
    void* frames[64];
    int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, fd);
    ::close(fd);
  }
  // The program's own last word, as its unhandled-exception filter.
  if (LPTOP_LEVEL_EXCEPTION_FILTER filter = g_filter.load()) {
    EXCEPTION_POINTERS info{sig};
    filter(&info);
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

void InstallHandlers() {
  void* warm[1];
  backtrace(warm, 1);  // loads the unwinder now, not in the handler
  static char altStack[65536];
  stack_t ss{};
  ss.ss_sp = altStack;
  ss.ss_size = sizeof altStack;
  sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sa.sa_handler = OnFatalSignal;
  sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int s : kSignals) sigaction(s, &sa, nullptr);
}

}  // namespace

namespace platform {

void InstallCrashReport(const std::string& logFolder) {
  std::string folder = logFolder.find('\\') != std::string::npos || logFolder.find(':') != std::string::npos
                           ? MapPath(logFolder)
                           : logFolder;
  MakeSureDirectoryPathExists((folder + "/").c_str());
  char self[1024];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string program = n > 0 ? std::string(self, static_cast<size_t>(n)) : "program";
  program = program.substr(program.rfind('/') + 1);
  std::string path = folder + "/crash_" + program + "_" + std::to_string(::getpid()) + ".txt";
  strncpy(g_reportPath, path.c_str(), sizeof g_reportPath - 1);
  InstallHandlers();
}

}  // namespace platform

UINT SetErrorMode(UINT mode) { return g_errorMode.exchange(mode); }

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
  if (filter) InstallHandlers();  // a fatal signal reaches the filter even without a report
  return g_filter.exchange(filter);
}

/*
 * Tests of assorted layer behaviour: message boxes, shutdown requests, CRT entry points, crash
 * reports on fatal signals, the debug log and the runtime folder. Crash tests fork a child so the
 * fatal signal ends only the child, and the parent inspects its exit status and the report file.
 * One test runs helper programs through popen and compares their whole output. Tests that switch
 * the runtime folder through ATM_RUNTIME_DIR and ResetRuntimeDir put the saved folder back before
 * returning.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/runtime.h"
#include "test_support.h"

namespace {

using atm_test::ReadWhole;

TEST(MiscTest, MessageBoxAnswersItsDefaultButton) {
  struct Case {
    UINT type;
    int want;
  } cases[] = {{MB_OK, IDOK},
               {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
               {MB_YESNO | MB_ICONQUESTION, IDYES},
               {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
               {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY}};
  // Each call returns the default button: the first when no MB_DEFBUTTON bit is set, otherwise the
  // one it names; caption and text go to platform.log.
  for (const auto& c : cases) EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", c.type), c.want);
  EXPECT_NE(ReadWhole(platform::RuntimeDir() + "/platform.log").find("MessageBox [caption]: text"),
            std::string::npos);
}

TEST(MiscTest, ExitWindowsIsOnlyRecorded) {
  // Static so the capture-free lambda can write it.
  static UINT seen = 0;
  platform::SetShutdownHandler([](UINT flags) { seen = flags; });
  // EWX_REBOOT | EWX_FORCE is 0x6, the value shutdown.log must show; the call reports success and
  // hands the flags to the handler.
  EXPECT_TRUE(ExitWindowsEx(EWX_REBOOT | EWX_FORCE, 0));
  // Cleared so later calls reach no handler from this test.
  platform::SetShutdownHandler(nullptr);
  EXPECT_EQ(seen, EWX_REBOOT | EWX_FORCE);
  EXPECT_NE(ReadWhole(platform::RuntimeDir() + "/shutdown.log").find("flags=0x6"), std::string::npos);
}

TEST(MiscTest, CrtNames) {
  char buf[70];
  EXPECT_STREQ(_itoa(-255, buf, 10), "-255");
  // -1 in base 16 prints as its 32-bit two's complement.
  EXPECT_STREQ(_itoa(-1, buf, 16), "ffffffff");
  EXPECT_STREQ(_i64toa(-1234567890123LL, buf, 10), "-1234567890123");
  EXPECT_STREQ(_ui64toa(255, buf, 2), "11111111");
  // Parsing stops at the first non-digit.
  EXPECT_EQ(_atoi64("12345678901abc"), 12345678901LL);
  char s[] = "MiXeD";
  EXPECT_STREQ(_strupr(s), "MIXED");
  EXPECT_STREQ(_strlwr(s), "mixed");
  EXPECT_EQ(_stricmp("ABC", "abc"), 0);
  EXPECT_LT(_strnicmp("abc", "ABD", 3), 0);

  char small[4];
  EXPECT_EQ(strcpy_s(small, "abc"), 0);
  // A source that does not fit gives ERANGE and an empty string.
  EXPECT_EQ(strcpy_s(small, "abcd"), ERANGE);
  EXPECT_EQ(small[0], 0);
  EXPECT_EQ(strcpy_s(small, "ab"), 0);
  EXPECT_EQ(strcat_s(small, "c"), 0);
  EXPECT_STREQ(small, "abc");
  // "abc" plus "d" needs 5 bytes of a 4-byte array.
  EXPECT_EQ(strcat_s(small, "d"), ERANGE);
  // _TRUNCATE copies the 3 characters that fit and returns STRUNCATE.
  EXPECT_EQ(strncpy_s(small, "abcdef", _TRUNCATE), STRUNCATE);
  EXPECT_STREQ(small, "abc");
  EXPECT_EQ(strncpy_s(small, "abcdef", 2), 0);
  EXPECT_STREQ(small, "ab");

  DWORD size = sizeof buf;
  ASSERT_TRUE(GetComputerNameA(buf, &size));
  // The size returned leaves out the NUL.
  EXPECT_EQ(size, strlen(buf));
  EXPECT_LE(size, 15u);
  OSVERSIONINFOA v{};
  v.dwOSVersionInfoSize = sizeof v;
  ASSERT_TRUE(GetVersionExA(&v));
  // Version 6.1: major 6, minor 1.
  EXPECT_EQ(v.dwMajorVersion * 10 + v.dwMinorVersion, 61u);
}

TEST(MiscTest, CrashReportOnFatalSignal) {
  std::string folder = atm_test::MakeScratchDir("crash") + "/Log";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only the child installs the report and raises SIGFPE, so the fatal signal never reaches the
    // test runner.
    platform::InstallCrashReport(folder);
    raise(SIGFPE);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGFPE);  // the signal still ends the program
  WIN32_FIND_DATAA fd;
  // Only the "crash_" prefix of the report name is fixed, so it is found by pattern.
  HANDLE h = FindFirstFileA((folder + "/crash_*.txt").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FindClose(h);
  std::string report = ReadWhole(folder + "/" + fd.cFileName);
  EXPECT_NE(report.find("Fatal signal 8 (FPE)"), std::string::npos) << report;
  EXPECT_NE(report.find("Backtrace:"), std::string::npos);
}

// Exits 255 when the filter sees SIGSEGV and 1 otherwise, so the status tells the parent which
// signal reached the filter.
LONG WINAPI EndWithMinusOne(PEXCEPTION_POINTERS info) { _exit(info && info->signal == SIGSEGV ? 255 : 1); }

TEST(MiscTest, UnhandledExceptionFilterHasTheLastWord) {
  // SetErrorMode returns the previous mode, so the second call hands back 0x8003 and leaves 0 set.
  EXPECT_EQ(SetErrorMode(0x8003), 0u);
  EXPECT_EQ(SetErrorMode(0), 0x8003u);
  std::string folder = atm_test::MakeScratchDir("crash-filter") + "/Log";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::InstallCrashReport(folder);
    SetUnhandledExceptionFilter(EndWithMinusOne);
    raise(SIGSEGV);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);  // exit code -1, after the report
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((folder + "/crash_*.txt").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FindClose(h);
  EXPECT_EQ(SetUnhandledExceptionFilter(nullptr), nullptr);  // the parent never set one
}

TEST(MiscTest, LayerServesStaticDestructors) {
  // The layer's tables are made while main runs; a static object's destructor
  // still finds them (a sanitizer build sees any use after destruction).
  std::string cmd = atm_test::BinPath("win32_helper_static_user") + " " +
                    atm_test::BinPath("win32_helper_process_child") + " 2>&1";
  // stderr is merged into the pipe, so any message from either program breaks the exact match with
  // "LATE OK\n".
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_EQ(out, "LATE OK\n");
}

TEST(MiscTest, DebugTextLinesFollowTheLogFileAndTheRuntimeFolder) {
  const std::string saved = platform::RuntimeDir();
  const std::string log = saved + "/platform.log";
  // Counts the lines of path holding what, and expects each to carry this process id and the
  // "debug:" tag.
  const auto lines = [](const std::string& path, const std::string& what) {
    std::istringstream in(ReadWhole(path));
    size_t n = 0;
    for (std::string line; std::getline(in, line);)
      if (line.find(what) != std::string::npos) {
        EXPECT_NE(line.find(" [" + std::to_string(getpid()) + "] debug: " + what), std::string::npos) << line;
        ++n;
      }
    return n;
  };
  OutputDebugStringA("kept one\n");
  // Text without a newline still makes one whole line.
  OutputDebugStringA("kept two");
  EXPECT_EQ(lines(log, "kept one"), 1u);
  EXPECT_EQ(lines(log, "kept two"), 1u);
  // Removed or moved away: the next line makes the file again at its name.
  ASSERT_EQ(::unlink(log.c_str()), 0);
  OutputDebugStringA("after removal");
  EXPECT_EQ(lines(log, "after removal"), 1u);
  ASSERT_EQ(::rename(log.c_str(), (log + ".old").c_str()), 0);
  OutputDebugStringA("after move");
  EXPECT_EQ(lines(log, "after move"), 1u);
  // Nothing written after the rename goes to the old file.
  EXPECT_EQ(lines(log + ".old", "after move"), 0u);
  // Another process appends to the same file between two lines of this one.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FILE* f = fopen(log.c_str(), "a");
    if (!f) _exit(1);
    fputs("another process\n", f);
    _exit(fclose(f) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  OutputDebugStringA("after the other");
  const std::string text = ReadWhole(log);
  EXPECT_NE(text.find("another process\n"), std::string::npos);
  // The other process's line comes before this process's next one.
  EXPECT_LT(text.find("another process\n"), text.find("after the other"));
  // Another runtime folder: lines go to its file.
  const std::string other = atm_test::MakeScratchDir("layer-log") + "/run";
  setenv("ATM_RUNTIME_DIR", other.c_str(), 1);
  // ResetRuntimeDir makes the layer read ATM_RUNTIME_DIR again; each line goes to the folder in
  // force when written.
  platform::ResetRuntimeDir();
  OutputDebugStringA("in the other folder");
  setenv("ATM_RUNTIME_DIR", saved.c_str(), 1);
  platform::ResetRuntimeDir();
  OutputDebugStringA("back home");
  EXPECT_EQ(lines(other + "/platform.log", "in the other folder"), 1u);
  EXPECT_EQ(lines(log, "in the other folder"), 0u);
  EXPECT_EQ(lines(log, "back home"), 1u);
  EXPECT_EQ(lines(other + "/platform.log", "back home"), 0u);
}

TEST(MiscTest, RuntimeFolderIsTheOwnersOnly) {
  // A new folder (and its missing parents) and one that was open to others.
  const std::string saved = platform::RuntimeDir();
  const std::string base = atm_test::MakeScratchDir("runtime-mode");
  const std::string open = base + "/open";
  ASSERT_EQ(::mkdir(open.c_str(), 0777), 0);
  ::chmod(open.c_str(), 0777);
  // With umask 0, the 0700 checked below can only come from the layer.
  mode_t oldMask = ::umask(0);
  for (const std::string& dir : {base + "/new/deeper/run", open}) {
    setenv("ATM_RUNTIME_DIR", dir.c_str(), 1);
    platform::ResetRuntimeDir();
    EXPECT_EQ(platform::RuntimeDir(), dir);
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0) << dir;
    EXPECT_EQ(st.st_mode & 07777, 0700u) << dir;
  }
  ::umask(oldMask);
  setenv("ATM_RUNTIME_DIR", saved.c_str(), 1);
  platform::ResetRuntimeDir();
  EXPECT_EQ(platform::RuntimeDir(), saved);
}

}  // namespace

// Processes: start, wait, exit codes, termination, and ending by name only
// the processes this terminal started.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <fstream>
#include <sstream>

#include "platform/process.h"
#include "test_support.h"

// The process's environment, passed by posix_spawn to the copy of the helper started outside the
// terminal.
extern char** environ;

namespace {

// Native path of the helper program; its first argument chooses what it does here: exit with a
// code, sleep, or write a report file.
std::string Child() { return atm_test::BinPath("win32_helper_process_child"); }

using atm_test::ReadWhole;

// Starts a command line; the process information (handles null on failure).
PROCESS_INFORMATION Start(std::string cmd, LPCSTR app = nullptr, LPVOID env = nullptr, LPCSTR dir = nullptr) {
  // A zeroed STARTUPINFOA with only cb set asks for default start-up settings.
  STARTUPINFOA si{};
  si.cb = sizeof si;
  // The information starts zeroed and CreateProcessA's result is ignored, so a failed start leaves
  // hProcess null for callers to test; cmd is taken by value because CreateProcessA needs a
  // writable command line.
  PROCESS_INFORMATION pi{};
  CreateProcessA(app, cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, env, dir, &si, &pi);
  return pi;
}

DWORD WaitExit(const PROCESS_INFORMATION& pi) {
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
  // A failed GetExitCodeProcess leaves this marker value, so the caller's comparison fails
  // visibly.
  DWORD code = 12345;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  // Both handles are closed here, so pi must not be used after WaitExit.
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return code;
}

bool Running(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string s;
  std::getline(in, s);
  // The state letter follows ") " after the command name, searched from the end because the name
  // may itself hold ')'; for "123 (child) S ..." it is 'S', so running. A zombie ('Z') or an
  // unreadable stat file (empty line) counts as not running.
  size_t p = s.rfind(')');
  return p != std::string::npos && s.size() > p + 2 && s[p + 2] != 'Z';
}

// Waits up to 10 s until no process of the terminal runs under that name
// (with or without ".exe").
bool NoneListedLike(const std::string& name) {
  // 2000 rounds of 5 ms sleep give the 10 s limit.
  for (int i = 0; i < 2000; ++i) {
    DWORD ids[128];
    DWORD bytes = 0;
    if (!EnumProcesses(ids, sizeof ids, &bytes)) return false;
    bool listed = false;
    // bytes / sizeof(DWORD) is how many ids were filled in, at most 128; a process that cannot be
    // opened counts as not listed.
    for (DWORD k = 0; k < bytes / sizeof(DWORD) && !listed; ++k) {
      HANDLE h = OpenProcess(PROCESS_ALL_ACCESS, FALSE, ids[k]);
      char base[MAX_PATH];
      listed = h && GetModuleBaseNameA(h, nullptr, base, sizeof base) > 0 && (base == name || base == name + ".exe");
      if (h) CloseHandle(h);
    }
    if (!listed) return true;
    usleep(5000);
  }
  return false;
}

TEST(ProcessCommandLine, SplitsAsTheCRuntime) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
  } cases[] = {
      {"prog a b", {"prog", "a", "b"}},
      {"  prog   a\tb  ", {"prog", "a", "b"}},
      {"\"C:\\Program Files\\x.exe\" -f", {"C:\\Program Files\\x.exe", "-f"}},
      {"..\\Vistel\\Vistel.exe REAR", {"..\\Vistel\\Vistel.exe", "REAR"}},
      {"p \"a b\" c", {"p", "a b", "c"}},
      {"p a\\\\b", {"p", "a\\\\b"}},          // backslashes not before a quote stay
      {"p a\\\"b", {"p", "a\"b"}},            // \" is a quote
      {"p \"a\\\\\" b", {"p", "a\\", "b"}},   // \\" is a backslash, then the quote ends
      {"p \"a\"\"b\"", {"p", "a\"b"}},        // "" inside quotes is a quote
      {"p \"\"", {"p", ""}},
      {"", {}},
  };
  // Each case compares the whole word list, so an empty line must give no words at all.
  for (auto& c : cases) EXPECT_EQ(platform::SplitCommandLine(c.line), c.words) << c.line;
}

TEST(Process, ExitCodeWaitAndTerminate) {
  auto pi = Start("\"" + Child() + "\" exit 3");
  ASSERT_NE(pi.hProcess, nullptr);
  EXPECT_GT(pi.dwProcessId, 0u);
  EXPECT_EQ(GetProcessId(pi.hProcess), pi.dwProcessId);
  EXPECT_EQ(WaitExit(pi), 3u);

  // Unquoted this time: the path has no blanks, so the first word is the program.
  auto sleeper = Start(Child() + " sleep 10000");
  ASSERT_NE(sleeper.hProcess, nullptr);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(sleeper.hProcess, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  // A 20 ms wait that times out shows the child is still running.
  EXPECT_EQ(WaitForSingleObject(sleeper.hProcess, 20), WAIT_TIMEOUT);
  EXPECT_TRUE(TerminateProcess(sleeper.hProcess, 42));
  HANDLE both[2] = {sleeper.hProcess, sleeper.hThread};
  // With bWaitAll TRUE, WAIT_OBJECT_0 means both the process and its thread handle are signalled.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 10000), WAIT_OBJECT_0);
  EXPECT_FALSE(TerminateProcess(sleeper.hProcess, 1));  // already ended
  // The exit code is the one given to TerminateProcess, not one the child chose.
  EXPECT_EQ(WaitExit(sleeper), 42u);
}

TEST(Process, ArgumentsFolderEnvironmentAndStandardHandles) {
  std::string out = atm_test::MakeScratchDir("args") + "/report.txt";
  std::string dir = atm_test::MakeScratchDir("cwd");
  // With an application name the command line's first word is only argv[0].
  std::string cmd = "child report " + out + " plain \"two words\" quote\\\"d";
  // The string literal adds one more NUL after the last explicit one, ending the block with the
  // two NULs it needs.
  char env[] = "ATM_TEST_VALUE=from block\0OTHER=1\0";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  si.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessA(Child().c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, env, dir.c_str(), &si, &pi));
  EXPECT_EQ(WaitExit(pi), 0u);
  // Each argument after the report path is written in brackets, showing how the quoted and escaped
  // words were split.
  EXPECT_EQ(ReadWhole(out), "cwd=" + dir + "\nenv=from block\n[plain]\n[two words]\n[quote\"d]\n");
}

TEST(Process, ProgramsAreFoundByTheirWindowsNames) {
  // "X.exe" beside the running program maps to the built program X.
  EXPECT_EQ(WaitExit(Start("win32_helper_process_child.exe exit 5")), 5u);
  // WinExec gives a value above 31 on success and 31 or less on failure.
  EXPECT_GT(WinExec("win32_helper_process_child.exe exit 0", SW_HIDE), 31u);

  auto missing = Start("no_such_program.exe");
  EXPECT_EQ(missing.hProcess, nullptr);
  // GetLastError is read right after the failed start, before anything else can set it.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_LE(WinExec("no_such_program.exe", SW_HIDE), 31u);
}

TEST(Process, ShellExecuteRunsProgramsAndScriptsOnly) {
  std::string dir = atm_test::MakeScratchDir("shell");
  std::string script = dir + "/job.sh";
  std::ofstream(script) << "echo \"$1\" > \"" << dir << "/ran.txt\"\n";
  std::ofstream(dir + "/notes.txt") << "a document\n";
  auto rc = [](HINSTANCE h) { return reinterpret_cast<intptr_t>(h); };
  // ShellExecuteA succeeds with values above 32; the script runs without a wait, so its output is
  // polled for up to 5 s below.
  EXPECT_GT(rc(ShellExecuteA(nullptr, "open", script.c_str(), "hello", dir.c_str(), SW_HIDE)), 32);
  for (int i = 0; i < 1000 && ReadWhole(dir + "/ran.txt").empty(); ++i) usleep(5000);
  EXPECT_EQ(ReadWhole(dir + "/ran.txt"), "hello\n");
  // A document with no program to open it gives SE_ERR_NOASSOC rather than starting anything.
  EXPECT_EQ(rc(ShellExecuteA(nullptr, "open", (dir + "/notes.txt").c_str(), nullptr, nullptr, 0)), SE_ERR_NOASSOC);
  EXPECT_EQ(rc(ShellExecuteA(nullptr, nullptr, (dir + "/none.exe").c_str(), nullptr, nullptr, 0)), SE_ERR_FNF);
  EXPECT_GT(rc(ShellExecuteA(nullptr, nullptr, Child().c_str(), "exit 0", nullptr, 0)), 32);
  // No handle to wait on: the child leaves the terminal's list when it ends.
  EXPECT_TRUE(NoneListedLike("win32_helper_process_child"));
}

TEST(Process, EndingByNameTouchesOnlyTheTerminalsOwnProcesses) {
  auto a = Start("win32_helper_process_child.exe sleep 10000");
  auto b = Start("win32_helper_process_child.exe sleep 10000");
  ASSERT_NE(a.hProcess, nullptr);
  ASSERT_NE(b.hProcess, nullptr);
  // The same program started outside the terminal.
  pid_t outside = 0;
  std::string path = Child();
  char* argv[] = {path.data(), const_cast<char*>("sleep"), const_cast<char*>("10000"), nullptr};
  // Started natively, this copy is outside the terminal's list: EnumProcesses leaves it out and
  // OpenProcess refuses it.
  ASSERT_EQ(posix_spawn(&outside, path.c_str(), nullptr, nullptr, argv, environ), 0);

  DWORD ids[128];
  DWORD bytes = 0;
  ASSERT_TRUE(EnumProcesses(ids, sizeof ids, &bytes));
  std::vector<DWORD> listed(ids, ids + bytes / sizeof(DWORD));
  EXPECT_NE(std::find(listed.begin(), listed.end(), a.dwProcessId), listed.end());
  EXPECT_EQ(std::find(listed.begin(), listed.end(), static_cast<DWORD>(outside)), listed.end());
  EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, FALSE, static_cast<DWORD>(outside)), nullptr);
  HANDLE opened = OpenProcess(PROCESS_ALL_ACCESS, FALSE, a.dwProcessId);
  ASSERT_NE(opened, nullptr);
  char name[MAX_PATH];
  EXPECT_GT(GetModuleBaseNameA(opened, nullptr, name, sizeof name), 0u);
  EXPECT_STREQ(name, "win32_helper_process_child.exe");
  CloseHandle(opened);

  // The name matches without regard to case and without ".exe"; only a and b count, so the result
  // is 2.
  EXPECT_EQ(platform::KillProcessesByName("WIN32_HELPER_PROCESS_CHILD"), 2);
  EXPECT_EQ(WaitForSingleObject(a.hProcess, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(b.hProcess, 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(Running(outside));
  // Both own copies have ended, so nothing is left to end and the count is 0.
  EXPECT_EQ(platform::KillProcessesByName("win32_helper_process_child.exe"), 0);

  // The system's "taskkill /im <pattern> /f" goes the same way.
  auto c = Start("win32_helper_process_child.exe sleep 10000");
  EXPECT_GT(WinExec("taskkill /im win32_helper_process_ch* /f", SW_HIDE), 31u);
  EXPECT_EQ(WaitForSingleObject(c.hProcess, 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(Running(outside));

  // The outside copy is ended and reaped here so no process or zombie outlives the test.
  kill(outside, SIGKILL);
  waitpid(outside, nullptr, 0);
  for (auto* p : {&a, &b, &c}) {
    CloseHandle(p->hProcess);
    CloseHandle(p->hThread);
  }
}

}  // namespace

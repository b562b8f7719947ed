/*
 * Starts two helper children through CreateProcessA and a third through posix_spawn outside the
 * terminal. It then checks that killing by name ends only the first two, ignoring case and ".exe",
 * and that a repeat finds nothing.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <string>

#include "OWardelImp.h"
#include "test_support.h"

extern char** environ;

namespace {

std::string Child() { return atm_test::BinPath("win32_helper_process_child"); }

PROCESS_INFORMATION StartOurs() {
  std::string cmd = "\"" + Child() + "\" sleep 20000";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  EXPECT_TRUE(CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                             &pi));
  return pi;
}

TEST(WardelTest, KillByNameEndsOnlyProcessesOfThisTerminal) {
  PROCESS_INFORMATION a = StartOurs(), b = StartOurs();
  // The same program started outside the terminal.
  std::string path = Child();
  char arg1[] = "sleep", arg2[] = "20000";
  char* argv[] = {path.data(), arg1, arg2, nullptr};
  pid_t foreign = -1;
  // A plain POSIX spawn, so this child is not on the terminal's process list.
  ASSERT_EQ(0, posix_spawn(&foreign, path.c_str(), nullptr, nullptr, argv, environ));

  OWardelImp wardel;
  // An unknown name and a null name both give 0.
  EXPECT_EQ(0, wardel.bKillProcess("Quil", 1));
  EXPECT_EQ(0, wardel.bKillProcess(nullptr, 1));
  // Upper case and the ".exe" suffix still match the helper's program name.
  EXPECT_EQ(1, wardel.bKillProcess("WIN32_HELPER_PROCESS_CHILD.exe", 1));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(a.hProcess, 5000));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(b.hProcess, 5000));
  // Both terminal children are already gone, so nothing matches.
  EXPECT_EQ(0, wardel.bKillProcess("win32_helper_process_child", 1));

  // WNOHANG returns 0 while the child runs, which shows the foreign process survived.
  EXPECT_EQ(0, waitpid(foreign, nullptr, WNOHANG));  // still running
  kill(foreign, SIGTERM);
  waitpid(foreign, nullptr, 0);
  for (auto* pi : {&a, &b}) {
    CloseHandle(pi->hProcess);
    CloseHandle(pi->hThread);
  }
}

}  // namespace

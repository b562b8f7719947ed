// Varnel started from a laid-out install tree shows its start-up commands to
// the display program (the stand-in in the display folder) by WM_COPYDATA.
#include <gtest/gtest.h>
#include <signal.h>
#include <windows.h>

#include <functional>

#include "app/tests/install_tree.h"
#include "generic/tests/recording_window.h"
#include "screen/tests/display_tree.h"

namespace {

namespace fs = std::filesystem;
using screen_test::Command;
using screen_test::DisplayTree;

bool WaitFor(const std::function<bool()>& done, int ms) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

TEST(VarnelRoad, StartUpCommandsReachTheDisplayProgramThatTheTerminalStarted) {
  const fs::path root = install_tree::LayOut("road");
  fs::copy_file(atm_test::BinPath("DisplayStandIn"), root / "Vistel" / "Vistel", fs::copy_options::overwrite_existing);
  std::string line = platform::ToWindowsPath((root / "Vistel").string()) + "\\Vistel.exe";
  STARTUPINFOA si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION display{};
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &display));
  ASSERT_TRUE(DisplayTree::WaitReady(false));

  const pid_t varnel = install_tree::Start(root);
  // Varnel never outlives the test, whatever fails.
  // Once its exit is seen, its id is not used again.
  struct Ender {
    pid_t pid;
    bool ended = false;
    ~Ender() {
      if (ended) return;
      if (install_tree::WaitExit(pid, 0) == -1000) kill(pid, SIGKILL);
      install_tree::WaitExit(pid, 5000);
    }
  } ender{varnel};
  HWND main = install_tree::WaitWindow("ovarnel", 20000);
  ASSERT_NE(main, nullptr);
  // Language 0 at start-up, screen control 11 from the main dialog, the screen
  // change notice at the end of power-up.
  auto has = [](int code, int value) {
    for (const Command& c : DisplayTree::Received())
      if (c.code() == code && c.at(8) == value) return true;
    return false;
  };
  EXPECT_TRUE(WaitFor([&] { return has(7, 0) && has(63, 11) && has(10, 0); }, 20000));
  const std::vector<int> codes = DisplayTree::Codes();
  ASSERT_GE(codes.size(), 3u);
  EXPECT_EQ(codes[0], 7) << "the language goes first";
  for (const Command& c : DisplayTree::Received()) {
    const int32_t reserved = c.record.reserved;
    EXPECT_EQ(reserved, 0);
  }

  RecordingWindow monitor("Monitor Stand-in");
  monitor.Send(main, 999, nullptr, 0);
  const int code = install_tree::WaitExit(varnel, 20000);
  ender.ended = code != -1000;
  EXPECT_EQ(code, 0);
  const std::string trace = install_tree::ReadLogs(root / "VARNEL" / "Log", "TRACE");
  EXPECT_NE(trace.find("KIB_APP_HTML_LOAD_COMPLETED Already Exists"), std::string::npos)
      << "the display program was there first: its page loads are awaited";
  TerminateProcess(display.hProcess, 0);
  CloseHandle(display.hProcess);
  CloseHandle(display.hThread);
}

}  // namespace

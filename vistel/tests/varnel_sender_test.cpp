// Varnel as the sender of the presenter commands: both programs of one
// install tree, the display program on the browser engine, started as the
// terminal starts it. Varnel's power-up commands reach the coordinator, the
// screen it asks for is shown as a page, and the page's load answers Varnel's
// wait for it.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>

#include "../../varnel/app/tests/install_tree.h"
#include "platform/path.h"

namespace {

namespace fs = std::filesystem;

bool WaitForSender(const std::function<bool()>& done, int ms) {
  for (int waited = 0; waited < ms; waited += 50) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

TEST(VarnelSender, StartUpCommandsAndTheFirstScreenReachTheDisplayProgram) {
  const fs::path root = install_tree::LayOut("sender");
  fs::copy_file(atm_test::BinPath("Vistel"), root / "Vistel" / "Vistel", fs::copy_options::overwrite_existing);
  fs::copy(fs::path(VISTEL_SAMPLES_DIR) / "reserved", root / "Vistel" / "reserved",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  const fs::path log = root / "Vistel" / "debuglog" / "debug.txt";
  auto logged = [&](const std::string& text) { return install_tree::ReadAll(log).find(text) != std::string::npos; };

  std::string line = platform::ToWindowsPath((root / "Vistel").string()) + "\\Vistel.exe";
  const std::string folder = platform::ToWindowsPath((root / "Vistel").string());
  STARTUPINFOA si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION display{};
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &display));
  struct DisplayEnder {
    HANDLE process;
    ~DisplayEnder() {
      TerminateProcess(process, 0);
      WaitForSingleObject(process, 10000);
      CloseHandle(process);
    }
  } displayEnder{display.hProcess};
  CloseHandle(display.hThread);
  ASSERT_TRUE(WaitForSender([&] { return logged("OnInitExecuteScriptCompleted Success"); }, 60000))
      << install_tree::ReadAll(log);
  // Commands that come before the first screen starts loading are dropped by
  // design: Varnel starts once the display program is that far.
  ASSERT_TRUE(WaitForSender([&] { return logged("LoadInitialScreen and Set Nested Screen Number"); }, 60000))
      << install_tree::ReadAll(log);

  const pid_t varnel = install_tree::Start(root);
  struct VarnelEnder {
    pid_t pid;
    ~VarnelEnder() {
      if (install_tree::WaitExit(pid, 0) == -1000) kill(pid, SIGKILL);
      install_tree::WaitExit(pid, 5000);
    }
  } varnelEnder{varnel};
  const auto trace = [&] { return install_tree::ReadLogs(root / "VARNEL" / "Log", "TRACE"); };
  // Screen control and bring to top come only from Varnel.
  EXPECT_TRUE(WaitForSender([&] { return logged("Presenter command data[cmd:63]"); }, 30000))
      << "Varnel's screen control\n" << trace();
  EXPECT_TRUE(WaitForSender([&] { return logged("Presenter command data[cmd:10]"); }, 30000));
  EXPECT_TRUE(WaitForSender([&] { return logged("Set Screen name: 001"); }, 30000)) << "Varnel's first screen\n" << trace();
  // The screen is shown: a page of its own after the request.
  EXPECT_TRUE(WaitForSender(
      [&] {
        const std::string text = install_tree::ReadAll(log);
        const size_t asked = text.find("Set Screen name: 001");
        return asked != std::string::npos && text.find("screen end signalled.", asked) != std::string::npos;
      },
      30000))
      << install_tree::ReadAll(log);
  EXPECT_TRUE(WaitForSender([&] { return trace().find("SCREEN NAME: 001") != std::string::npos; }, 30000));
  EXPECT_EQ(trace().find("DISPLAY WINDOW IS NOT THE DISPLAY PROGRAM'S"), std::string::npos);
  EXPECT_EQ(trace().find("Wait for html load complete event time out."), std::string::npos)
      << "the page's load answers Varnel's wait\n" << trace();
}

}  // namespace

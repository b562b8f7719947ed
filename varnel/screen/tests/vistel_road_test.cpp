// Varnel and the display program itself, from one laid-out install tree: the
// display program shows its pages on the browser engine, Varnel's start-up
// commands reach it, the page load of Varnel's idle screen ends Varnel's wait
// for that screen, and the screen's delay goes on after its timer. A card
// inserted at Varnel's simulated card reader reaches the display program's
// page as the card reader control's event text, and the page's answer (a
// key) reaches Varnel; a PIN digit reaches the page masked.
#include <gtest/gtest.h>
#include <signal.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/tests/install_tree.h"
#include "generic/tests/recording_window.h"
#include "platform/path.h"
#include "sim/control.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// Waits until the text of read() holds what after position from; its position.
template <typename Read>
size_t AwaitVistelRoadText(Read read, const std::string& what, size_t from, int ms) {
  for (int waited = 0; waited < ms; waited += 50) {
    const size_t at = read().find(what, from);
    if (at != std::string::npos) return at;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::string::npos;
}

bool PageFileHolds(const fs::path& folder, const std::string& text) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (install_tree::ReadAll(entry.path()).find(text) != std::string::npos) return true;
  return false;
}

TEST(VistelRoad, VarnelsScreensAreShownByTheDisplayProgramAndTheirLoadEndsVarnelsWait) {
  const fs::path root = install_tree::LayOut("vistelroad");
  const fs::path display = root / "Vistel";
  fs::copy_file(atm_test::BinPath("Vistel"), display / "Vistel", fs::copy_options::overwrite_existing);
  {
    // The first screen (003) is not in the tree: its wait is short.
    std::string ini = install_tree::ReadAll(display / "screen.ini");
    ini.replace(ini.find("WaitLoadInitialScreenTime=10000"), 31, "WaitLoadInitialScreenTime=500");
    std::ofstream(display / "screen.ini", std::ios::binary) << ini;
    fs::create_directories(display / "script" / "000");
    std::ofstream(display / "script" / "000" / "010.txt", std::ios::binary) << "\x0C" "IDLEROADSCREEN\x1B[-10z" "AFTERTHEDELAY";
    // The page answers the card at the mouth with the key Z.
    std::ofstream(display / "reserved" / "main_frame.js", std::ios::binary | std::ios::app)
        << "var pageTakesDeviceEvent = ProcessAllDeviceEvent;\n"
           "ProcessAllDeviceEvent = function (text) {\n"
           "  var taken = pageTakesDeviceEvent(text);\n"
           "  var e = JSON.parse(text);\n"
           "  if (e.DeviceType === 'IDC' && e.EventName === 'OnExeeMediaInserted') post('MainFrame,OnKeyPress,0,90');\n"
           "  return taken;\n"
           "};\n";
  }
  auto displayLog = [&] { return install_tree::ReadAll(display / "debuglog" / "debug.txt"); };
  auto trace = [&] { return install_tree::ReadLogs(root / "VARNEL" / "Log", "TRACE"); };

  std::string line = platform::ToWindowsPath(display.string()) + "\\Vistel.exe";
  const std::string folder = platform::ToWindowsPath(display.string());
  STARTUPINFOA si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION vistel{};
  ASSERT_TRUE(
      CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &vistel));
  // The display program and its engine end with the test: closed by its
  // window (the engine with it), killed only when it does not go.
  struct EndVistel {
    PROCESS_INFORMATION& pi;
    ~EndVistel() {
      if (HWND w = FindWindowA(nullptr, "Vistel - Front")) PostMessageA(w, WM_CLOSE, 0, 0);
      if (WaitForSingleObject(pi.hProcess, 20000) == WAIT_TIMEOUT) {
        TerminateProcess(pi.hProcess, 0);
        WaitForSingleObject(pi.hProcess, 5000);
      }
      CloseHandle(pi.hProcess);
      CloseHandle(pi.hThread);
    }
  } endVistel{vistel};
  ASSERT_NE(AwaitVistelRoadText(displayLog, "LoadInitialScreen and Set Nested Screen Number: 003", 0, 60000),
            std::string::npos)
      << displayLog();

  RecordingWindow hlx("Protocol Window");
  const pid_t varnel = install_tree::Start(root);
  // Varnel never outlives the test; once its exit is seen its id is not used again.
  struct EndVarnel {
    pid_t pid;
    bool ended = false;
    ~EndVarnel() {
      if (!ended && install_tree::WaitExit(pid, 0) == -1000) {
        kill(pid, SIGKILL);
        install_tree::WaitExit(pid, 5000);
      }
    }
  } endVarnel{varnel};
  HWND main = install_tree::WaitWindow("ovarnel", 20000);
  ASSERT_NE(main, nullptr);
  ASSERT_NE(AwaitVistelRoadText(trace, "ENTER OFFLINE MODE", 0, 20000), std::string::npos) << trace();
  EXPECT_NE(trace().find("KIB_APP_HTML_LOAD_COMPLETED Already Exists"), std::string::npos)
      << "the display program was there first: Varnel waits for its page loads";
  // Start-up's screen control 11 lets the browser view register with its page.
  EXPECT_NE(AwaitVistelRoadText(displayLog, "RegisterCtrlWnd('');", 0, 20000), std::string::npos) << displayLog();

  ASSERT_TRUE(hlx.Send(main, 1, nullptr, 0));  // go in service
  const size_t shown = AwaitVistelRoadText(trace, "SCREEN NAME: 010", 0, 30000);
  ASSERT_NE(shown, std::string::npos) << trace();
  // The display program plays the screen into a page file that the engine loads.
  EXPECT_NE(AwaitVistelRoadText(displayLog, "Set Screen name: 010", 0, 20000), std::string::npos) << displayLog();
  EXPECT_NE(AwaitVistelRoadText(displayLog, "screen end signalled.", 0, 20000), std::string::npos) << displayLog();
  EXPECT_TRUE(PageFileHolds(display / "tempHtml", "IDLEROADSCREEN")) << displayLog();
  // The screen's delay runs out on the view's timer and the rest of it goes
  // into the shown page.
  const size_t timedOut = AwaitVistelRoadText(displayLog, "View[1], idle timer timed out", 0, 20000);
  ASSERT_NE(timedOut, std::string::npos) << displayLog();
  const size_t rest = AwaitVistelRoadText(displayLog, "Script block[TXT\t|13 characters]", timedOut, 20000);
  ASSERT_NE(rest, std::string::npos) << displayLog();
  EXPECT_NE(AwaitVistelRoadText(displayLog, "WaitForSingleObjectAndMsg CallEdgeJavaScript Success.", rest, 20000),
            std::string::npos)
      << displayLog();

  // A card read after the screen: Varnel's idle state went on without
  // waiting out the load time-out.
  ASSERT_EQ(sim::ControlEndpoint::Send("card insert 1=B5622012345678904^TEST/CARD^2512101|2=5622012345678904="
                                       "25121011000012345",
                                       20000),
            "OK");
  const size_t accepted = AwaitVistelRoadText(trace, "CARD ACCEPTED", shown, 30000);
  ASSERT_NE(accepted, std::string::npos) << trace();
  const std::string between = trace().substr(shown, accepted - shown);
  EXPECT_EQ(between.find("Wait for html load complete event time out."), std::string::npos) << between;
  // The card reader control told the page, and the page's key came back.
  EXPECT_NE(AwaitVistelRoadText(displayLog,
                                R"({"DeviceType":"IDC","DeviceName":"IDC30","EventName":"OnExeeMediaInserted",)"
                                R"("RetValue":0,"EventMsg1":"",)",
                                0, 20000),
            std::string::npos)
      << displayLog();
  EXPECT_NE(AwaitVistelRoadText(trace, "Received: KEYDOWN [Z]", shown, 20000), std::string::npos) << trace();
  // A digit of the PIN entry reaches the page as "*" (2A), never as itself.
  ASSERT_NE(AwaitVistelRoadText(trace, "STATE 001 TYPE B", accepted, 30000), std::string::npos) << trace();
  ASSERT_EQ(sim::ControlEndpoint::Send("keys 9", 20000), "OK");
  EXPECT_NE(AwaitVistelRoadText(displayLog, R"("EventName":"OnPinKey","RetValue":0,"EventMsg1":"2A",)", 0, 20000),
            std::string::npos)
      << displayLog();
  EXPECT_EQ(displayLog().find(R"("EventName":"OnPinKey","RetValue":0,"EventMsg1":"39")"), std::string::npos);

  RecordingWindow monitor("Monitor Stand-in");
  monitor.Send(main, 999, nullptr, 0);
  const int code = install_tree::WaitExit(varnel, 20000);
  endVarnel.ended = code != -1000;
  EXPECT_EQ(code, 0);
}

}  // namespace

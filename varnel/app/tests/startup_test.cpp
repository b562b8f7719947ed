// Varnel started from an install tree laid out in the test's runtime folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/install_tree.h"
#include "test_support.h"
#include "generic/tests/recording_window.h"
#include "sim/devices.h"

namespace fs = std::filesystem;

namespace {

using namespace install_tree;

using TestWindow = RecordingWindow;

// The device log lines from `from` on that end in suffix (without it).
std::vector<std::string> Lines(size_t from, const std::string& suffix) {
  // from is the log size taken before the run, so entries from earlier tests are skipped.
  const std::vector<std::string> log = sim::Devices::Instance().Log();
  std::vector<std::string> out;
  for (size_t i = from; i < log.size(); ++i) {
    const std::string& line = log[i];
    // A line must be longer than the suffix, so a bare " create" adds nothing; rfind at position 0
    // is a prefix test that drops lines starting with "ISIU", while the KIB_SIU names are kept.
    if (line.size() > suffix.size() && line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0 &&
        line.rfind("ISIU", 0) != 0)
      out.push_back(line.substr(0, line.size() - suffix.size()));
  }
  return out;
}

}  // namespace

TEST(VarnelStartup, RunsOnceCreatesDevicesInOrderAndEndsOn999) {
  const size_t from = sim::Devices::Instance().Log().size();
  const fs::path root = LayOut("single");
  const pid_t first = Start(root);
  // Waits up to 20 s for the main window titled "ovarnel"; a null handle means start-up never got
  // that far.
  HWND main = WaitWindow("ovarnel", 20000);
  ASSERT_NE(main, nullptr);

  const pid_t second = Start(root);
  EXPECT_EQ(WaitExit(second, 30000), 0) << "a second Varnel ends at once";
  // WaitExit gives -1000 when the process is still running after the timeout.
  EXPECT_EQ(WaitExit(first, 100), -1000) << "the first Varnel keeps running";

  // The sample device list: cash dispenser, cash-in, card reader, printers, EPP.
  const std::vector<std::string> created = Lines(from, " create");
  const std::vector<std::string> expected = {"KIB_SIU_Light",   "KIB_SIU_Auxiliary", "KIB_SIU_Door", "KIB_SIU_Indicator",
                                             "KIB_SIU_Sensor",  "IKIB_CDM",          "OConsumerPrnDev", "ICIM",
                                             "OEPPUserKey",     "IVDM",              "TextTerminal"};
  // Compared as an ordered list, so a change in creation order fails this test.
  EXPECT_EQ(created, expected);
  const std::string trace = ReadLogs(root / "VARNEL" / "Log", "TRACE");
  EXPECT_NE(trace.find("PIPE SERVICE IPC_PIPE_NAME_VARNEL_FOR_CAMERA STARTED"), std::string::npos);

  TestWindow monitor("Monitor Stand-in");
  // Code 999 sent from a window other than the host link ends Varnel with exit code 0.
  monitor.Send(main, 999, nullptr, 0);
  EXPECT_EQ(WaitExit(first, 20000), 0);
  EXPECT_NE(ReadLogs(root / "VARNEL" / "Log", "EJ").find("ATM POWER UP"), std::string::npos);
  std::vector<std::string> deleted = Lines(from, " delete");
  // Both lists are sorted, because deletion order is not checked, only that every created object
  // is deleted.
  std::sort(deleted.begin(), deleted.end());
  std::vector<std::string> all = expected;
  std::sort(all.begin(), all.end());
  EXPECT_EQ(deleted, all) << "the exit deletes every device object";
}

TEST(VarnelStartup, HostMessagesOnlyFromTheHostLinkWindowAndInOrder) {
  const fs::path root = LayOut("hostmsgs");
  TestWindow hlx("Protocol Window");
  const pid_t varnel = Start(root);
  HWND main = WaitWindow("ovarnel", 20000);
  ASSERT_NE(main, nullptr);
  TestWindow other("Someone Else");

  for (int code : {3, 1, 2, 4}) ASSERT_TRUE(hlx.Send(main, code, nullptr, 0));
  EXPECT_TRUE(other.Send(main, 13, nullptr, 0)) << "a host code from another window is not queued";
  // 600000 bytes is refused, as the trace check at the end shows, so it never reaches the queue.
  std::vector<char> big(600000, 'x');
  ASSERT_TRUE(hlx.Send(main, 6, big.data(), static_cast<DWORD>(big.size())));
  std::vector<char> reply(1000, 'r');
  // This 1000-byte reply is queued and later logged as unexpected.
  ASSERT_TRUE(hlx.Send(main, 6, reply.data(), static_cast<DWORD>(reply.size())));
  // Each code moves the mode loop on: line up to out of service, in service,
  // out of service, off-line, where the reply is unexpected.
  const std::vector<int> modes = {6, 2, 3, 1, 3, 2};
  std::vector<int> got;
  // Polls every 20 ms for up to 20 s, rebuilding the list from all received messages until it
  // matches; only codes 1, 2, 3 and 6 are counted.
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       got != modes && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    got.clear();
    for (const RecordingWindow::Got& message : RecordingWindow::Received())
      if (message.code == 1 || message.code == 2 || message.code == 3 || message.code == 6)
        got.push_back(static_cast<int>(message.code));
  }
  EXPECT_EQ(got, modes);
  ASSERT_TRUE(hlx.Send(main, 999, nullptr, 0));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // A 10 ms wait after the 300 ms pause: the process must still be running.
  EXPECT_EQ(WaitExit(varnel, 10), -1000) << "999 from the host link window is not the exit";

  other.Send(main, 999, nullptr, 0);
  EXPECT_EQ(WaitExit(varnel, 20000), 0);
  const std::string trace = ReadLogs(root / "VARNEL" / "Log", "TRACE");
  const size_t unexpected = trace.find("RECEIVED UNEXPECTED MSG!!!");
  EXPECT_NE(unexpected, std::string::npos) << "the queued reply";
  // Searching again from just after the first hit proves the unexpected-message line appears
  // exactly once.
  EXPECT_EQ(trace.find("RECEIVED UNEXPECTED MSG!!!", unexpected + 1), std::string::npos)
      << "neither code 13 of another window nor the oversized reply was queued";
  EXPECT_NE(trace.find("WM_COPYDATA 6 REFUSED: SIZE 600000"), std::string::npos);
}

TEST(VarnelStartup, MissingConfigurationXmlEndsTheStartWithItsMessage) {
  const size_t from = sim::Devices::Instance().Log().size();
  const fs::path root = LayOut("noxml");
  fs::remove(root / "VARNEL" / "data" / "zep.xml");
  const pid_t varnel = Start(root);
  // The start ends normally, with exit code 0, even though the configuration is missing.
  EXPECT_EQ(WaitExit(varnel, 20000), 0);
  std::ifstream in(fs::path(atm_test::RuntimeDir()) / "platform.log");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("zep.xml' not exist."), std::string::npos);
  // The check stops the start before any device object is created.
  EXPECT_TRUE(Lines(from, " create").empty()) << "no device is opened";
}

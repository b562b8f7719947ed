// The terminal modes of Varnel started from a laid-out install tree, with a
// recording window standing in for the host link program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/install_tree.h"
#include "app/tests/status_peer.h"
#include "generic/tests/recording_window.h"
#include "process_support.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using namespace install_tree;

// The mode codes the host link window received (1 in service, 2 off-line,
// 3 out of service, 6 the application folder), in order.
std::vector<int> ModeCodes() {
  std::vector<int> codes;
  for (const RecordingWindow::Got& got : RecordingWindow::Received())
    if (got.code == 1 || got.code == 2 || got.code == 3 || got.code == 6) codes.push_back(static_cast<int>(got.code));
  return codes;
}

// Waits until the received mode codes are `expected`.
bool WaitCodes(const std::vector<int>& expected, int ms = 20000) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (ModeCodes() == expected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool WaitFile(const fs::path& file, const std::string& text, int ms = 20000) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (fs::exists(file) && ReadAll(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string Join(const std::vector<int>& codes) {
  std::string text;
  for (int code : codes) text += std::to_string(code) + " ";
  return text;
}

// The names of the "<name> NOT AVAILABLE" lines of a trace.
std::set<std::string> NotAvailableNames(const std::string& trace) {
  std::set<std::string> names;
  const std::string tail = " NOT AVAILABLE";
  for (size_t at = trace.find(tail); at != std::string::npos; at = trace.find(tail, at + 1)) {
    const size_t start = trace.rfind(' ', at - 1);
    if (start == std::string::npos) continue;
    names.insert(trace.substr(start + 1, at - start - 1));
  }
  return names;
}

// Every definition of "Class::method(" in Varnel's sources is a body that
// writes the NOT AVAILABLE line (and there is at least one).
bool OnlyNotAvailableBodies(const std::string& name) {
  int definitions = 0;
  for (const auto& entry : fs::recursive_directory_iterator(SourceRoot() / "varnel")) {
    if (entry.path().extension() != ".cpp" || entry.path().string().find("/tests/") != std::string::npos) continue;
    const std::string text = ReadAll(entry.path());
    for (size_t at = text.find(name + "("); at != std::string::npos; at = text.find(name + "(", at + 1)) {
      const size_t lineStart = text.rfind('\n', at) + 1;
      // A definition starts its line with the result type, not a call.
      const std::string before = text.substr(lineStart, at - lineStart);
      if (before.find('=') != std::string::npos || before.find('(') != std::string::npos ||
          before.find("return") != std::string::npos || before.empty() || before[0] == ' ')
        continue;
      ++definitions;
      const size_t end = text.find("\n}", at);
      const size_t brace = text.find('}', at);
      const std::string body = text.substr(at, std::min(end == std::string::npos ? text.size() : end, brace + 400) - at);
      if (body.find("\"" + name + "\"") == std::string::npos) return false;  // its own NOT AVAILABLE line
    }
  }
  return definitions > 0;
}

}  // namespace

// Power-up initialises the devices, tells the host link the application
// folder and goes off-line; the host's go-in-service, go-out-of-service and
// line-down codes move the terminal between the modes; the remote agent's
// diagnose and resume files are obeyed out of service.
TEST(VarnelModes, PowerUpOffLineInServiceOutOfServiceAndAgentFiles) {
  const fs::path root = LayOut("modes");
  RecordingWindow hlx("Protocol Window");
  // The SNMP agent: its service in the registry, its window, support on.
  RecordingWindow snmpAgent("VARNEL XFS-SNMP Window");
  const std::string common = (root / "VARNEL" / "CommonConfig.ini").string();
  WritePrivateProfileStringA("SNMPAgent", "Support", "1", common.c_str());
  // The device status push, every second, to the receipt printer's peer.
  StatusPeer receiptPeer("IPC_PIPE_NAME_KIB_RECEIPT_FOR_VARNEL");
  ASSERT_TRUE(receiptPeer.started);
  WritePrivateProfileStringA("CUSTOMIZE", "RegularUpdateDeviceInfoFlag", "1", common.c_str());
  WritePrivateProfileStringA("CUSTOMIZE", "RegularUpdateDeviceInfoTime", "1", common.c_str());
  // The SNMP service stopped, as a fresh process finds it (a test before may have started it).
  ASSERT_TRUE(platform::SeedRegistryText("[-HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\SNMP]\n"));
  fs::remove(fs::path(atm_test::RuntimeDir()) / "services.log");
  for (const char* path : {"SYSTEM\\CurrentControlSet\\services\\SNMP\\Parameters\\ExtensionAgents",
                           "SYSTEM\\CurrentControlSet\\Services\\SNMP"}) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  const pid_t varnel = Start(root);
  HWND main = WaitWindow("ovarnel", 20000);
  ASSERT_NE(main, nullptr);

  ASSERT_TRUE(WaitCodes({6, 2})) << Join(ModeCodes());
  for (const RecordingWindow::Got& got : RecordingWindow::Received()) {
    if (got.code != 6) continue;
    ASSERT_EQ(got.data.size(), 256u);
    EXPECT_NE(std::string(got.data.c_str()).find("VARNEL"), std::string::npos) << "the run folder";
  }

  ASSERT_TRUE(hlx.Send(main, 1, nullptr, 0));
  ASSERT_TRUE(WaitCodes({6, 2, 1})) << Join(ModeCodes());
  ASSERT_TRUE(hlx.Send(main, 2, nullptr, 0));
  ASSERT_TRUE(WaitCodes({6, 2, 1, 3})) << Join(ModeCodes());

  // Out of service: a diagnosis request, then both the maintenance and the
  // resume file (in service wins).
  const fs::path drive = fs::path(atm_test::RuntimeDir()) / "drive_c";
  fs::create_directories(drive);
  std::ofstream(drive / "kibdiagnose").put('\n');
  // Every failed reset of the sample tree's devices is one well-formed entry.
  ASSERT_TRUE(WaitFile(drive / "kibapi" / "kibdiagnoseresult.ini", "Description="));
  const std::string report = ReadAll(drive / "kibapi" / "kibdiagnoseresult.ini");
  const std::regex form("status=(0\\r?\\nDescription=|1\\r?\\nDescription=(\\[[A-Z]+\\]:LogicErrorCode:-?[0-9]+,"
                        "PhysicalErrorCode:-?[0-9]+\\|\\|)+)\\r?\\n");
  EXPECT_TRUE(std::regex_search(report, form)) << report;
  EXPECT_TRUE(WaitFile(drive / "kibdevicecmd.ini", "Action=0"));
  for (int waited = 0; waited < 5000 && fs::exists(drive / "kibdiagnose"); waited += 20)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(fs::exists(drive / "kibdiagnose"));
  std::ofstream(drive / "kibmaintenance").put('\n');
  std::ofstream(drive / "kibresume").put('\n');
  ASSERT_TRUE(WaitCodes({6, 2, 1, 3, 1})) << Join(ModeCodes());
  fs::remove(drive / "kibmaintenance");
  fs::remove(drive / "kibresume");

  // In service, the line goes down: off-line.
  ASSERT_TRUE(hlx.Send(main, 4, nullptr, 0));
  ASSERT_TRUE(WaitCodes({6, 2, 1, 3, 1, 2})) << Join(ModeCodes());

  // The receipt printer's status reached its peer, cycle after cycle.
  ASSERT_TRUE(atm_test::WaitUntil([&] { return receiptPeer.Frames().size() >= 2; }, 20000));
  for (const std::string& frame : receiptPeer.Frames()) {
    ASSERT_EQ(frame.size(), 16u + 1072u);
    EXPECT_EQ(frame.substr(0, 16), "0000015000001072");
  }

  RecordingWindow monitor("Monitor Stand-in");
  monitor.Send(main, 999, nullptr, 0);
  const int exitCode = WaitExit(varnel, 20000);
  if (exitCode == -1000) kill(varnel, SIGKILL);
  EXPECT_EQ(exitCode, 0);

  const std::string journal = ReadLogs(root / "VARNEL" / "Log", "EJ");
  size_t at = 0;
  for (const char* line : {"ENTER POWERUP MODE", "ENTER OFFLINE MODE", "EXIT OFFLINE MODE", "ENTER INSERVICE MODE",
                           "ENTER OUTOFSERVICE MODE", "DOVRA DISTRIBUTION CMD: DIAGNOSE-DEVICE.",
                           "FINISH DIAGNOSE-DEVICE.", "DOVRA DISTRIBUTION CMD: MAINTENANCE.",
                           "DOVRA DISTRIBUTION CMD: INSERVICE.", "ENTER INSERVICE MODE", "LINE DOWN",
                           "ENTER OFFLINE MODE"}) {
    const size_t next = journal.find(line, at);
    ASSERT_NE(next, std::string::npos) << line << "\n" << journal;
    at = next;
  }
  // The agent heard of the first in-service and the out-of-service entry.
  std::vector<std::string> states;
  for (const RecordingWindow::Got& got : RecordingWindow::Received())
    if (got.code == 1100) states.push_back(got.data);
  const int32_t inService[3] = {1, 3, 1};
  const int32_t outOfService[3] = {3, 1, 1};
  ASSERT_GE(states.size(), 2u);
  EXPECT_EQ(states[0], std::string(reinterpret_cast<const char*>(inService), 12));
  EXPECT_EQ(states[1], std::string(reinterpret_cast<const char*>(outOfService), 12));
  EXPECT_EQ(ReadAll(fs::path(atm_test::RuntimeDir()) / "services.log"), "start SNMP\n");

  const std::string trace = ReadLogs(root / "VARNEL" / "Log", "TRACE");
  EXPECT_NE(trace.find("SNMP Agent Starts Success."), std::string::npos);
  EXPECT_NE(trace.find("Device initialization starts"), std::string::npos);
  EXPECT_NE(trace.find("Devices initialization finished."), std::string::npos);
  EXPECT_NE(trace.find("Devices diagnose finish. ["), std::string::npos);

  // Every neighbour the run reached through a "NOT AVAILABLE" line is one the
  // tree has not built: its one definition in the sources is that line's.
  const std::set<std::string> missing = NotAvailableNames(trace);
  EXPECT_FALSE(missing.empty()) << "the run reaches unbuilt neighbours (state machine, screens ...)";
  for (const std::string& name : missing) EXPECT_TRUE(OnlyNotAvailableBodies(name)) << name << " is built in the tree";
}

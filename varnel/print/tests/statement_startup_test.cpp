// The statement printer at the start of the real Varnel: opened by its own
// object on its service, its status and retract bins in the status file.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/tests/install_tree.h"
#include "generic/tests/recording_window.h"
#include "sim/devices.h"

namespace {

namespace fs = std::filesystem;
using namespace install_tree;

std::string Key(const fs::path& ini, const char* section, const char* key) {
  char text[128] = {};
  GetPrivateProfileStringA(section, key, "<none>", text, sizeof text, ini.string().c_str());
  return text;
}

TEST(StatementStartup, ThePowerUpOpensTheStatementPrinterAndWritesItsStatus) {
  const fs::path root = LayOut("statement_startup");
  // The first bank's device list with a statement printer.
  const fs::path zep = root / "VARNEL" / "data" / "zep.xml";
  std::string xml = ReadAll(zep);
  const size_t at = xml.find("statementprinter=\"0\"");
  ASSERT_NE(at, std::string::npos);
  xml.replace(at, 20, "statementprinter=\"1\"");
  std::ofstream(zep, std::ios::binary) << xml;
  const size_t from = sim::Devices::Instance().Log().size();

  const pid_t pid = Start(root);
  HWND main = WaitWindow("ovarnel", 20000);
  ASSERT_NE(main, nullptr);
  const fs::path device = root / "VARNEL" / "HLXConfig" / "Device.ini";
  std::string trace;
  for (int waited = 0; waited < 15000; waited += 100) {
    trace = ReadLogs(root / "VARNEL" / "Log", "TRACE");
    if (trace.find("Statement printer device initialized.") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  RecordingWindow monitor("Monitor Stand-in");
  monitor.Send(main, 999, nullptr, 0);
  ASSERT_EQ(WaitExit(pid, 20000), 0);

  EXPECT_NE(trace.find("Statement printer device initialized."), std::string::npos);
  EXPECT_EQ(Key(device, "RECEIPTPRINTER", "RetractBins"), "1");
  EXPECT_EQ(Key(device, "STATEMENTPRINTER", "transstatus"), "0");
  EXPECT_EQ(Key(device, "STATEMENTPRINTER", "SupplyStatus"), "11111");
  // Opened on the service of its configuration.
  bool opened = false;
  const std::vector<std::string> log = sim::Devices::Instance().Log();
  for (size_t i = from; i < log.size(); ++i) opened = opened || log[i].rfind("I_PTR OpenDevice", 0) == 0;
  EXPECT_TRUE(opened);
}

}  // namespace

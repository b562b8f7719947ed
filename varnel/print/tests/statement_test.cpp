// The statement printer over the printer library stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <platform/path.h>

#include "app/AppGlobals.h"
#include "app/DeviceGlobals.h"
#include "base/OConfiguration.h"
#include "print/StatementPrinter.h"
#include "sim/devices.h"
#include "sim/printers.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Points every configuration path of g_oConfiguration into a fresh scratch directory, enables the
// statement printer with an I_PTR device, and loads the printer's configuration. Each test then
// drives the printer over the simulated device and reads back the INI files it writes.
class StatementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = atm_test::MakeScratchDir("statement");
    snprintf(g_oConfiguration.m_szCommonConfigPath, sizeof g_oConfiguration.m_szCommonConfigPath, "%s",
             (dir_ + "/CommonConfig.ini").c_str());
    snprintf(g_oConfiguration.m_szDevicePath, sizeof g_oConfiguration.m_szDevicePath, "%s",
             (dir_ + "/Device.ini").c_str());
    snprintf(g_oConfiguration.m_szXFSConfigPath, sizeof g_oConfiguration.m_szXFSConfigPath, "%s",
             (dir_ + "/ZEP_XFS_Config.ini").c_str());
    snprintf(g_oConfiguration.m_szZEPConfigPath, sizeof g_oConfiguration.m_szZEPConfigPath, "%s",
             (dir_ + "/ZEPConfig.ini").c_str());
    // CommonConfig.ini starts empty and all paths are set before vLoadConfig, so the load sees
    // only this scratch directory.
    std::ofstream(dir_ + "/CommonConfig.ini") << "";
    g_oConfiguration.m_iStatementPrinter = 1;
    g_pStatementPrinter = &device_;
    printer_.vLoadConfig();
    g_iTerminalMode = MODE_INSERVICE;
  }
  // Restores the globals and resets the simulated devices so the next test starts from defaults.
  void TearDown() override {
    g_pStatementPrinter = nullptr;
    g_oConfiguration.m_iStatementPrinter = 0;
    g_iTerminalMode = 0;
    sim::Devices::Instance().Reset();
  }
  // Reads one key of [statementprinter] in the scratch Device.ini. It returns an empty string when
  // the key or the file is missing.
  std::string Status(const char* key) {
    char value[64] = {0};
    GetPrivateProfileStringA("statementprinter", key, "", value, sizeof value, g_oConfiguration.m_szDevicePath);
    return value;
  }
  // The media and device state set here are what the next status read of I_PTR reports.
  void Paper(int media, int deviceState = 0) {
    sim::DeviceState state;
    state.media = media;
    state.deviceState = deviceState;
    sim::Devices::Instance().SetState("I_PTR", state);
  }
  std::string dir_;
  I_PTR device_;
  StatementPrinter printer_;
};

TEST_F(StatementTest, StatusFieldsOfTheDeviceStatusFile) {
  // With no [SPTR] section in CommonConfig.ini, the service name must still come out as SPTR.
  EXPECT_STREQ(printer_.m_szServiceName, "SPTR") << "an empty service name";
  struct Case {
    int media, deviceState;
    const char *severity, *diag, *supply;
  };
  // Each case maps a simulated state to the expected status fields. Media 2 gives severity 4 with
  // supply 31111, and media 1 gives severity 2 with supply 21111. Device state 4 raises the
  // severity to 4 even though the supply stays 11111.
  for (const Case& c : {Case{2, 0, "4", "0548000000", "31111"}, Case{1, 0, "2", "0042000000", "21111"},
                        Case{0, 0, "0", "00", "11111"}, Case{0, 4, "4", "00", "11111"}}) {
    Paper(c.media, c.deviceState);
    StatementPrinter::iUpdateDevStatus('0');
    EXPECT_EQ(Status("transstatus"), "0");
    EXPECT_EQ(Status("ErrSeverity"), c.severity) << c.media << c.deviceState;
    EXPECT_EQ(Status("DiagStatus"), c.diag);
    EXPECT_EQ(Status("SupplyStatus"), c.supply);
  }
  // With the printer disabled and Device.ini deleted, the update still writes transstatus 2 but no
  // ErrSeverity. A print request returns 1.
  g_oConfiguration.m_iStatementPrinter = 0;
  fs::remove(g_oConfiguration.m_szDevicePath);
  StatementPrinter::iUpdateDevStatus('0');
  EXPECT_EQ(Status("transstatus"), "2");
  EXPECT_EQ(Status("ErrSeverity"), "");
  tPrintContent line = {};
  line.pszText = "X";
  EXPECT_EQ(printer_.iPrint(&line, 1, 1), 1);
}

TEST_F(StatementTest, TextAndPictureJobs) {
  const size_t before = atm_test::ReadWhole(sim::Printers::OutputPath("statement")).size();
  printer_.iOpen(nullptr);
  tPrintContent lines[3] = {};
  lines[0].pszText = "BALANCE";
  // "\r\n" is an empty line in the job: the output shows only a line break between the two texts,
  // and the job ends with the cut marker.
  lines[1].pszText = "\r\n";
  lines[2].pszText = "100.00";
  for (auto& l : lines) l.iWordSpace = -1;
  EXPECT_EQ(printer_.iPrint(lines, 3, 1), 0);
  EXPECT_EQ(atm_test::ReadWhole(sim::Printers::OutputPath("statement")).substr(before),
            "BALANCE\n100.00\n-------- CUT --------\n");

  // PrintMode 2 with a form and a picture switches the printer to printing the picture through the
  // form. The same picture is also entered in Forms.ini under C:\xfs\Form.
  std::ofstream(dir_ + "/CommonConfig.ini") << "[SPTR]\nPrintMode=2\nFormName=SPTR_BMP\nMedianame=SM\nPictureName="
                                            << dir_ << "/statement.bmp\n";
  const std::string forms = platform::MapPath("C:\\xfs\\Form\\Forms.ini");
  fs::create_directories(fs::path(forms).parent_path());
  std::ofstream(forms, std::ios::app) << "\n[SPTR_BMP]\nPicture=" << dir_ << "/statement.bmp\n";
  printer_.vLoadConfig();
  const size_t pictures = atm_test::ReadWhole(sim::Printers::OutputPath("statement")).size();
  // With 0 as the last argument, the form is printed with option 16 and no cut, and the output
  // begins with a picture entry.
  EXPECT_EQ(printer_.iPrint(lines, 3, 0), 0);
  EXPECT_NE(sim::Devices::Instance().Log().back().find("PrintForm SPTR_BMP SM 16"), std::string::npos) << "not cut";
  EXPECT_EQ(atm_test::ReadWhole(sim::Printers::OutputPath("statement")).substr(pictures).rfind("[PICTURE statement_", 0), 0u);
}

TEST_F(StatementTest, FaultResetOnceAndReports) {
  // Media 0 with device state 4 reads as a fault: iCheckStatus returns 2, the module status
  // becomes 3, and exactly one reset is tried.
  Paper(0, 4);
  EXPECT_EQ(printer_.iCheckStatus(), 2);
  EXPECT_EQ(printer_.m_iModuleStatus, 3);
  EXPECT_EQ(printer_.m_iResetDone, 1) << "reset once, the device stayed faulty";
  auto resets = [] {
    const std::vector<std::string> log = sim::Devices::Instance().Log();
    return std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.find("I_PTR Reset") != std::string::npos; });
  };
  const auto before = resets();
  printer_.iCheckStatus();
  EXPECT_EQ(resets(), before) << "no further reset";
  EXPECT_EQ(printer_.m_iPreModuleStatus, 3);

  // In maintenance mode, a changed status is returned but not copied into m_iPreModuleStatus. Back
  // in service, the next check copies it.
  g_iTerminalMode = MODE_MAINTENANCE;
  Paper(1);
  EXPECT_EQ(printer_.iCheckStatus(), 1);
  EXPECT_EQ(printer_.m_iPreModuleStatus, 3) << "not taken over in maintenance";
  g_iTerminalMode = MODE_INSERVICE;
  printer_.iCheckStatus();
  EXPECT_EQ(printer_.m_iPreModuleStatus, 1);

  Paper(0);
  // Event 102 sets the hardware error status of the global printer without reading the device.
  // Event 108 reads the status again.
  StatementPrinter::vOnDeviceEvent(102, nullptr, 0);
  EXPECT_EQ(g_oStatementPrinter.m_iModuleStatus, 3) << "event 102 is a hardware error, whatever the status read";
  StatementPrinter::vOnDeviceEvent(108, nullptr, 0);
  EXPECT_EQ(g_oStatementPrinter.m_iModuleStatus, 0) << "status read again";
}

}  // namespace

// The in-service refresh of the rear screen's device rows from the device
// status reads, and the camera status change it reports to the host link.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "Dscreen/IDScreen.h"
#include "Dscreen/ODScreenLink.h"
#include "app/AppGlobals.h"
#include "app/DeviceGlobals.h"
#include "base/OConfiguration.h"
#include "base/tests/trace_text.h"
#include "generic/OGeneric.h"
#include "sim/devices.h"
#include "states/OInService.h"
#include "test_support.h"
#include "../../generic/tests/recording_window.h"

namespace {

class DeviceRowRefresh : public ::testing::Test {
 protected:
  // Rear screen mode 2, no card reader and no camera, with Device.ini in a scratch folder.
  // TearDown restores the saved mode, camera and device path, and clears the simulated devices,
  // the depository, host option 32 and the camera fault.
  void SetUp() override {
    savedRear_ = g_oConfiguration.m_iRearScreenMode;
    savedCamera_ = g_oConfiguration.CameraDev;
    memcpy(savedDevice_, g_oConfiguration.m_szDevicePath, sizeof savedDevice_);
    g_oConfiguration.m_iRearScreenMode = 2;
    g_oConfiguration.m_iCardReaderType = 0;
    // The camera keys that the code under test writes land in this file, which Camera() then reads
    // back.
    device_ = atm_test::MakeScratchDir("devicerows") + "/Device.ini";
    snprintf(g_oConfiguration.m_szDevicePath, sizeof g_oConfiguration.m_szDevicePath, "%s", device_.c_str());
    g_oConfiguration.CameraDev = 0;
    g_bCameraFault = 0;
    OInService::GetInstance().m_iCameraFaultReported = 0;
  }
  void TearDown() override {
    sim::Devices::Instance().Reset();
    delete g_pDEP;
    g_pDEP = nullptr;
    g_oConfiguration.m_iRearScreenMode = savedRear_;
    g_oConfiguration.CameraDev = savedCamera_;
    g_oConfiguration.m_aiHostOption[32] = 0;
    g_bCameraFault = 0;
    memcpy(g_oConfiguration.m_szDevicePath, savedDevice_, sizeof savedDevice_);
  }
  // Reads the link singleton's rows, which persist between tests, so each test presets the codes
  // whose change it checks.
  static tDevRow Row(int row) {
    tDevRow r{};
    EXPECT_TRUE(ODScreenLink::GetInstance().m_oHardInfo.bGetRow(row, &r));
    return r;
  }
  std::string Camera(const char* key) const {
    char text[64] = "";
    GetPrivateProfileStringA("CAMERA", key, "<none>", text, sizeof text, device_.c_str());
    return text;
  }
  // Counts the code 8 messages whose data starts with the device letter.
  static size_t DevFaults(char id) {
    size_t n = 0;
    for (const auto& got : RecordingWindow::Received())
      n += got.code == 8 && !got.data.empty() && got.data[0] == id;
    return n;
  }
  std::string device_;
  int savedRear_ = 0;
  int32_t savedCamera_ = 0;
  char savedDevice_[sizeof g_oConfiguration.m_szDevicePath] = {};
};

}  // namespace

TEST_F(DeviceRowRefresh, FittedDevicesSetTheirRowsFromTheirStatus) {
  ASSERT_NE(ODScreen::oGetInstance(), nullptr);
  // The value 99 marks both rows, so any refresh that writes them is visible.
  ODScreenLink::GetInstance().m_oHardInfo.vSetDevResult(5, 99, nullptr);
  ODScreenLink::GetInstance().m_oHardInfo.vSetDevResult(1, 99, nullptr);
  g_pDEP = new IDEP();
  sim::Devices::Instance().SetFault("IDEP", -14);
  OInService& s = OInService::GetInstance();
  // Letters D to M are refreshed. Row 5 gets the depository's -14, while card reader type 0 leaves
  // row 1 untouched.
  for (char letter = 'D'; letter <= 'M'; ++letter) s.vRefreshDeviceRow(letter);
  EXPECT_EQ(Row(5).iCode, -14) << "the depository's fault";
  EXPECT_EQ(Row(1).iCode, 99) << "no card reader: its row stays";

  sim::Devices::Instance().Reset();
  // After the fault is cleared, refreshing 'F' alone brings row 5 back to 0.
  s.vRefreshDeviceRow('F');
  EXPECT_EQ(Row(5).iCode, 0) << "recovered";
}

TEST_F(DeviceRowRefresh, CameraFaultAndRecoveryReportedOnceEach) {
  RecordingWindow hlx(HOST_LINK_WINDOW);
  OInService& s = OInService::GetInstance();
  g_bCameraFault = 1;
  g_oConfiguration.CameraDev = 1;
  // With option 32 at 1 nothing is reported; at 2, refreshing 'M' writes severity 4, the
  // unsolicited status and transstatus 0.
  g_oConfiguration.m_aiHostOption[32] = 1;
  EXPECT_EQ(s.iUpdateCameraStatus(), 0) << "option 32 asks for no camera status";
  g_oConfiguration.m_aiHostOption[32] = 2;
  s.vRefreshDeviceRow('M');
  EXPECT_EQ(Camera("errseverity"), "4");
  EXPECT_EQ(Camera("unsolicitedstatus"), "000CM01:38:00:00");
  EXPECT_EQ(Camera("transstatus"), "0");
  EXPECT_NE(TraceText().find("ERR: CAMERA IN FATAL ERROR STATUS!"), std::string::npos);
  // A second call returns 0 because the fault was already reported.
  EXPECT_EQ(s.iUpdateCameraStatus(), 0) << "already reported";

  g_bCameraFault = 0;
  // Recovery is reported once, with severity 0. Together with the fault this gives the two 'M'
  // messages counted below.
  EXPECT_EQ(s.iUpdateCameraStatus(), 1);
  EXPECT_EQ(Camera("errseverity"), "0");
  EXPECT_EQ(Camera("unsolicitedstatus"), "000CM01:00:00:00");
  EXPECT_EQ(s.iUpdateCameraStatus(), 0);
  EXPECT_EQ(DevFaults('M'), 2u) << "the fault and the recovery";
}

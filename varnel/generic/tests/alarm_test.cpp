// The alarm status and its MDS text, the camera's unsolicited status and the
// UPS changes, as the host link window receives them.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "app/AppGlobals.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "Hardware/CCardReader.h"
#include "base/tests/trace_reader.h"
#include "win32/misc.h"
#include "recording_window.h"
#include "test_support.h"

namespace {

std::string Key(const char* key) {
  char text[64] = {};
  GetPrivateProfileStringA("UNSOLICTEMSG", key, "<none>", text, sizeof text, g_oConfiguration.m_szDevicePath);
  return text;
}

class Alarm : public ::testing::Test {
 protected:
  // Each test gets a fresh scratch run folder with the config paths pointing into it, so ini reads
  // and writes start empty. The SIU states and the anti-skimming flag start at 0.
  void SetUp() override {
    run_ = atm_test::MakeScratchDir("alarm");
    std::filesystem::create_directories(run_ + "/VARNEL/HLXConfig");
    g_oConfiguration.vSetRunFolder((run_ + "/VARNEL").c_str());
    g_oConfiguration.vSetConfigPaths();
    g_oGeneric.m_tSiu = tSiuStates{};
    g_iAntiSkimmingAlarm = 0;
  }
  void TearDown() override {
    // g_oGeneric, the anti-skimming flag and the platform power state outlive each test, so they
    // are put back here.
    g_iAntiSkimmingAlarm = 0;
    platform::SetAcLineOnline(true);
    g_oGeneric.m_iPowerOnUps = 0;
  }
  std::string run_;
};

// Cabinet door state 2 gives alarm 8 and MDS "AL01:3F:D1:00", posted to the host window with code
// 19. With IgnorCabinetDoorEvent set to 1, D1 becomes C1.
TEST_F(Alarm, CabinetDoorOpenGivesAlarmEightAndItsMdsDigits) {
  RecordingWindow host(HOST_LINK_WINDOW);
  g_oGeneric.m_tSiu.iCabinetDoor = 2;
  EXPECT_EQ(g_oGeneric.iSendAlarmStatus(), 0);
  EXPECT_EQ(Key("Alarm"), "8");
  EXPECT_EQ(Key("AlarmMDS"), "AL01:3F:D1:00");
  ASSERT_FALSE(RecordingWindow::Received().empty());
  EXPECT_EQ(RecordingWindow::Received().back().code, 19u);
  WritePrivateProfileStringA("CUSTOMIZE", "IgnorCabinetDoorEvent", "1", g_oConfiguration.m_szCommonConfigPath);
  g_oGeneric.iSendAlarmStatus();
  EXPECT_EQ(Key("AlarmMDS"), "AL01:3F:C1:00");
  // Safe door open, anti-skimming alarm: 2 + 1, digits 4 and 0.
  g_oGeneric.m_tSiu = tSiuStates{};
  g_oGeneric.m_tSiu.iSafeDoor = 2;
  g_iAntiSkimmingAlarm = 1;  // set by the card reader's event handling
  g_oGeneric.iSendAlarmStatus();
  EXPECT_EQ(Key("Alarm"), "3");
  EXPECT_EQ(Key("AlarmMDS"), "AL01:3F:40:00");
}

// Report bytes 8 and 9 and the text from byte 10 make up the camera record. Severity 2 posts
// TERM_SAFECAMERACHANGE with fields separated by 0x1C, and severity 3 returns 0 and posts nothing.
TEST_F(Alarm, CameraStatusBySeverity) {
  RecordingWindow host(HOST_LINK_WINDOW);
  memset(g_CameraReport, 0, sizeof g_CameraReport);
  g_CameraReport[8] = '1';
  g_CameraReport[9] = '2';
  strcpy(reinterpret_cast<char*>(g_CameraReport + 10), "LENS");
  EXPECT_EQ(g_oGeneric.iReportCameraStatus(), 1);
  const auto got = RecordingWindow::Received();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().code, static_cast<ULONG_PTR>(TERM_SAFECAMERACHANGE));
  EXPECT_EQ(std::string(got.back().data.c_str()), "0\x1C" "2\x1C" "LENS\x1C" "1");
  g_CameraReport[9] = '3';
  EXPECT_EQ(g_oGeneric.iReportCameraStatus(), 0);
  EXPECT_EQ(RecordingWindow::Received().size(), got.size()) << "severity 3 sends nothing";
  // A report text without its terminator stays inside the record.
  memset(g_CameraReport + 10, 'X', sizeof g_CameraReport - 10);
  g_CameraReport[9] = '4';
  EXPECT_EQ(g_oGeneric.iReportCameraStatus(), 1);
  EXPECT_EQ(RecordingWindow::Received().back().data.size(), 4 + (sizeof g_CameraReport - 10) + 2 + 1);
}

// Order matters: power back reports 0 until power fail has set m_iPowerOnUps. Each change posts
// exactly one message, maintenance on failure and exit maintenance on return.
TEST_F(Alarm, UpsChangesTellMaintenanceAndItsEnd) {
  RecordingWindow host(HOST_LINK_WINDOW);
  // The machine's power status as the platform reports it.
  platform::SetAcLineOnline(true);
  EXPECT_EQ(g_oGeneric.bCheckPowerFail(), 0);
  EXPECT_EQ(g_oGeneric.bCheckPowerBack(), 0) << "not on the UPS";
  platform::SetAcLineOnline(false);
  EXPECT_EQ(g_oGeneric.bCheckPowerBack(), 0);
  EXPECT_EQ(g_oGeneric.bCheckPowerFail(), 1);
  EXPECT_EQ(g_oGeneric.m_iPowerOnUps, 1);
  platform::SetAcLineOnline(true);
  EXPECT_EQ(g_oGeneric.bCheckPowerBack(), 1);
  EXPECT_EQ(g_oGeneric.m_iPowerOnUps, 0);
  const auto got = RecordingWindow::Received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].code, static_cast<ULONG_PTR>(TERM_MAINTENANCE));
  EXPECT_EQ(got[1].code, static_cast<ULONG_PTR>(TERM_EXITMAINTENANCE));
}

// Mode '3' posts the full sensor string and '2' a short one, while '4' returns 0. Mode '5' returns
// 1 without posting, so the count stays 2.
TEST_F(Alarm, AlarmSensorMessageByMode) {
  RecordingWindow host(HOST_LINK_WINDOW);
  g_oGeneric.m_tSiu.iAudibleAlarm = 2;
  // The cash positions come from the cash devices (none here).
  EXPECT_EQ(g_oGeneric.iSendAlarmSensorMsg('3'), 1);
  auto got = RecordingWindow::Received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, static_cast<ULONG_PTR>(TERM_SAFEDOORCHANGE));
  EXPECT_EQ(std::string(got[0].data.c_str()), "3010000000000");
  EXPECT_EQ(g_oGeneric.iSendAlarmSensorMsg('2'), 1);
  EXPECT_EQ(std::string(RecordingWindow::Received().back().data.c_str()), "20");
  EXPECT_EQ(g_oGeneric.iSendAlarmSensorMsg('4'), 0);
  EXPECT_EQ(g_oGeneric.iSendAlarmSensorMsg('5'), 1) << "built, not sent";
  EXPECT_EQ(RecordingWindow::Received().size(), 2u);
}

// With option 24 at 0, only TiSensorsStatus is written. At 2, with HeatSeismicSensor 0, the third
// digit drops to 0 and the identifier writer is called, which traces NOT AVAILABLE.
TEST_F(Alarm, TamperSensorStringFromTheSiuStates) {
  g_oGeneric.m_tSiu.iSafeDoor = 2;
  g_oGeneric.m_tSiu.aiSensor[3] = 2;
  g_oGeneric.m_tSiu.aiDoor[0] = 2;
  g_oConfiguration.m_aiHostOption[24] = 0;
  trace_test::Mark plain;
  g_oGeneric.vWriteTiSensors(nullptr, 1);
  char text[32] = {};
  GetPrivateProfileStringA("TiSensors", "TiSensorsStatus", "", text, sizeof text, g_oConfiguration.m_szDevicePath);
  EXPECT_STREQ(text, "0011010000000000000");
  EXPECT_FALSE(plain.Has("OGeneric::vWriteTiIdentifiers")) << "only TiSensorsStatus without option o24 2";
  WritePrivateProfileStringA("CUSTOMIZE", "HeatSeismicSensor", "0", g_oConfiguration.m_szCommonConfigPath);
  g_oConfiguration.m_aiHostOption[24] = 2;
  trace_test::Mark identifiers;
  g_oGeneric.vWriteTiSensors(nullptr, 1);
  GetPrivateProfileStringA("TiSensors", "TiSensorsStatus", "", text, sizeof text, g_oConfiguration.m_szDevicePath);
  EXPECT_STREQ(text, "0001010000000000000");
  EXPECT_TRUE(identifiers.Has("OGeneric::vWriteTiIdentifiers NOT AVAILABLE"));
  g_oGeneric.vWriteTiSensors("0000000000000000001", 0);
  GetPrivateProfileStringA("TiSensors", "TiSensorsStatus", "", text, sizeof text, g_oConfiguration.m_szDevicePath);
  EXPECT_STREQ(text, "0000000000000000001") << "a given text is written as it is";
  // Option 24 is reset here because TearDown does not restore it.
  g_oConfiguration.m_aiHostOption[24] = 0;
}

}  // namespace

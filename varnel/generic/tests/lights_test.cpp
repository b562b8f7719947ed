// Guidance lights and the lightbox by time of day and terminal mode.
#include <gtest/gtest.h>
#include <windows.h>

#include <platform/clock.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/AppGlobals.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "app/DeviceGlobals.h"
#include "base/tests/trace_reader.h"
#include "ipc/CIPCService.h"
#include "sim/devices.h"
#include "states/OInService.h"
#include "test_support.h"

namespace {

// Each test runs with a scratch run folder holding an empty HLXConfig folder, and with a fake
// clock installed through the platform layer. TearDown removes the clock and resets the
// hardware-error, lightbox and terminal-mode globals, which persist across tests in the process.
class Lights : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string run = atm_test::MakeScratchDir("lights");
    std::filesystem::create_directories(run + "/VARNEL/HLXConfig");
    g_oConfiguration.vSetRunFolder((run + "/VARNEL").c_str());
    g_oConfiguration.vSetConfigPaths();
    platform::SetClock(&clock_);
  }
  void TearDown() override {
    platform::SetClock(nullptr);
    g_oGeneric.m_iSiuHardwareError = 0;
    g_oGeneric.m_iLightBoxOn = 0;
    g_iTerminalMode = 0;
  }
  // Moves the fake clock to the given local hour and minute on one fixed day, so only the time of
  // day changes between checks.
  void At(int hour, int minute) { clock_.SetLocal(platform::LocalEpochMsOf(2026, 3, 2, hour, minute, 0)); }
  platform::FakeClock clock_;
};

TEST_F(Lights, TypesWithoutALightAndTheHardwareErrorQueueNothing) {
  // Types 5 and 12 return 0 without queueing anything. Type 1 is queued and also returns 0 until
  // the SIU hardware error is set; after that, the same call returns 1.
  EXPECT_EQ(g_oGeneric.iSetLightStatus(5, 1, nullptr), 0);
  EXPECT_EQ(g_oGeneric.iSetLightStatus(12, 1, nullptr), 0);
  EXPECT_EQ(g_oGeneric.iSetLightStatus(1, 3, nullptr), 0) << "queued";
  g_oGeneric.m_iSiuHardwareError = 1;
  EXPECT_EQ(g_oGeneric.iSetLightStatus(1, 3, nullptr), 1);
  for (int option : {0, 1, 3, 5, 9}) {
    g_oConfiguration.m_aiHostOption[25] = option;
    // Host option 25 chooses the guide-light flash state: 0 gives 4, 1 gives 3, 3 gives 2 and 5
    // gives 5. Any other value, such as 9, falls back to 4.
    const int expected = option == 0 ? 4 : option == 1 ? 3 : option == 3 ? 2 : option == 5 ? 5 : 4;
    EXPECT_EQ(g_oGeneric.iGetGuideLightFlashState(), expected) << option;
  }
  // The option array is global, so it is reset for later tests.
  g_oConfiguration.m_aiHostOption[25] = 0;
}

TEST_F(Lights, LightboxFollowsTheTimeOfDayAndTheModes) {
  int onH = 0, onM = 0, offH = 0, offM = 0;
  // No light settings are written into the run folder, so these hours (19 on, 6 off) and off mode
  // 3 are the defaults.
  g_oGeneric.vGetLightOnOffTime(&onH, &onM, &offH, &offM);
  EXPECT_EQ(onH, 19);
  EXPECT_EQ(offH, 6);
  EXPECT_EQ(g_oGeneric.m_iLightOffMode, 3);
  g_iTerminalMode = 3;
  // In terminal mode 3 the box is on after the on time and before the off time, across midnight.
  // 23:30 and 5:59 are on and noon is off. 19:00 is still off while 19:01 is on, so the on time is
  // compared strictly.
  struct {
    int hour, minute, on;
  } times[] = {{23, 30, 1}, {5, 59, 1}, {12, 0, 0}, {19, 0, 0}, {19, 1, 1}};  // the on time itself is still off
  for (const auto& t : times) {
    At(t.hour, t.minute);
    // vLightBoxControl returns 0 at every time checked; the outcome shows only in m_iLightBoxOn.
    EXPECT_EQ(g_oGeneric.vLightBoxControl(), 0);
    EXPECT_EQ(g_oGeneric.m_iLightBoxOn, t.on) << t.hour << ":" << t.minute;
  }
  // Out of service and off-line keep it off whatever the time.
  for (int mode : {2, 4}) {
    // Each pass first switches the box on at 23:30 in mode 3, so the second call has to turn it
    // off rather than find it already off.
    g_iTerminalMode = 3;
    At(23, 30);
    g_oGeneric.vLightBoxControl();
    g_iTerminalMode = mode;
    g_oGeneric.vLightBoxControl();
    EXPECT_EQ(g_oGeneric.m_iLightBoxOn, 0) << mode;
  }
  // Both times are four-digit HHMM text: "2015" becomes hour 20 and minute 15, and "0430" gives an
  // off minute of 30.
  g_oGeneric.vSetLightOnOffTime("2015", "0430");
  EXPECT_EQ(g_oGeneric.m_iLightOnHour, 20);
  EXPECT_EQ(g_oGeneric.m_iLightOnMinute, 15);
  g_oGeneric.vGetLightOnOffTime(&onH, &onM, &offH, &offM);
  EXPECT_EQ(offM, 30);
}

namespace {
// Counts every occurrence, overlapping ones included, because the search resumes one character
// after each hit.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}
// The simulated SIU unit's state words.
void SiuState(const char* family, int media, int supply) {
  sim::DeviceState state;
  state.media = media;
  state.supply = supply;
  sim::Devices::Instance().SetState(family, state);
}
}  // namespace

// Plugs local auxiliary and DVR objects into the global pointers. It also clears the SIU states
// and the UPS-read flag, so the first iGetUpsState goes to the simulated unit. All of these are
// reset at the end.
TEST_F(Lights, SiuEventsKeepTheStatesAndTellTheirChanges) {
  KIB_SIU_Auxiliary auxiliary;
  ODVRObject dvr;
  g_pSiuAuxiliary = &auxiliary;
  g_pDVR = &dvr;
  SiuState("KIB_SIU_Auxiliary", 0, 8);  // on UPS power
  g_oGeneric.m_tSiu = tSiuStates{};
  g_oGeneric.m_bUpsRead = false;
  // The Mark objects give the trace text written after they were made, so each check sees only
  // this test's lines.
  trace_test::OwnDay day;
  trace_test::Mark trace;
  EXPECT_EQ(g_oGeneric.iGetUpsState(), 8) << "first call: read from the SIU";
  // Event 840 with text "2" stores 2 as the cabinet door state, which cGetCabinetDoorState reports
  // as '1'. It also writes an Alarm value of 8 into the device ini's UNSOLICTEMSG section.
  g_oGeneric.iHandleSiuEvent(840, "2", 1);
  EXPECT_EQ(g_oGeneric.m_tSiu.iCabinetDoor, 2);
  EXPECT_EQ(g_oGeneric.cGetCabinetDoorState(), '1');
  char alarm[8] = {};
  GetPrivateProfileStringA("UNSOLICTEMSG", "Alarm", "", alarm, sizeof alarm, g_oConfiguration.m_szDevicePath);
  EXPECT_STREQ(alarm, "8");
  // Safe door 2 opens while the safe door is closed: the safe door counts as open.
  g_oGeneric.iHandleSiuEvent(811, reinterpret_cast<const void*>(intptr_t{5}), 2);
  EXPECT_EQ(g_oGeneric.m_tSiu.iSafeDoor, 2);
  EXPECT_EQ(dvr.m_iAction, 3) << "the DVR records the safe door";
  dvr.m_iAction = 0;
  g_oGeneric.iHandleSiuEvent(841, "1", 1);
  EXPECT_EQ(g_oGeneric.m_tSiu.iSafeDoor, 2) << "closed, but safe door 2 is open";
  EXPECT_EQ(dvr.m_iAction, 3);
  // Three picture points reached the camera's picture-point object.
  EXPECT_EQ(Count(trace.Since(), "OPicPoints::iSendPicPoint NOT AVAILABLE"), 3u);
  g_oGeneric.iHandleSiuEvent(860, "4", 1);
  EXPECT_EQ(g_oGeneric.iGetUpsState(), 4);
  trace_test::Mark online;
  // 881 alone is ignored. After 880 the SIU counts as failed, so iSetLightStatus returns 1. A
  // following 881 initialises the indicators again, sets the zero-state refresh flag and clears
  // the hardware error.
  g_oGeneric.iHandleSiuEvent(881, nullptr, 0);
  EXPECT_FALSE(online.Has("Indicators initialized.")) << "881 without 880 does nothing";
  g_oGeneric.iHandleSiuEvent(880, nullptr, 0);
  EXPECT_EQ(g_oGeneric.iSetLightStatus(1, 1, nullptr), 1);
  g_iZeroStateLightRefresh = 0;
  g_oGeneric.iHandleSiuEvent(881, nullptr, 0);
  EXPECT_TRUE(online.Has("Indicators initialized.")) << "the SIU is initialised again";
  EXPECT_EQ(g_iZeroStateLightRefresh, 1);
  EXPECT_EQ(g_oGeneric.m_iSiuHardwareError, 0);
  g_pSiuAuxiliary = nullptr;
  g_pDVR = nullptr;
  SiuState("KIB_SIU_Auxiliary", 0, 0);
  g_oGeneric.m_tSiu = tSiuStates{};
}

// bCheckSupervisorRequest fills the 196-byte record. The doors and sensor are read from the
// simulated unit only while m_bSiuDoorsRead is false, and media 1 reads back as state 1.
TEST_F(Lights, SupervisorRequestByDoorsPowerAndHotKey) {
  unsigned char record[196] = {};
  KIB_SIU_Door doors;
  KIB_SIU_Sensor sensors;
  g_pSiuDoor = &doors;
  g_pSiuSensor = &sensors;
  SiuState("KIB_SIU_Door", 1, 0);
  SiuState("KIB_SIU_Sensor", 1, 0);
  g_oGeneric.m_tSiu = tSiuStates{};
  g_oGeneric.m_tSiu.iUps = 4;
  g_oGeneric.m_bSiuDoorsRead = false;
  EXPECT_EQ(g_oGeneric.bCheckSupervisorRequest(record), 0) << "all closed, on mains";
  EXPECT_EQ(record[180], 0);
  EXPECT_EQ(g_oGeneric.m_tSiu.iCabinetDoor, 1);
  EXPECT_EQ(g_oGeneric.m_tSiu.iOperatorSwitch, 1);
  // The unit now reports 2, but the stored cabinet door stays 1 because the doors were already
  // read.
  SiuState("KIB_SIU_Door", 2, 0);
  g_oGeneric.bCheckSupervisorRequest(record);
  EXPECT_EQ(g_oGeneric.m_tSiu.iCabinetDoor, 1) << "the SIU is read once";
  // UPS state 8 makes the call return 1. It writes 23 into byte 180 and the UPS state as a 32-bit
  // value at byte 36.
  g_oGeneric.m_tSiu.iUps = 8;
  HANDLE savedEvent = g_oIPCATM.m_hModeRecordEvent;
  // A manual-reset event, created clear, stands for the control application's mode record. The
  // saved handle is put back at the end.
  g_oIPCATM.m_hModeRecordEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(g_oGeneric.bCheckSupervisorRequest(record), 1);
  EXPECT_EQ(record[180], 23) << "closed, on the UPS";
  int32_t ups = 0;
  memcpy(&ups, record + 36, 4);
  EXPECT_EQ(ups, 8);
  g_oGeneric.m_tSiu.iUps = 4;
  g_oGeneric.m_tSiu.iCabinetDoor = 2;
  // The control application sent its mode record (its event), with flag 0.
  SetEvent(g_oIPCATM.m_hModeRecordEvent);
  EXPECT_EQ(g_oGeneric.bCheckSupervisorRequest(record), 0) << "the control application's flag is 0";
  EXPECT_NE(WaitForSingleObject(g_oIPCATM.m_hModeRecordEvent, 0), WAIT_OBJECT_0) << "the event is taken";
  // The supervisor hot key gives 1 and sets byte 16 to 1, and the call clears the hot key.
  g_oGeneric.m_iSupervisorHotKey = 1;
  EXPECT_EQ(g_oGeneric.bCheckSupervisorRequest(record), 1);
  EXPECT_EQ(record[16], 1);
  EXPECT_EQ(g_oGeneric.m_iSupervisorHotKey, 0);
  CloseHandle(g_oIPCATM.m_hModeRecordEvent);
  g_oIPCATM.m_hModeRecordEvent = savedEvent;
  g_pSiuDoor = nullptr;
  g_pSiuSensor = nullptr;
  SiuState("KIB_SIU_Door", 0, 0);
  SiuState("KIB_SIU_Sensor", 0, 0);
  g_oGeneric.m_tSiu = tSiuStates{};
}

}  // namespace

// The periodic device status push: each present device's status record goes
// to its peer pipe as "%08d%08d" (message id, length) and the record; a
// device whose status read fails, or that is absent, is skipped.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/AppGlobals.h"
#include "app/DeviceGlobals.h"
#include "app/OPowerUp.h"
#include "app/tests/status_peer.h"
#include "aux/CRegularUpdateDeviceInfo.h"
#include "base/OConfiguration.h"
#include "process_support.h"
#include "sim/devices.h"
#include "test_support.h"

namespace {

// Each test gets a scratch CommonConfig.ini in a folder named for the fixture, a barcode reader,
// and a deposit device whose simulated status read fails with -14; TearDown puts the old
// configuration path back byte for byte.
class StatusPush : public ::testing::Test {
 protected:
  void SetUp() override {
    memcpy(savedCommon_, g_oConfiguration.m_szCommonConfigPath, sizeof savedCommon_);
    const std::string ini = atm_test::MakeScratchDir("statuspush") + "/CommonConfig.ini";
    // snprintf cuts the text to the field's size and always ends it with a zero, so a long scratch
    // path cannot run past the configuration field.
    snprintf(g_oConfiguration.m_szCommonConfigPath, sizeof g_oConfiguration.m_szCommonConfigPath, "%s", ini.c_str());
    g_pBCR = new IBCR();
    g_pDEP = new IDEP();
    // This fault is why the envelope peer in the first test gets no frame.
    sim::Devices::Instance().SetFault("IDEP", -14);
  }
  void TearDown() override {
    sim::Devices::Instance().Reset();
    delete g_pBCR;
    g_pBCR = nullptr;
    delete g_pDEP;
    g_pDEP = nullptr;
    memcpy(g_oConfiguration.m_szCommonConfigPath, savedCommon_, sizeof savedCommon_);
  }
  // Writes a key in the [CUSTOMIZE] section of the scratch INI; a later vLoadSettings or power-up
  // reads it from there.
  static void Set(const char* key, const char* value) {
    WritePrivateProfileStringA("CUSTOMIZE", key, value, g_oConfiguration.m_szCommonConfigPath);
  }
  // Sized from the configuration field itself, so the memcpy calls in SetUp and TearDown copy
  // exactly that field.
  char savedCommon_[sizeof g_oConfiguration.m_szCommonConfigPath];
};

TEST_F(StatusPush, EachPresentDeviceWhoseStatusIsReadGoesToItsPeer) {
  StatusPeer barcode("IPC_PIPE_NAME_KIB_BARCODE_FOR_VARNEL");
  StatusPeer envelope("IPC_PIPE_NAME_KIB_ENVELOPE_FOR_VARNEL");
  StatusPeer dispenser("IPC_PIPE_NAME_KIB_CARDDISPENSE_FOR_VARNEL");
  // Checked before pushing, so an empty frame list below means nothing was sent, not that a pipe
  // was never served.
  ASSERT_TRUE(barcode.started && envelope.started && dispenser.started);
  CRegularUpdateDeviceInfo updater;
  // Two calls make two cycles, so the barcode peer must end up with exactly two frames.
  updater.vPushAllStatus();
  updater.vPushAllStatus();

  ASSERT_TRUE(atm_test::WaitUntil([&] { return barcode.Frames().size() >= 2; }, 20000));
  const std::vector<std::string> frames = barcode.Frames();
  ASSERT_EQ(frames.size(), 2u) << "one record per cycle";
  for (const std::string& frame : frames) {
    // Each frame is the 16-character header plus the 1156-byte record, 1172 bytes in all.
    ASSERT_EQ(frame.size(), 16u + 1156u);
    // The header is "%08d%08d": 00001550 is message id 1550, and 00001156 is length 1156, which
    // matches the record size checked above.
    EXPECT_EQ(frame.substr(0, 16), "0000155000001156");
    // For a device the simulator reports as online, the record's first two bytes are zero.
    EXPECT_EQ(frame.substr(16, 2), std::string(2, '\0')) << "online";
  }
  EXPECT_TRUE(envelope.Frames().empty()) << "a failed status read is skipped";
  EXPECT_TRUE(dispenser.Frames().empty()) << "no dispenser object, nothing pushed";
}

TEST_F(StatusPush, SettingsAndADisabledThreadThatEndsAtOnce) {
  CRegularUpdateDeviceInfo updater;
  // With nothing written yet, the push is disabled and the period falls back to 180 seconds;
  // writing "0" for the time key sets a period of 0.
  updater.vLoadSettings();
  EXPECT_EQ(updater.bEnabled, 0);
  EXPECT_EQ(updater.iPeriodSec, 180);
  Set("RegularUpdateDeviceInfoTime", "0");
  updater.vLoadSettings();
  EXPECT_EQ(updater.iPeriodSec, 0);

  StatusPeer barcode("IPC_PIPE_NAME_KIB_BARCODE_FOR_VARNEL");
  // With the flag off, the thread must end by itself, so its exit event is signalled within 20 s
  // and the barcode peer receives nothing.
  ASSERT_EQ(updater.Start(0, 0, nullptr), 0);
  ASSERT_EQ(WaitForSingleObject(updater.GetExitEvent(), 20000), WAIT_OBJECT_0);
  EXPECT_FALSE(updater.IsRunning());
  EXPECT_TRUE(barcode.Frames().empty());
}

// Power-up starts the push when configured, once however often it runs.
TEST_F(StatusPush, PowerUpStartsThePushOnce) {
  StatusPeer barcode("IPC_PIPE_NAME_KIB_BARCODE_FOR_VARNEL");
  ASSERT_TRUE(barcode.started);
  // A flag of 1 enables the push that power-up starts.
  Set("RegularUpdateDeviceInfoFlag", "1");
  // One cycle, then a pause longer than the test.
  Set("RegularUpdateDeviceInfoTime", "100000");
  vCreateAppEvents();
  OPowerUp& powerUp = OPowerUp::GetInstance();
  // Marking the devices as already initialised makes power-up skip device set-up, so only the push
  // is under test.
  powerUp.vSetDevicesInitialised(true);
  powerUp.iDoPowerUp();
  // Exactly one frame arrives: the first cycle runs at once, and the 100000-second pause holds
  // back the second.
  ASSERT_TRUE(atm_test::WaitUntil([&] { return barcode.Frames().size() == 1; }, 20000));
  CRegularUpdateDeviceInfo& updater = CRegularUpdateDeviceInfo::GetInstance();
  EXPECT_TRUE(updater.IsRunning());
  const uint32_t thread = updater.GetThreadId();
  powerUp.iDoPowerUp();
  EXPECT_EQ(updater.GetThreadId(), thread) << "no second push thread";
  EXPECT_EQ(barcode.Frames().size(), 1u);
  vCloseAppEvents();
  // The pause is cut short when the push is stopped.
  updater.vStopPush();
  // IsRunning is already false when vStopPush returns, so the stop waits for the thread to end.
  EXPECT_FALSE(updater.IsRunning());
}

}  // namespace

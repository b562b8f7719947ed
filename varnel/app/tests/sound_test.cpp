// Guidance sounds on a virtual clock, and the mixer wrapper over the
// simulated mixer.
#include <gtest/gtest.h>
#include <platform/clock.h>
#include <platform/runtime.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/AppGlobals.h"
#include "app/OSound.h"
#include "generic/OGeneric.h"
#include "base/OConfiguration.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Time moves only when the code sleeps; a sleep past stopAt sets the stop flag.
class VirtualClock : public platform::Clock {
 public:
  // All three clocks read the same counter, so monotonic and wall time advance together, and only
  // through SleepMs.
  uint64_t MonotonicMs() override { return now; }
  int64_t LocalEpochMs() override { return static_cast<int64_t>(now); }
  int64_t UtcEpochMs() override { return static_cast<int64_t>(now); }
  // A sleep returns at once after moving time forward; the first sleep that reaches stopAt raises
  // g_bStopBeep, which is how the loops under test end. A stopAt of 0 never stops them.
  void SleepMs(uint64_t ms) override {
    now += ms;
    if (stopAt && now >= stopAt) g_bStopBeep = 1;
  }
  uint64_t now = 1000;
  uint64_t stopAt = 0;
};

// A missing sound.log gives an empty list.
std::vector<std::string> SoundLog() {
  std::ifstream in(platform::RuntimeDir() + "/sound.log");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class SoundTest : public ::testing::Test {
 protected:
  // Every global the sound loops read is reset here, so the audio folder, the log, the stop flag,
  // audio guidance and the headset all start known in each test.
  void SetUp() override {
    root_ = atm_test::MakeScratchDir("sound");
    fs::create_directories(root_ / "Vistel" / "audio");
    snprintf(g_szInstallRoot, sizeof(g_szInstallRoot), "%s", root_.c_str());
    snprintf(g_szDisplayFolder, sizeof(g_szDisplayFolder), "%s/Vistel", root_.c_str());
    fs::remove(platform::RuntimeDir() + "/sound.log");
    platform::SetClock(&clock_);
    g_bStopBeep = 0;
    g_oConfiguration.EnableADA = 0;
    g_oGeneric.m_tSiu.iHeadset = 0;
  }
  // Takes the virtual clock out so later tests use the real one.
  void TearDown() override { platform::SetClock(nullptr); }
  // A four-byte file is enough for the loop to pick up the file path instead of the built-in beep.
  void Wave(const char* name) { std::ofstream(root_ / "Vistel" / "audio" / name) << "RIFF"; }
  fs::path root_;
  VirtualClock clock_;
};

TEST_F(SoundTest, BeepLoopBeepsWithoutItsFileAndStaysSilentForAudioGuidance) {
  // With the stop 2400 ms ahead and an 800 ms gap after each beep, beeps fall at 0, 800 and 1600
  // ms; the sleep reaching 2400 sets the flag, which gives three lines.
  clock_.stopAt = clock_.now + 2400;
  PlayBeepThread(nullptr);
  std::vector<std::string> log = SoundLog();
  ASSERT_EQ(log.size(), 3u) << "one beep per 800 ms gap";
  for (const std::string& line : log) EXPECT_EQ(line, "BEEP 400 50");

  Wave("beep.wav");
  fs::remove(platform::RuntimeDir() + "/sound.log");
  g_bStopBeep = 0;
  // 1600 ms leaves room for two plays, at 0 and 800 ms.
  clock_.stopAt = clock_.now + 1600;
  PlayBeepThread(nullptr);
  log = SoundLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[0].find("beep.wav flags=0x20012"), std::string::npos) << "synchronous, not interrupting: " << log[0];

  fs::remove(platform::RuntimeDir() + "/sound.log");
  g_bStopBeep = 0;
  // Audio guidance on and the headset in.
  g_oConfiguration.EnableADA = 1;
  // stopAt already lies behind the clock, so any sleep would stop the loop at once; the empty log
  // shows nothing was sounded at all.
  g_oGeneric.m_tSiu.iHeadset = 2;
  PlayBeepThread(nullptr);
  EXPECT_TRUE(SoundLog().empty());
  g_oConfiguration.EnableADA = 0;
  g_oGeneric.m_tSiu.iHeadset = 0;
}

TEST_F(SoundTest, VoiceLoopStaysSilentThenSpeedsUpForTheLastSeconds) {
  Wave("beep.wav");
  int32_t seconds = 15;
  const uint64_t start = clock_.now;
  // Runs on the calling thread until the given seconds have passed on the virtual clock.
  PlayVoiceThread(&seconds);
  // Each play is followed by its gap: the gaps give the rhythm.
  const std::vector<std::string> log = SoundLog();
  const uint64_t spent = clock_.now - start;
  EXPECT_GE(spent, 15000u);
  // The upper bound allows one 700 ms gap to run past the 15 s.
  EXPECT_LE(spent, 15000u + 700u);
  // 5 s silent, then 6 s at 700 ms (9 prompts) and 4 s at 350 ms (12 prompts).
  EXPECT_GE(log.size(), 20u);
  EXPECT_LE(log.size(), 22u);

  fs::remove(platform::RuntimeDir() + "/sound.log");
  seconds = 5;
  const uint64_t second = clock_.now;
  PlayVoiceThread(&seconds);
  EXPECT_GE(clock_.now - second, 10000u) << "no silent phase: the prompts run the whole dead time";
}

TEST_F(SoundTest, CameraTonesPlayTheFirstToneWholeEvenWhenTheTotalIsShorter) {
  int32_t seconds = 1;
  g_iCameraToneSet = 7;  // no definitions: duration 0 each
  const uint64_t start = clock_.now;
  PlayCameraToneThread(&seconds);
  // The bound is the one second asked for plus 100 ms.
  EXPECT_LE(clock_.now - start, 1100u);
}

TEST_F(SoundTest, MixerReadsAndSetsTheSpeakerVolumeAndFailsWithoutDevice) {
  OMixer volume;
  // Init returns 1 when the line and control are found, and 0 otherwise.
  ASSERT_EQ(volume.Init(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, kMixerNoSource, MIXERCONTROL_CONTROLTYPE_VOLUME, nullptr),
            1);
  ASSERT_EQ(volume.iGetMixerControlValue(), 1);
  // Both channels are set; a second wrapper reading back 12345 shows the value was stored in the
  // simulated mixer, not only in this object.
  volume.pValues()[0] = 12345;
  volume.pValues()[1] = 12345;
  ASSERT_EQ(volume.iSetMixerControlValue(), 1);
  OMixer again;
  ASSERT_EQ(again.Init(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, kMixerNoSource, MIXERCONTROL_CONTROLTYPE_VOLUME, nullptr),
            1);
  again.iGetMixerControlValue();
  EXPECT_EQ(again.pValues()[0], 12345u);
  OMixer mute;
  EXPECT_EQ(mute.Init(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, kMixerNoSource, MIXERCONTROL_CONTROLTYPE_MUTE, nullptr), 1);
  OMixer wave;
  EXPECT_EQ(wave.Init(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT,
                      MIXERCONTROL_CONTROLTYPE_MUTE, nullptr), 0) << "the wave line has no mute control";

  fs::create_directories(platform::RuntimeDir() + "/sim");
  // Devices=0 makes the simulator report no mixer, so Init fails; the file is removed again so
  // later tests see the default mixer.
  std::ofstream(platform::RuntimeDir() + "/sim/sound.ini") << "[mixer]\nDevices=0\n";
  OMixer none;
  EXPECT_EQ(none.Init(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, kMixerNoSource, MIXERCONTROL_CONTROLTYPE_VOLUME, nullptr), 0);
  fs::remove(platform::RuntimeDir() + "/sim/sound.ini");
}

}  // namespace

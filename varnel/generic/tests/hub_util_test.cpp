// The hub's small services: track-data match, hexadecimal length, grouped
// fields, receipt logo and font settings, volume, mute and the restart.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "CIHoldwell.h"
#include "app/OSound.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "platform/runtime.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Sets up the shared-memory server and the buffer manager on the first call only; the static flag
// makes any later call return at once, so the server is never created twice in one process.
void Store() {
  static bool done = false;
  if (done) return;
  g_oHoldwell.CreateServer(16 * 1024 * 1024, "ZEP_WOSA_SHARE_MEMORY_NAME");
  OBufferMgr::GetInstance().vInitBuffers();
  done = true;
}

TEST(HubUtil, TrackDataMatchByTrackAndReferencePoint) {
  Store();
  OBufferMgr& b = OBufferMgr::GetInstance();
  // Buffer 89 holds a track whose fields are split by '=', buffer 90 is left empty, and buffer 88
  // holds a track split by '^'; the cases below read these by code.
  b.vSetBufferStr(89, ";4512345678=2512101?");
  b.vSetBufferStr(90, "");
  b.vSetBufferStr(88, "%B4512^SMITH/J^2512?");
  // Each case gives a code, an offset from the code's reference point, a pattern in which '?'
  // matches any character, and the expected 1 or 0. On buffer 89, code 0x01 with offset 2 starts
  // two characters after the '=' (index 14) and finds "12". Code 0x02 counts backwards from the
  // closing '?', so offset 1 lands on the '0'. At offset 18, "?2" fails because its '2' meets the
  // final '?', while "1?" matches that '?' literally.
  struct {
    int code;
    int offset;
    const char* pattern;
    int expected;
  } cases[] = {
      {0x00, 1, "4512", 1},   {0x00, 1, "45?2", 1},  {0x00, 1, "4513", 0},
      {0x01, 0, "2512", 1},   {0x01, 2, "12", 1},    {0x02, 0, "1", 1},  // before '?', backwards
      {0x02, 1, "0", 1},      {0x03, 0, "2512", 1},  {0x11, 0, "?", 0},  // track 3 has no '='
      {0x23, 0, "2512?", 1},  {0x21, 0, "SMITH", 1}, {0x04, 0, "4", 0},  // unknown reference
      {0x00, 18, "?2", 0},    {0x00, 18, "1?", 1},   {0x00, 0, "????", 1},
  };
  // The streamed message names the failing case; the pattern's length is taken with strlen, so no
  // terminator is counted.
  for (const auto& c : cases)
    EXPECT_EQ(g_oGeneric.iBuildTrackData(c.code, c.offset, c.pattern, static_cast<int>(strlen(c.pattern))),
              c.expected)
        << std::hex << c.code << " " << c.offset << " " << c.pattern;
}

TEST(HubUtil, HexLengthAndGroupedFields) {
  char hex[3] = {};
  // 171 is 0xAB, so the two digits "AB" come back with 1; 256 and -1 lie outside one byte and give
  // 0.
  EXPECT_EQ(OGeneric::vLengthToHexChars(171, hex), 1);
  EXPECT_STREQ(hex, "AB");
  EXPECT_EQ(OGeneric::vLengthToHexChars(256, hex), 0);
  EXPECT_EQ(OGeneric::vLengthToHexChars(-1, hex), 0);
  // The three 4-character fields come back ordered with 01BB first, and the two 02 fields keep
  // their order.
  char fields[] = "02AA01BB02CC";
  EXPECT_EQ(OGeneric::iSplitFixedFields(fields, 4), 3);
  EXPECT_STREQ(fields, "01BB02AA02CC");
  char odd[] = "0123456789";
  // A length of 10 is not a multiple of 4: the count of whole fields, 2, is returned and the text
  // is not reordered.
  EXPECT_EQ(OGeneric::iSplitFixedFields(odd, 4), 2);
  EXPECT_STREQ(odd, "0123456789") << "left unchanged";
  char empty[] = "";
  // An empty string and a null pointer both count as zero fields.
  EXPECT_EQ(OGeneric::iSplitFixedFields(empty, 4), 0);
  EXPECT_EQ(OGeneric::iSplitFixedFields(nullptr, 4), 0);
}

TEST(HubUtil, LogoAndFontSettings) {
  const fs::path root = atm_test::MakeScratchDir("hubutil");
  fs::create_directories(root / "VARNEL");
  fs::create_directories(root / "Vistel");
  // A value with a '|' suffix and a plain value, so that both flag results can be checked.
  std::ofstream(root / "Vistel" / "resources.ini") << "[resources]\nbank=bank.bmp|x\nplain=plain.bmp\n";
  std::ofstream(root / "VARNEL" / "FontCfg.ini") << "[RecptFontCfg-B]\nHeight=24\nCodePage=936\nIsUtf8=1\n";
  g_oConfiguration.vSetRunFolder((root / "VARNEL").string().c_str());
  const std::string base = g_oConfiguration.strInstallRoot();
  char path[260];
  int flag = -1;
  // The suffixed entry sets the flag to 1 and loses its suffix; the plain one gives 0. Both become
  // paths under the install root's Vistel\logo folder.
  g_oGeneric.iGetLogoFile("bank", path, &flag);
  EXPECT_EQ(std::string(path), base + "\\Vistel\\logo\\bank.bmp");
  EXPECT_EQ(flag, 1);
  g_oGeneric.iGetLogoFile("plain", path, &flag);
  EXPECT_EQ(std::string(path), base + "\\Vistel\\logo\\plain.bmp");
  EXPECT_EQ(flag, 0);
  // A name with no entry in the list comes back unchanged.
  g_oGeneric.iGetLogoFile("none.bmp", path, &flag);
  EXPECT_STREQ(path, "none.bmp");
  int h = -1, w = -1, wt = -1, d = -1, ws = -1, cs = -1, cp = -1, u = -1;
  // Font 'B' reads section RecptFontCfg-B. Width is not in that section, so w becomes 0 rather
  // than keeping the -1 it started with.
  g_oGeneric.iGetReceiptFont('B', &h, &w, &wt, &d, &ws, &cs, &cp, &u);
  EXPECT_EQ(h, 24);
  EXPECT_EQ(cp, 936);
  EXPECT_EQ(u, 1);
  EXPECT_EQ(w, 0);
}

// Opens the speakers' destination line for the given control type and returns the control's first
// value. When asked, it also passes out the control's upper bound through maximum.
DWORD MixerValue(DWORD controlType, DWORD* maximum) {
  OMixer m;
  EXPECT_EQ(m.Init(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, kMixerNoSource, controlType, nullptr), 1);
  m.InitMXDetails();
  m.iGetMixerControlValue();
  if (maximum) *maximum = m.Control().Bounds.dwMaximum;
  return m.pValues()[0];
}

TEST(HubUtil, VolumeOfTheActiveChannelAndMute) {
  DWORD max = 0;
  // 150 is over 100 and leaves the mixer at its maximum. The call that follows, with 50, gives
  // half of that maximum, so the value is a percentage of the bound.
  EXPECT_EQ(g_oGeneric.iSetVolume(0, 150), 0);
  EXPECT_EQ(MixerValue(MIXERCONTROL_CONTROLTYPE_VOLUME, &max), max);
  EXPECT_EQ(g_oGeneric.iSetVolume(0, 50), 0);
  EXPECT_EQ(MixerValue(MIXERCONTROL_CONTROLTYPE_VOLUME, nullptr), max / 2);
  EXPECT_EQ(g_oGeneric.iSetVolume(1, 10), 0) << "channel 1 only stores its value";
  EXPECT_EQ(g_oGeneric.m_aiVolume[1], 10);
  EXPECT_EQ(MixerValue(MIXERCONTROL_CONTROLTYPE_VOLUME, nullptr), max / 2);
  // Channel 2 is refused with 1.
  EXPECT_EQ(g_oGeneric.iSetVolume(2, 10), 1);
  // Mute on and mute off are both read back through the mixer's mute control.
  EXPECT_EQ(g_oGeneric.iSetMute(1, nullptr), 0);
  EXPECT_EQ(MixerValue(MIXERCONTROL_CONTROLTYPE_MUTE, nullptr), 1u);
  EXPECT_EQ(g_oGeneric.iSetMute(1, nullptr), 0) << "already muted";
  EXPECT_EQ(g_oGeneric.iSetMute(0, nullptr), 0);
  EXPECT_EQ(MixerValue(MIXERCONTROL_CONTROLTYPE_MUTE, nullptr), 0u);
}

// Starts at a value unlike both flag pairs checked below, so a handler that never ran fails the
// test.
UINT g_uRestartFlags = 0xFFFF;

TEST(HubUtil, RestartIsAForcedReboot) {
  // The handler records the exit flags in place of shutting down. It is removed at the end so that
  // later tests do not inherit it.
  platform::SetShutdownHandler([](UINT flags) { g_uRestartFlags = flags; });
  g_oGeneric.vRestartSystem(0);
  EXPECT_EQ(g_uRestartFlags, EWX_REBOOT | EWX_FORCE);
  // Argument 1 logs off instead of rebooting, and the exit is still forced.
  g_oGeneric.vRestartSystem(1);
  EXPECT_EQ(g_uRestartFlags, EWX_LOGOFF | EWX_FORCE);
  platform::SetShutdownHandler(nullptr);
}

}  // namespace

// Presenter commands reaching the display program's windows, screens shown
// by number and name with their command sequence and waits, and the recovery
// of a display window that does not answer.
#include <gtest/gtest.h>
#include <platform/clock.h>
#include <windows.h>

#include <atomic>
#include <thread>

#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "generic/tests/recording_window.h"
#include "screen/tests/display_tree.h"

namespace {

using screen_test::Command;
using screen_test::DisplayTree;
namespace fs = std::filesystem;

constexpr int kBufCurrentScreenNumber = 8890;
constexpr int kBufWaitHtmlFlag = 8888;

// Configuration switches a test turns on, put back when it ends.
struct Settings {
  Settings() { vDefaults(); }
  ~Settings() {
    vDefaults();
    OBufferMgr::GetInstance().vSetBufferStr(kBufWaitHtmlFlag, "0");
  }
  static void vDefaults() {
    g_oConfiguration.EnableADA = 0;
    g_oConfiguration.DisplayinADA = 0;
    g_oConfiguration.ISSendScreenNoTimeOut = 0;
    g_oConfiguration.RearSettlement = 0;
    g_oGeneric.m_iLanguageBase = 0;
  }
};

TEST(ScreenChannel, ScreenByNameIsAnnouncedThenSentToTheFrontWithItsResolvedName) {
  Settings settings;
  DisplayTree tree;
  tree.Start();
  OScreen& screen = OScreen::GetInstance();
  screen.vCreateLoadEvent();
  EXPECT_EQ(screen.m_bHtmlMode, 1) << "the display program created the load event first";

  g_oGeneric.vSetLanguageBase(100);
  EXPECT_EQ(screen.iShowScreen(10, -1, 0), 0);
  ASSERT_EQ(DisplayTree::Codes(), (std::vector<int>{10, 11}));
  const Command name = DisplayTree::Received()[1];
  EXPECT_EQ(name.at(8), 0) << "audio privacy off";
  EXPECT_EQ(name.text(12), "110");
  EXPECT_STREQ(OBufferMgr::GetInstance().pszGetBuffer(kBufCurrentScreenNumber), "110");

  // Audio guidance enabled: the screen value goes ahead of the name with the offset;
  // the caller's flag marks unit 300 of the name.
  DisplayTree::Forget();
  g_oConfiguration.EnableADA = 1;
  screen.vSetAudioPrivacy(1);
  EXPECT_EQ(screen.iShowScreenName("123", -1, 1), 0);
  const std::vector<Command> got = DisplayTree::Received();
  ASSERT_EQ(DisplayTree::Codes(), (std::vector<int>{10, 67, 11}));
  EXPECT_EQ(got[1].at(8), 0);
  EXPECT_EQ(got[1].at(12), 100);
  EXPECT_EQ(got[2].at(8), 1);
  EXPECT_EQ(got[2].text(12), "123");
  EXPECT_EQ(got[2].units(12 + 2 * 300), u"1");

  // The customer asked for the screens: 999.
  DisplayTree::Forget();
  g_oConfiguration.DisplayinADA = 1;
  screen.iShowScreenName("124", -1, 0);
  ASSERT_EQ(DisplayTree::Codes(), (std::vector<int>{10, 67, 11}));
  EXPECT_EQ(DisplayTree::Received()[1].at(8), 999);
  screen.vSetAudioPrivacy(0);
}

TEST(ScreenChannel, ScreenNumbersResolveWithTheLanguageOffsetExceptIndependentOnes) {
  Settings settings;
  DisplayTree tree;
  OScreen& screen = OScreen::GetInstance();
  tree.Write("Vistel/voice/voice.ini", "[Speech]\nsourceID= 500 ,\t700\r\n");
  screen.vReadLanguageIndependentScreens(g_szVoiceIni);
  g_oGeneric.m_iLanguageBase = 100;
  const int b05 = 1000000 + 'B' * 16384 + '0' * 128 + '5';
  struct Case {
    int number;
    bool ddc;
    int resolved;
  } cases[] = {
      {10, false, 110},          {999, false, 999},     {3200, false, 3200},       {88888, false, 88888},
      {500, false, 500},         {700, false, 700},     {b05, false, 1205},        {b05, true, b05 + 100},
      {1000000 + 'A' * 16384 + '0' * 128 + '0', false, 1100},
      {1000000 + 'Z' * 16384 + '9' * 128 + '9', false, 3699},
      {1000000 + 'a' * 16384 + '0' * 128 + '0', false, 1000000 + 'a' * 16384 + '0' * 128 + '0' + 100},
  };
  for (const Case& c : cases) {
    g_oConfiguration.m_iProtocol = c.ddc ? 1 : 0;
    char text[16] = {};
    EXPECT_EQ(screen.iResolveScreenNumber(c.number, text), c.resolved) << c.number;
    char expected[16];
    snprintf(expected, sizeof(expected), "%03d", c.resolved);
    EXPECT_STREQ(text, expected);
  }
  g_oConfiguration.m_iProtocol = 0;
  screen.m_vecLanguageIndependent.clear();
}

TEST(ScreenChannel, ScreenWaitsFollowTheCallerAndTheWaitFlag) {
  Settings settings;
  DisplayTree tree;
  tree.Start();
  OScreen& screen = OScreen::GetInstance();
  screen.vCreateLoadEvent();
  // The stand-in sets the page-process event after the screen: wait 0 (no limit)
  // and a bounded wait both end signalled.
  EXPECT_EQ(screen.iShowScreenName("100", 0, 0), 0);
  EXPECT_EQ(screen.iShowScreenName("100", 5000, 0), 0);
  OBufferMgr::GetInstance().vSetBufferStr(kBufWaitHtmlFlag, "1");
  EXPECT_EQ(screen.iShowScreenName("100", -1, 0), 0);
  EXPECT_EQ(screen.iShowScreenNumber(3210, 1, 4), 0);
  const Command number = DisplayTree::Received().back();
  EXPECT_EQ(number.code(), 0);
  EXPECT_EQ(number.at(8), 1);
  EXPECT_EQ(number.at(12), 3210);
}

TEST(ScreenChannel, ScreenWaitTimesOutOnTheFakeClockWhenThePageNeverFinishes) {
  Settings settings;
  DisplayTree tree;
  OScreen& screen = OScreen::GetInstance();
  // No display program: nothing is delivered and the bounded wait runs out.
  platform::FakeClock clock;
  platform::SetClock(&clock);
  std::atomic<int> result{-1};
  std::thread caller([&] { result = screen.iShowScreenName("100", 3000, 0); });
  for (int i = 0; i < 2000 && result.load() < 0; ++i) {
    clock.Advance(100);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  caller.join();
  platform::SetClock(nullptr);
  EXPECT_EQ(result.load(), static_cast<int>(WAIT_TIMEOUT));
}

TEST(ScreenChannel, RearDisplayIsStartedWithRearAndTakesTheDefaultTarget) {
  Settings settings;
  DisplayTree tree;
  tree.Start();
  OScreen& screen = OScreen::GetInstance();
  EXPECT_NE(screen.iSwitchRearDisplay(1), 0);
  ASSERT_TRUE(DisplayTree::WaitReady(true)) << "..\\Vistel\\Vistel.exe REAR was started";
  EXPECT_EQ(screen.m_nDefaultTarget, 2);
  screen.vSetLanguage(3);
  screen.iShowScreenName("123", -1, 0);
  EXPECT_EQ(DisplayTree::Codes(true), (std::vector<int>{7}));
  EXPECT_EQ(DisplayTree::Received(true)[0].at(8), 3);
  EXPECT_EQ(DisplayTree::Codes(false), (std::vector<int>{10, 11}));

  // A second start finds the window and starts nothing.
  EXPECT_EQ(screen.iSwitchRearDisplay(1), reinterpret_cast<intptr_t>(FindWindowA(nullptr, "Vistel - Rear")));
  screen.iSwitchRearDisplay(0);
  EXPECT_EQ(screen.m_nDefaultTarget, 1);
  for (int i = 0; i < 500 && FindWindowA(nullptr, "Vistel - Rear"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(FindWindowA(nullptr, "Vistel - Rear"), nullptr) << "closed by WM_CLOSE";
  screen.vSetLanguage(4);
  EXPECT_EQ(DisplayTree::Received(false).back().code(), 7);
}

TEST(ScreenChannel, DisplayModeIsSentAgainToARestartedDisplayProgram) {
  Settings settings;
  DisplayTree tree;
  OScreen& screen = OScreen::GetInstance();
  HANDLE first = tree.Start();
  screen.vSetLanguage(1);
  EXPECT_EQ(DisplayTree::Codes(), (std::vector<int>{7})) << "no mode sent yet: nothing goes first";
  screen.vSetDisplayMode(1, 0);
  screen.vSetDisplayMode(1, 1);
  EXPECT_EQ(DisplayTree::Codes(), (std::vector<int>{7, 2})) << "the same mode again sends nothing";

  TerminateProcess(first, 0);
  WaitForSingleObject(first, 5000);
  DisplayTree::Forget();
  tree.Start();
  screen.vSetLanguage(2);
  const std::vector<Command> got = DisplayTree::Received();
  ASSERT_EQ(DisplayTree::Codes(), (std::vector<int>{2, 7}));
  EXPECT_EQ(got[0].at(8), 1);
  EXPECT_EQ(got[1].at(8), 2);

  // Mode 1 with clear: the mode, then the clear text FF.
  DisplayTree::Forget();
  screen.vSetDisplayMode(0, 0);
  screen.vSetDisplayMode(1, 1);
  ASSERT_EQ(DisplayTree::Codes(), (std::vector<int>{2, 2, 1}));
  EXPECT_EQ(DisplayTree::Received()[2].units(8), u"\x0c");
}

TEST(ScreenChannel, HungDisplayIsEndedByItsProcessIdAndTheCommandRetriedOnItsSuccessor) {
  Settings settings;
  DisplayTree tree;
  OScreen& screen = OScreen::GetInstance();
  HANDLE hung = tree.Start();
  screen.vSetDisplayMode(3, 0);
  std::ofstream(DisplayTree::Folder() / "hang") << "";

  platform::FakeClock clock;
  platform::SetClock(&clock);
  std::atomic<int> result{-1};
  std::thread caller([&] {
    tScreenCommand record;
    record.vReset(SCREEN_LANGUAGE, 0);
    record.vSetInt(8, 5);
    result = screen.iSendToDisplay(record, 0);
  });
  // Two 15-second attempts with their pauses, then the process is ended.
  uint64_t advanced = 0;
  auto ended = [&] { return WaitForSingleObject(hung, 0) != WAIT_TIMEOUT; };
  while (!ended() && advanced < 60000) {
    clock.Advance(100);
    advanced += 100;
    // Past the two attempts and their pauses the sender gets time to end it.
    for (int i = 0; i < (advanced >= 32000 ? 2000 : 1) && !ended(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GE(advanced, 30000u);
  EXPECT_LT(advanced, 40000u) << "ended before its ten-second wait ran out";
  DWORD code = 0;
  GetExitCodeProcess(hung, &code);
  EXPECT_EQ(code, 0xFFFFFFFFu) << "ended by TerminateProcess";
  EXPECT_EQ(result.load(), -1) << "still waiting for a restart";

  // Restarted from outside while the sender waits its ten seconds.
  fs::remove(DisplayTree::Folder() / "hang");
  DisplayTree::Forget();
  tree.Start();
  // Slow enough for the successor to answer inside the sender's waits on a
  // loaded machine, for up to a minute.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (result.load() < 0 && std::chrono::steady_clock::now() < deadline) {
    clock.Advance(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Past it the sender's own bounds end the call; the result tells.
  while (result.load() < 0) {
    clock.Advance(1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  caller.join();
  platform::SetClock(nullptr);
  EXPECT_EQ(result.load(), 1);
  const std::vector<Command> got = DisplayTree::Received();
  ASSERT_EQ(DisplayTree::Codes(), (std::vector<int>{2, 7})) << "the mode first, then the retried command";
  EXPECT_EQ(got[0].at(8), 3);
  EXPECT_EQ(got[1].at(8), 5);
}

TEST(ScreenChannel, SendsReachOnlyTheDisplayProgramAndFailWithoutIt) {
  Settings settings;
  DisplayTree tree;
  OScreen& screen = OScreen::GetInstance();
  tScreenCommand record;
  record.vReset(SCREEN_TRACK1, 0);
  record.vSetText(8, "B4000000000000002^HOLDER/CARD^2512");
  // No window at all: reported as not delivered, at once, also with the no-time-out switch.
  EXPECT_EQ(screen.iSendToDisplay(record, 0), 0);
  g_oConfiguration.ISSendScreenNoTimeOut = 1;
  EXPECT_EQ(screen.iSendToDisplay(record, 0), 0);
  g_oConfiguration.ISSendScreenNoTimeOut = 0;

  // A window with the display's title that another program holds gets nothing.
  {
    RecordingWindow impostor("Vistel - Front");
    EXPECT_EQ(screen.iSendToDisplay(record, 1), 0);
    EXPECT_TRUE(RecordingWindow::Received().empty());
  }
  // The display program this terminal started takes it; other targets find no window.
  tree.Start();
  EXPECT_EQ(screen.iSendToDisplay(record, 1), 1);
  EXPECT_EQ(screen.iSendCopyData(record, 3, nullptr), 0);
  g_oConfiguration.ISSendScreenNoTimeOut = 1;
  EXPECT_EQ(screen.iSendToDisplay(record, 1), 1);
  ASSERT_EQ(DisplayTree::Codes(), (std::vector<int>{3, 3}));
  EXPECT_EQ(DisplayTree::Received()[0].text(8), "B4000000000000002^HOLDER/CARD^2512");
}

TEST(ScreenChannel, ByteTextsBecomeUtf16ThroughTheCodePageWithinTheirRoom) {
  char16_t units[8];
  OScreen::vWidenText(units, "A\xC4\xE3", 7);
  EXPECT_EQ(std::u16string(units), u"A\u4F60") << "a two-byte character of the code page";
  OScreen::vWidenText(units, "\xE9", 7);
  EXPECT_NE(units[0], 0xFFE9) << "never the sign-extended byte";
  OScreen::vWidenText(units, "ABCDEFGHIJ", 7);
  EXPECT_EQ(std::u16string(units), u"ABCDEFG") << "cut to the room, zero-terminated";
  OScreen::vWidenText(units, nullptr, 7);
  EXPECT_EQ(units[0], 0);

  // The room of a record: 4096 units at offset 8, 4092 at offset 16.
  tScreenCommand record;
  record.vReset(SCREEN_ADA_SPEECH, 0);
  const std::string longText(5000, 'x');
  record.vSetText(16, longText.c_str());
  const char16_t* text = record.pUnits(16);
  EXPECT_EQ(std::u16string(text).size(), 4092u);
  record.vSetText(8, longText.c_str());
  EXPECT_EQ(std::u16string(record.pUnits(8)).size(), 4096u);
}

}  // namespace

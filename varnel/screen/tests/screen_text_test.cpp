// Texts, cursor moves, display mode, language and control commands; the
// screen record, the buffer flags and the outside "server_screen" window;
// the audio-guidance commands and the direct audio text.
#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "base/OBufferMgr.h"
#include "generic/IAppPipeClient.h"
#include "generic/tests/recording_window.h"
#include "screen/CADATextSpeech.h"
#include "screen/tests/display_tree.h"

namespace {

using screen_test::Command;
using screen_test::DisplayTree;

// OScreen and the configuration are shared singletons, so audio switches and privacy are reset on
// entry and exit. Otherwise one test's audio state would change what later tests see sent.
struct Settings {
  Settings() { vDefaults(); }
  ~Settings() { vDefaults(); }
  static void vDefaults() {
    g_oConfiguration.EnableADA = 0;
    g_oConfiguration.DisplayinADA = 0;
    g_oGeneric.m_iAdaScreenRequested = 0;
    g_oGeneric.m_tSiu.iHeadset = 0;
    OScreen::GetInstance().vSetAudioPrivacy(0);
  }
};

// Pixel values map through a table, not a formula. Anything outside it, negative or 1200, falls
// back to '@'. At 800 the column already falls back while the row still maps to ':'.
TEST(ScreenText, CursorCharactersFollowTheCoordinateTable) {
  struct Case {
    int pixels;
    char column;
    char row;
  } cases[] = {{0, '@', '@'}, {19, '@', '@'}, {20, 'A', '@'},  {450, '6', 'O'},   {700, 'T', '7'},
               {780, 'X', ':'}, {800, '@', ':'}, {1200, '@', '@'}, {-20, '@', '@'}};
  for (const Case& c : cases) {
    EXPECT_EQ(OScreen::cColumnChar(c.pixels), c.column) << c.pixels;
    EXPECT_EQ(OScreen::cRowChar(c.pixels), c.row) << c.pixels;
  }
}

// Each call below sends exactly one record, and the expected code list follows the call order one
// to one.
TEST(ScreenText, TextCommandsCarryTheirControlSequences) {
  Settings settings;
  DisplayTree tree;
  tree.Start();
  OScreen& screen = OScreen::GetInstance();
  screen.vSetLanguage(0);
  screen.vSendScreenControl11();
  screen.vSetCursorPos(700, 450);
  screen.iShowTextAt(0, 0, "AMOUNT");
  screen.vSendPictureSequence(7);
  screen.iShowEnhancedText("HELLO");
  screen.vSendDynamicText("123");
  screen.vSendScreenControlText(2, "AB");
  screen.vClearScreenControlText();
  screen.vLockDisplay();
  screen.vUnlockDisplay();
  screen.vSendScreenControl();
  screen.vSendScreenControl8();
  screen.vSendCommand65();
  screen.vSendTrack1Data("B4000^NAME^25");
  screen.vClearScreen();

  const std::vector<Command> got = DisplayTree::Received();
  // vSendTrack1Data is the lone code 3. The final clear is a code 1 text holding only FF.
  ASSERT_EQ(DisplayTree::Codes(), (std::vector<int>{7, 63, 1, 1, 1, 1, 1, 1, 63, 63, 63, 63, 63, 63, 65, 3, 1}));
  EXPECT_EQ(got[0].at(8), 0);
  EXPECT_EQ(got[1].at(8), 11);
  // The cursor sequence puts the row character first: O for 450, then T for 700.
  EXPECT_EQ(got[2].text(8), "\x0fOT") << "row of 450, column of 700";
  // iShowTextAt sends its own cursor sequence before the text, so one call yields two records.
  EXPECT_EQ(got[3].text(8), "\x0f@@");
  EXPECT_EQ(got[4].text(8), "AMOUNT");
  // The picture number is padded to three digits: 7 becomes 007.
  EXPECT_EQ(got[5].text(8), "\x1bPTEA007\x1b\\");
  // Enhanced text first clears and homes the cursor, then wraps the text in ESC P E … ESC \.
  EXPECT_EQ(got[6].text(8), "\x0c\x0f@@\x1bPEHELLO\x1b\\");
  EXPECT_EQ(got[7].text(8), "\x1bPA123\x1b\\");
  EXPECT_EQ(got[8].at(8), 1);
  EXPECT_EQ(got[8].at(12), 2);
  EXPECT_EQ(got[8].text(16), "AB");
  // Clearing the control text sends zero and an empty text with the same code 63.
  EXPECT_EQ(got[9].at(12), 0);
  EXPECT_EQ(got[9].text(16), "");
  EXPECT_EQ(got[10].at(8), 4);
  EXPECT_EQ(got[11].at(8), 3);
  EXPECT_EQ(got[12].at(8), 2);
  EXPECT_EQ(got[13].at(8), 8);
  EXPECT_EQ(got[15].text(8), "B4000^NAME^25");
  EXPECT_EQ(got[16].text(8), "\x0c");
  EXPECT_STREQ(OBufferMgr::GetInstance().pszGetBuffer(8899), "0");
}

TEST(ScreenText, EnhancedTextIsBoundedToItsRecord) {
  Settings settings;
  DisplayTree tree;
  tree.Start();
  OScreen::GetInstance().iShowEnhancedText(std::string(500, 'x').c_str());
  const std::string text = DisplayTree::Received().at(0).text(8);
  EXPECT_EQ(text.size(), 127u) << "128 bytes with the terminator";
  EXPECT_EQ(text.substr(text.size() - 2), "\x1b\\") << "the sequence stays closed";
}

// With audio guidance and privacy both on, each text call reports 0, sends nothing and leaves the
// last-screen record as it was.
TEST(ScreenText, AudioPrivacyHoldsBackTextsUntilTheCustomerAsksForScreens) {
  Settings settings;
  DisplayTree tree;
  tree.Start();
  OScreen& screen = OScreen::GetInstance();
  g_oConfiguration.EnableADA = 1;
  screen.vSetAudioPrivacy(1);
  strcpy(screen.m_tLastScreen.acText, "kept");
  EXPECT_EQ(screen.iShowTextAt(10, 10, "HIDDEN"), 0);
  EXPECT_EQ(screen.iShowPlainText("HIDDEN"), 0);
  int value = 5;
  EXPECT_EQ(screen.iShowDynamicText("HIDDEN", &value, 66, 0, 0), 0);
  EXPECT_EQ(screen.iShowScriptText("HIDDEN"), 0);
  EXPECT_TRUE(DisplayTree::Received().empty()) << "neither the cursor nor the text";
  EXPECT_STREQ(screen.m_tLastScreen.acText, "kept") << "no record exchange";

  // A dynamic text with audio privacy but screens requested: the hint first.
  g_oGeneric.m_iAdaScreenRequested = 1;
  // Once screens are requested, a dynamic text sends hint 66 carrying 1 before the text. The
  // record stores BufferB for index 66 and both extra values.
  EXPECT_EQ(screen.iShowDynamicText("SHOWN", &value, 66, 7, 9), 0);
  EXPECT_EQ(DisplayTree::Codes(), (std::vector<int>{66, 1}));
  EXPECT_EQ(DisplayTree::Received()[0].at(8), 1);
  EXPECT_EQ(DisplayTree::Received()[1].text(8), "\x1bPASHOWN\x1b\\");
  EXPECT_STREQ(screen.m_tLastScreen.acBufferName, "BufferB");
  EXPECT_EQ(screen.m_tLastScreen.iValue, 5);
  EXPECT_EQ(screen.m_tLastScreen.iValue2, 7);
  EXPECT_EQ(screen.m_tLastScreen.iValue3, 9);
  // The pipe client is unset here, so no record exchange changes the value and 5 comes back
  // through the pointer.
  EXPECT_EQ(value, 5) << "the unchanged record gives the value back";
}

TEST(ScreenText, LongTextsAreKeptCutInTheScreenRecord) {
  Settings settings;
  DisplayTree tree;
  OScreen& screen = OScreen::GetInstance();
  const std::string text(5000, 'y');
  screen.iShowPlainText(text.c_str());
  // A 5000-character text keeps 4095 characters, and strnlen stopping below the array size shows a
  // terminator is in place.
  EXPECT_EQ(strnlen(screen.m_tLastScreen.acText, sizeof(screen.m_tLastScreen.acText)), 4095u);
}

// The exit-process flag is taken once. A clear "0" answers false and leaves the output untouched.
// A non-zero value is written out and the buffer is reset to "0".
TEST(ScreenText, BufferFlagsAreTakenOnce) {
  DisplayTree tree;
  OBufferMgr& buffers = OBufferMgr::GetInstance();
  OScreen& screen = OScreen::GetInstance();
  int out = -7;
  buffers.vSetBufferStr(8891, "0");
  EXPECT_FALSE(screen.bGetExitProcessFunctionFlag(&out));
  EXPECT_EQ(out, -7) << "left untouched when clear";
  buffers.vSetBufferStr(8891, "3");
  EXPECT_TRUE(screen.bGetExitProcessFunctionFlag(&out));
  EXPECT_EQ(out, 3);
  EXPECT_STREQ(buffers.pszGetBuffer(8891), "0");
  // After the flag was taken the buffer is "0" again, so a null pointer here gets false with
  // nothing written.
  EXPECT_FALSE(screen.bGetExitProcessFunctionFlag(nullptr));

  buffers.vSetBufferStr(8941, "0");
  // Unlike the exit-process flag, this one writes 0 to the output even when clear.
  EXPECT_FALSE(screen.bTakeExitZeroStateFlag(&out));
  EXPECT_EQ(out, 0) << "stored also when clear";
  buffers.vSetBufferStr(8941, "2");
  EXPECT_TRUE(screen.bTakeExitZeroStateFlag(&out));
  EXPECT_EQ(out, 2);
  EXPECT_STREQ(buffers.pszGetBuffer(8941), "0");
}

// Without a server_screen window the send answers 1. With one, each notice is a 5144-byte block
// whose four-int header carries 16 and the value the reset left.
TEST(ScreenText, ServerScreenGetsEntryNoticesAndTheRecordCode) {
  DisplayTree tree;
  OScreen& screen = OScreen::GetInstance();
  EXPECT_EQ(screen.iSendServerScreenRecord(), 1) << "no window: traced and ignored";
  RecordingWindow server("server_screen");
  EXPECT_EQ(screen.iResetServerScreenRecord(7), 4);
  screen.iNotifyServerScreen('Y');
  screen.iNotifyServerScreen(0x14E);
  const std::vector<RecordingWindow::Got> got = RecordingWindow::Received();
  ASSERT_EQ(got.size(), 2u);
  for (const auto& g : got) {
    ASSERT_EQ(g.data.size(), 5144u);
    int32_t header[4];
    memcpy(header, g.data.data(), sizeof(header));
    EXPECT_EQ(header[0], 16);
    EXPECT_EQ(header[1], 7) << "the value the reset left";
    EXPECT_EQ(g.code, 0u);
  }
  EXPECT_EQ(got[0].data[16], 'Y');
  // Worked number: 0x14E keeps only its low byte 0x4E, which is 'N', followed by a zero byte.
  EXPECT_EQ(got[1].data[16], 'N') << "the low byte";
  EXPECT_EQ(got[1].data[17], 0);
}

// Without EnableADA no speech command is sent. With it, each becomes code 9. A number argument
// travels as text (123 becomes "123"), and a string carries its length (5 for HELLO).
TEST(ScreenText, SpeechCommandsGoToTheFrontOnlyWithAudioGuidanceEnabled) {
  Settings settings;
  DisplayTree tree;
  tree.Start();
  OScreen& screen = OScreen::GetInstance();
  screen.iAdaSpeechCmd(6, '3', 123, 1);
  screen.iAdaSpeechStr(2, "HELLO");
  screen.vSendAudioDynamicHint();
  EXPECT_TRUE(DisplayTree::Received().empty());

  g_oConfiguration.EnableADA = 1;
  screen.iAdaSpeechCmd(6, '3', 123, 1);
  screen.iAdaSpeechCmd(6, 0, 0, 0);
  screen.iAdaSpeechStr(2, "HELLO");
  screen.vStopAdaSpeech();
  screen.vSendAudioDynamicHint();
  const std::vector<Command> got = DisplayTree::Received();
  ASSERT_EQ(DisplayTree::Codes(), (std::vector<int>{9, 9, 9, 9})) << "no hint without audio privacy";
  EXPECT_EQ(got[0].at(8), 6);
  EXPECT_EQ(got[0].at(12), '3');
  EXPECT_EQ(got[0].text(16), "123");
  EXPECT_EQ(got[1].text(16), "");
  EXPECT_EQ(got[2].at(8), 2);
  EXPECT_EQ(got[2].at(12), 5);
  EXPECT_EQ(got[2].text(16), "HELLO");
  // Stopping speech is command 5 with the text "0". The hint is skipped because audio privacy is
  // off.
  EXPECT_EQ(got[3].at(8), 5);
  EXPECT_EQ(got[3].text(16), "0");
}

// With audio guidance and headset 2, text before a group separator is written to the direct audio
// file and the rest stays in the buffer: result 2 when a rest remains, 1 when all was spoken. Text
// starting with a control character, or audio guidance off, gives 0 and writes no file.
TEST(ScreenText, AudioScreenUpdatesSplitIntoDirectTextAndScreenUpdate) {
  Settings settings;
  DisplayTree tree;
  OScreen& screen = OScreen::GetInstance();
  struct Case {
    const char* in;
    bool ada;
    int result;
    const char* left;
    const char* spoken;  // nullptr: no file written
  } cases[] = {
      {"PLEASE WAIT", true, 1, "", "PLEASE WAIT"},
      {"WELCOME\x1d\x0cMENU 100%", true, 2, "\x0cMENU 100%", "WELCOME"},
      {"\x0cMENU", true, 0, "\x0cMENU", nullptr},
      {"PLEASE WAIT", false, 0, "PLEASE WAIT", nullptr},
  };
  const std::string file = "Vistel/voice/000/88888.txt";
  for (const Case& c : cases) {
    std::filesystem::remove(tree.root() / file);
    g_oConfiguration.EnableADA = c.ada ? 1 : 0;
    g_oGeneric.m_tSiu.iHeadset = c.ada ? 2 : 0;
    // The call rewrites the text in place, so each case works on its own copy.
    char text[64];
    snprintf(text, sizeof(text), "%s", c.in);
    EXPECT_EQ(screen.iInterpretAudioScreenUpdate(text), c.result) << c.in;
    EXPECT_STREQ(text, c.left) << c.in;
    if (c.spoken) EXPECT_EQ(tree.Read(file), std::string("[engine1]\r\n") + c.spoken) << c.in;
    else EXPECT_FALSE(std::filesystem::exists(tree.root() / file)) << c.in;
  }
  // Four-digit numbering takes the language offset.
  CADATextSpeech::GetInstance().m_iSupport4Digit = 1;
  g_oGeneric.m_iLanguageBase = 100;
  // Worked number: with four-digit support, 88888 plus the offset 100 names file 88988.
  EXPECT_EQ(screen.iWriteDirectAudioText("HI"), 1);
  EXPECT_EQ(tree.Read("Vistel/voice/000/88988.txt"), "[engine1]\r\nHI");
}

// 0x0b and ESC count as control characters. LF, 0x1c and the high bytes 0x80 and 0xff do not.
TEST(ScreenText, ControlCharacterAndSeparatorTests) {
  EXPECT_TRUE(OScreen::bHasGroupSeparator("A\x1d" "B"));
  EXPECT_FALSE(OScreen::bHasGroupSeparator("AB"));
  EXPECT_TRUE(OScreen::bHasControlChars("A\x0b"));
  EXPECT_TRUE(OScreen::bHasControlChars("\x1b"));
  EXPECT_FALSE(OScreen::bHasControlChars("A\x0a\x1c\x80\xff"));
}

}  // namespace

namespace {

// The control application on its pipe: it answers the screen check through
// the shared buffers and the screen record with its own text.
class ControlApplication : public IAppPipeClient {
 public:
  // The first eight characters of the request are read as its code, and each code is recorded.
  // Code 3118 can set the suppress or rewrite buffers before a fixed answer. Code 3183 with a
  // replacement echoes the record with new text and value. Every other case answers -1.
  int iSendAndReceive(const char*, const std::string& request, std::string& answer, DWORD) override {
    const int code = atoi(request.substr(0, 8).c_str());
    requests.push_back(code);
    if (code == 3118) {
      if (suppress) OBufferMgr::GetInstance().vSetBufferStr(8924, "1");
      if (rewrite) OBufferMgr::GetInstance().vSetBufferStr(8890, "222");
      answer = "0000311800000000";
      return 0;
    }
    if (code == 3183 && !replacement.empty()) {
      tLastScreenRecord record;
      // The record starts after the 16-character header of two eight-digit fields.
      memcpy(&record, request.data() + 16, sizeof(record));
      snprintf(record.acText, sizeof(record.acText), "%s", replacement.c_str());
      record.iValue = 42;
      char header[17];
      snprintf(header, sizeof(header), "%08d%08d", 4536, static_cast<int>(sizeof(record)));
      answer = std::string(header) + std::string(reinterpret_cast<const char*>(&record), sizeof(record));
      return 0;
    }
    return -1;
  }
  // One-way sends are only collected, so a test can check that a notice was or was not sent.
  int iSend(const char*, const std::string& request) override {
    sent.push_back(request);
    return 0;
  }
  bool suppress = false;
  bool rewrite = false;
  std::string replacement;
  std::vector<int> requests;
  std::vector<std::string> sent;
};

// Installs the fake client for one scope and removes it afterwards, so later tests go back to
// having no control application.
struct AppOnPipe {
  explicit AppOnPipe(ControlApplication& app) { g_oGeneric.vSetAppPipeClient(&app); }
  ~AppOnPipe() { g_oGeneric.vSetAppPipeClient(nullptr); }
};

TEST(ScreenWithControlApp, TheApplicationSuppressesOrRewritesScreensAndTexts) {
  DisplayTree tree;
  tree.Start();
  OScreen& screen = OScreen::GetInstance();
  ControlApplication app;
  AppOnPipe on(app);

  app.suppress = true;
  // The suppress buffer is set during the 3118 check, so the screen call returns 0 and sends
  // nothing at all.
  EXPECT_EQ(screen.iShowScreen(123, -1, 0), 0);
  EXPECT_TRUE(DisplayTree::Received().empty()) << "suppressed: nothing sent";
  app.suppress = false;
  app.rewrite = true;
  screen.iShowScreen(123, -1, 0);
  ASSERT_EQ(DisplayTree::Codes(), (std::vector<int>{10, 11}));
  // The rewrite stores 222 as the screen number during the check, and that value is what gets
  // sent. Each iShowScreen asks 3118 once.
  EXPECT_EQ(DisplayTree::Received()[1].text(12), "222") << "the rewritten number is shown";
  EXPECT_EQ(app.requests, (std::vector<int>{3118, 3118}));

  DisplayTree::Forget();
  int value = 7;
  screen.iShowDynamicText("MINE", &value, 66, 0, 0);
  // Without a replacement, 3183 answers -1 and the caller's own text is shown.
  EXPECT_EQ(DisplayTree::Received().back().text(8), "\x1bPAMINE\x1b\\") << "unchanged answer: the caller's text";
  app.replacement = "THEIRS";
  screen.iShowDynamicText("MINE", &value, 66, 0, 0);
  EXPECT_EQ(DisplayTree::Received().back().text(8), "\x1bPATHEIRS\x1b\\");
  EXPECT_EQ(value, 42) << "the returned value goes back through the pointer";

  OBufferMgr::GetInstance().vSetBufferStr(8888, "0");
  // With the wait flag at "0", entering page mode sends no notice and returns 0.
  EXPECT_EQ(screen.iEnterHtmlMode("OutOfService"), 0);
  EXPECT_TRUE(app.sent.empty()) << "no notice without the wait flag";
  OBufferMgr::GetInstance().vSetBufferStr(8888, "1");
  SetEvent(screen.m_hProcessCompleted);
  // This thread polls for up to 500 × 5 ms until the mode notice goes out, then signals completion
  // so the waiting call can return.
  std::thread page([&] {
    // The page side finishes after the mode notice.
    for (int i = 0; i < 500 && app.sent.empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    SetEvent(screen.m_hProcessCompleted);
  });
  EXPECT_EQ(screen.iEnterHtmlMode("OutOfService"), 1);
  page.join();
  ASSERT_EQ(app.sent.size(), 1u);
  EXPECT_EQ(app.sent[0], "0000312900000016");
  // Clearing the wait flag keeps later screen calls from waiting on a page.
  OBufferMgr::GetInstance().vSetBufferStr(8888, "0");
}

}  // namespace

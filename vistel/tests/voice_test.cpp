// The voice guidance: markup, repetition and the one-engine filter by a
// table, volume and engine choice, a screen's voice with its key variants,
// the balance road, print audio texts and the audio-guidance commands, spoken
// through the speech stand-in into its WAV file.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "host/CReplaceKeys.h"
#include "player_support.h"
#include "voice/OSpeech.h"

namespace {

using vistel_test::PlayerFixture;

// Writes the [Speech] section to voice/voice.ini before reloading the configuration and resetting
// the player and OSpeech, so the new speech instance starts from that file. It also empties the
// replace-keys screen, voice screen and key lists so that no earlier test's state leaks in.
struct Voice : PlayerFixture {
  explicit Voice(const std::string& speech, const std::string& extra = "") : PlayerFixture(0, extra) {
    tree.Write("voice/voice.ini", "[Speech]\r\n" + speech);
    conf = tree.Load();
    player = CScreenPlayer::oResetInstance();
    speech_ = OSpeech::oResetInstance();
    CReplaceKeys* keys = CReplaceKeys::oGetInstance();
    keys->m_strScreen.clear();
    keys->m_iVoiceScreen = 0;
    keys->m_aOldKeys.clear();
    keys->m_aNewKeys.clear();
  }
  void VoiceFile(const std::string& name, const std::string& text) { tree.Write("voice/000/" + name, text); }
  // The markup of the last speech, from the debug-mode log line.
  std::string LastSpoken() const {
    const std::string log = Log();
    const size_t at = log.rfind("ADA Play:");
    if (at == std::string::npos) return "";
    // The line ends where the next log line's time stamp begins.
    size_t end = log.find(" -> ", at);
    end = end == std::string::npos ? log.size() : log.rfind("\r\n", end);
    std::string text = log.substr(at + 9, end - at - 9);
    text = sReplaceAll(text, "\r\r\n", "\r\n");
    while (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.resize(text.size() - 2);
    return text;
  }
  OSpeech* speech_ = nullptr;
};

// Divides the bytes after a 44-byte header by the byte rate at offset 28. For example, an
// 88244-byte file at 44100 bytes per second gives 2.0 seconds. A short file, one not starting with
// RIFF, or a zero rate gives -1.
double WaveSeconds(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.size() < 44 || data.compare(0, 4, "RIFF") != 0) return -1;
  uint32_t byteRate = 0;
  memcpy(&byteRate, data.data() + 28, 4);
  return byteRate ? static_cast<double>(data.size() - 44) / byteRate : -1;
}

TEST(VoiceMarkup, MarkersRepetitionAndTheEngineFilter) {
  struct Case {
    const char* speech;
    int select;  // -1: no selection
    const char16_t* text;
    const char* expected;
  };
  // With Repetition=2 and RepeatWaitTime=3, the text is spoken three times with 3000 ms of silence
  // between them. Selecting engine 2 keeps only the part after the engine-2 marker, and selecting
  // 0 keeps every part under its own voice.
  const Case cases[] = {
      {"EngineCount=1\r\nEngine1=Microsoft Sam\r\n", -1, u"Welcome", "<voice required='name=Microsoft Sam'>Welcome"},
      {"EngineCount=1\r\nEngine1=en\r\nRepetition=2\r\nRepeatWaitTime=3\r\n", -1, u"Hi",
       "<voice required='name=en'>Hi<silence msec='3000'/><voice required='name=en'>Hi<silence msec='3000'/>"
       "<voice required='name=en'>Hi"},
      {"EngineCount=2\r\nEngine1=en\r\nEngine2=de\r\n", 2, u"[engine1]Hello[engine2]Hallo",
       "<voice required='name=de'>Hallo"},
      {"EngineCount=2\r\nEngine1=en\r\nEngine2=de\r\n", 0, u"[engine1]Hello[engine2]Hallo",
       "<voice required='name=en'>Hello<voice required='name=de'>Hallo"},
      {"EngineCount=2\r\nEngine1=en\r\nEngine2=de\r\n", 1, u"[ENGINE1]One[EnGinE2]Two",
       "<voice required='name=en'>One"},
      {"EngineCount=2\r\nEngine1=en\r\nEngine2=de\r\n", 2, u"[ENGINE1]One[EnGinE2]Two",
       "<voice required='name=de'>[EnGinE2]Two"},
  };
  for (const Case& c : cases) {
    Voice v(c.speech);
    if (c.select >= 0) {
      EXPECT_EQ(v.speech_->iSelectEngine(c.select), 0);
    }
    EXPECT_EQ(sWideToUtf8(v.speech_->sMarkup(c.text)), c.expected) << c.speech << " / " << sWideToUtf8(c.text);
  }
}

TEST(VoiceMarkup, VolumeAndEngineChoice) {
  // A step of 10 up from 95 is refused with 16 and the volume stays put; a step down returns 0 and
  // gives 85.
  Voice v("EngineCount=2\r\nEngine1=en\r\nEngine2=de\r\nVolume=95\r\nVolumeOffset=10\r\n");
  EXPECT_EQ(v.speech_->m_iVolume, 95);
  EXPECT_EQ(v.speech_->iVolumeUp(), 16);
  EXPECT_EQ(v.speech_->m_iVolume, 95);
  EXPECT_EQ(v.speech_->iVolumeDown(), 0);
  EXPECT_EQ(v.speech_->m_iVolume, 85);
  // Engine 3 of two is refused with 16, which leaves engine 1 and the one-engine filter off.
  EXPECT_EQ(v.speech_->iSelectEngine(3), 16);
  EXPECT_EQ(v.speech_->m_iEngine, 1);
  EXPECT_EQ(v.speech_->m_bOneEngine, 0);
  // With an offset of 0, the step up still returns 0 and the volume stays at 50.
  Voice w("Volume=50\r\nVolumeOffset=0\r\n");
  EXPECT_EQ(w.speech_->iVolumeUp(), 0);
  EXPECT_EQ(w.speech_->m_iVolume, 50);
}

TEST(VoiceScreens, KeyVariantsInOrder) {
  Voice v("EngineCount=1\r\nEngine1=en\r\n");
  std::string path;
  EXPECT_FALSE(v.speech_->bFindKeyVoiceFile(path, 'A', 45));
  // Each name is added after the one before it and is found at once, so every later name outranks
  // all earlier ones: .txt beats .wav, .xml beats .txt, and four-digit names beat three-digit
  // ones.
  const char* order[] = {"045-A.wav", "045-A.txt", "045-A.xml", "0045-A.wav", "0045-A.txt", "0045-A.xml"};
  for (const char* name : order) {
    v.VoiceFile(name, "x");
    ASSERT_TRUE(v.speech_->bFindKeyVoiceFile(path, 'A', 45));
    EXPECT_NE(path.find(std::string("\\") + name), std::string::npos) << path;
  }
  v.VoiceFile("0045.txt", "plain");
  ASSERT_TRUE(v.speech_->bFindKeyVoiceFile(path, 0, 45));
  EXPECT_NE(path.find("\\0045.txt"), std::string::npos);
}

TEST(VoiceScreens, AShiftedScreenSpeaksAndLendsItsVoiceFileToTheNumberAsked) {
  Voice v("EngineCount=1\r\nEngine1=en\r\n", "[screen_mode]\r\nDebugMode=1\r\n");
  // With a language base of 1000, screen 20 has the shifted script 1020, so the voice of 1020 is
  // spoken and its text is copied over 0020.txt.
  v.player->m_iLanguageBase = 1000;
  v.tree.Write("script/000/1020.txt", "\fSHIFTED");
  v.VoiceFile("1020.txt", "Shifted screen.");
  v.VoiceFile("0020.txt", "Base screen.");
  v.speech_->iPlayScreenVoice(20, 0);
  EXPECT_EQ(v.LastSpoken(), "<voice required='name=en'>Shifted screen.");
  EXPECT_EQ(v.tree.Read("voice/000/0020.txt"), "Shifted screen.");
  // Without the shifted script the number stays as asked.
  v.player->m_iLanguageBase = 2000;
  v.VoiceFile("0030.txt", "Thirty.");
  v.speech_->iPlayScreenVoice(30, 0);
  EXPECT_EQ(v.LastSpoken(), "<voice required='name=en'>Thirty.");
  // Waits up to 20 seconds for the speech engine to finish before the fixture is torn down.
  ASSERT_TRUE(v.speech_->m_oVocarn.bWaitIdle(20000));
}

TEST(VoiceScreens, AScreenIsSpokenWithItsValuesAndTheFileStays) {
  Voice v("EngineCount=1\r\nEngine1=en\r\nsourceID=0240\r\n", "[screen_mode]\r\nDebugMode=1\r\n");
  // The source screen 240 hands the amount behind its include to the voice of screen 250.
  v.tree.Write("script/000/240.txt", "\x0E" "250" "1,234.00");
  v.tree.Write("script/000/250.txt", "\fBALANCE");
  const std::string voice = "Your balance is <!--fill begin-->old<!--fill end--> dollars.";
  v.VoiceFile("0250.txt", voice);
  // Speaking source screen 240 plays the voice of 250 with its fill region replaced by the value.
  // Each marker becomes a space, which gives the double spaces, and the scratch text is left
  // empty.
  v.speech_->iPlayScreenVoice(240, 0);
  EXPECT_EQ(v.LastSpoken(), "<voice required='name=en'>Your balance is  1,234.00  dollars.");
  EXPECT_EQ(v.tree.Read("voice/000/0250.txt"), voice) << "the value is never written into the voice file";
  EXPECT_TRUE(v.speech_->m_strScratch.empty());
  ASSERT_TRUE(v.speech_->m_oVocarn.bWaitIdle(20000));
  EXPECT_GT(WaveSeconds(CVocarn::sWavePath()), 1.0);
  // Screen 0 is the current screen.
  CReplaceKeys::oGetInstance()->m_strScreen = u"250";
  v.VoiceFile("0250.txt", "Balance screen.");
  v.speech_->iPlayScreenVoice(0, 0);
  EXPECT_EQ(v.LastSpoken(), "<voice required='name=en'>Balance screen.");
}

TEST(VoiceScreens, KeyVariantsSpeakTheExtraValuesOfTheScreensLastFill) {
  Voice v("EngineCount=1\r\nEngine1=en\r\n", "[screen_mode]\r\nDebugMode=1\r\n");
  // Parts from the third on are values; a name with a quoted value fills the
  // named voice text and makes the value an extra.
  v.VoiceFile("0077.txt", "fee <!--fill begin-->x<!--fill end--> euro");
  std::vector<std::u16string> values, extras;
  // The fourth part names voice 77 with the quoted 50.00. Its value becomes that voice text with
  // the region filled and no spaces added, and 50.00 becomes an extra that the fifth part also
  // carries.
  v.speech_->vParseVoiceData(u"\x1BP0X;Y;10.00;\x0E" u"77\"50.00\";last\x1B\\", values, extras);
  EXPECT_EQ(values, (std::vector<std::u16string>{u"10.00", u"fee 50.00 euro", u"last"}));
  EXPECT_EQ(extras, (std::vector<std::u16string>{u"50.00", u"50.00"})) << "an extra, once set, goes with every later part";

  v.tree.Write("script/000/420.txt", "\fFEES");
  v.VoiceFile("0420.txt", "Total <!--fill begin--><!--fill end-->.");
  const std::string first = "You chose <!--fill begin-->stale<!--fill end--> now <!--fill begin-->kept<!--fill end-->";
  v.VoiceFile("0420-1.txt", first);
  v.VoiceFile("0420-2.txt", "Second <!--fill begin-->stale<!--fill end-->");
  v.VoiceFile("0420-3.txt", "Third <!--fill begin-->stale<!--fill end-->");
  v.VoiceFile("0420-9.txt", "Ninth <!--fill begin-->kept<!--fill end-->");
  // Before any fill a variant speaks as it stands.
  v.speech_->iPlayScreenVoice(420, '2');
  EXPECT_EQ(v.LastSpoken(), "<voice required='name=en'>Second  stale ");
  // Fills the numbered variants of screen 420 from the given values, one per key number starting
  // at 1; the files on disk stay as written.
  v.speech_->vFillNumberedVariants(420, {u"50.00", u"7"});
  struct Case {
    char key;
    const char* spoken;
  };
  const Case cases[] = {
      {'1', "You chose  50.00  now  kept "},  // the extra, in the first region only
      {'2', "Second  7 "},
      {'3', "Third   "},                      // variants up to 8 are emptied
      {'9', "Ninth  kept "},                  // beyond 8 and the extras: as it stands
  };
  for (const Case& c : cases) {
    v.speech_->iPlayScreenVoice(420, c.key);
    EXPECT_EQ(v.LastSpoken(), std::string("<voice required='name=en'>") + c.spoken) << c.key;
  }
  EXPECT_EQ(v.tree.Read("voice/000/0420-1.txt"), first) << "values are never written into the variant files";
  // The screen's own fill (values of the scratch text, no extras) empties its variants.
  v.speech_->m_strScratch = u"12.50";
  v.speech_->iPlayScreenVoice(420, 0);
  EXPECT_EQ(v.LastSpoken(), "<voice required='name=en'>Total  12.50 .");
  v.speech_->iPlayScreenVoice(420, '1');
  EXPECT_EQ(v.LastSpoken(), "<voice required='name=en'>You chose    now  kept ");
  ASSERT_TRUE(v.speech_->m_oVocarn.bWaitIdle(20000));
}

TEST(VoiceScreens, BalanceRoadAndNoValuesInTheDefaultLog) {
  // No debug mode is set here, so the log shows the start of the markup but never the scratch
  // value 987.65.
  Voice v("EngineCount=1\r\nEngine1=en\r\nBalanceSourceID=0250\r\n");
  v.tree.Write("script/000/250.txt", "\fBALANCE");
  v.VoiceFile("0250.txt", "Available <!--fill begin--><!--fill end-->.");
  v.speech_->m_strScratch = u"987.65";
  EXPECT_EQ(v.speech_->iPlayScreenVoice(250, 0), 0);
  EXPECT_NE(v.Log().find("ADA Play:<"), std::string::npos) << v.Log();
  EXPECT_EQ(v.Log().find("987.65"), std::string::npos) << "spoken values stay out of the default log";
  EXPECT_EQ(v.tree.Read("voice/000/0250.txt"), "Available <!--fill begin--><!--fill end-->.");
  // A screen without a voice text speaks nothing.
  EXPECT_EQ(v.speech_->iPlayScreenVoice(251, 0), 0);
}

TEST(VoicePrintAudio, ItemsRegionsAndTheNextScreen) {
  Voice v("EngineCount=2\r\nEngine1=en\r\nEngine2=de\r\n", "[screen_mode]\r\nDebugMode=1\r\n");
  // A lone quoted item is stored, without its quotes, under the engine-1 marker and a CRLF.
  v.speech_->vStorePrintAudioData(u"\"Your receipt\"");
  EXPECT_EQ(v.speech_->m_strPrintAudio, u"[engine1]\r\nYour receipt");
  v.VoiceFile("RCPT.txt", "[Engine2]Paid <!--fill begin--><!--fill end--> <!--fill begin--><!--fill end-->");
  // A leading unquoted name loads that voice file and fills its regions in order with the quoted
  // items; the markers stay in the stored text.
  v.speech_->vStorePrintAudioData(u"RCPT,\"fifty\",\" euro\"");
  EXPECT_EQ(sWideToUtf8(v.speech_->m_strPrintAudio),
            "[Engine2]Paid <!--fill begin-->fifty<!--fill end--> <!--fill begin--> euro<!--fill end-->");
  // A comma inside quotation marks divides the items.
  v.speech_->vStorePrintAudioData(u"\"1,234\"");
  EXPECT_EQ(sWideToUtf8(v.speech_->m_strPrintAudio), "[engine1]\r\n1 234");
  // The next screen voice speaks it first, once.
  v.VoiceFile("0010.txt", "Welcome.");
  v.speech_->iPlayScreenVoice(10, 0);
  // The stored print audio is spoken just ahead of the screen's voice, with its marker replaced by
  // that engine's voice tag. It is then cleared, so the second play says only Welcome.
  EXPECT_EQ(v.LastSpoken(), "<voice required='name=en'>\r\n1 234Welcome.");
  EXPECT_TRUE(v.speech_->m_strPrintAudio.empty());
  v.speech_->iPlayScreenVoice(10, 0);
  EXPECT_EQ(v.LastSpoken(), "<voice required='name=en'>Welcome.");
}

TEST(VoiceCommands, AudioGuidanceThroughTheCoordinator) {
  Voice v("EngineCount=2\r\nEngine1=en\r\nEngine2=de\r\n", "[screen_mode]\r\nDebugMode=1\r\n");
  CScreenCoordinator* coordinator = CScreenCoordinator::oResetInstance();
  // The sub-code is copied to the start of acText and the value to acText + 2, then the text is
  // added through bPutCommandText.
  auto command = [](int sub, int value, const std::u16string& text) {
    tScreenCommand c;
    c.vFromBytes(nullptr, 0);
    c.iCommand = SCREENCMD_AUDIOGUIDANCE;
    memcpy(c.acText, &sub, 4);
    memcpy(c.acText + 2, &value, 4);
    bPutCommandText(c, 4, 4000, text);
    return c;
  };
  // Each check comes straight after its vQueueCommand call, so the test relies on the command
  // having run by the time the call returns. Sub-code 7 with value 2 selects engine 2.
  coordinator->vQueueCommand(command(7, 2, u""));
  EXPECT_EQ(v.speech_->m_iEngine, 2);
  // Sub-code 2 speaks through the engine filter, so only the part for engine 2 is spoken.
  coordinator->vQueueCommand(command(2, 0, u"[engine1]Hello[engine2]Please insert your card"));
  EXPECT_EQ(v.LastSpoken(), "<voice required='name=de'>Please insert your card");
  coordinator->vQueueCommand(command(9, 0, u"\"printed\""));
  EXPECT_EQ(v.speech_->m_strPrintAudio, u"[engine1]\r\nprinted");
  v.VoiceFile("0033-5.txt", "Key five.");
  // Sub-code 6 takes the key from the value and the screen from the text, so it plays 0033-5.txt.
  coordinator->vQueueCommand(command(6, '5', u"33"));
  EXPECT_NE(v.LastSpoken().find("Key five."), std::string::npos) << v.LastSpoken();
  // Sub-code 8 stops the speech, so the engine is idle within 100 ms.
  coordinator->vQueueCommand(command(8, 0, u""));
  EXPECT_TRUE(v.speech_->m_oVocarn.bWaitIdle(100)) << "stopped";
}

}  // namespace

// Voice prompts, sounds and tones through the sound stand-in, and the
// headset guidance's keys and texts.
#include <gtest/gtest.h>
#include <platform/clock.h>
#include <platform/runtime.h>
#include <windows.h>

#include "app/OSound.h"
#include "base/OBufferMgr.h"
#include "base/OConfigParameter.h"
#include "screen/CADATextSpeech.h"
#include "screen/OVoice.h"
#include "screen/tests/display_tree.h"

namespace {

using screen_test::Command;
using screen_test::DisplayTree;
namespace fs = std::filesystem;

// Time moves only when the code sleeps.
class VirtualClock : public platform::Clock {
 public:
  // Time only advances through SleepMs, and every sleep is recorded, so tests can count waits
  // without real delay; all three clocks read the same value.
  uint64_t MonotonicMs() override { return now; }
  int64_t LocalEpochMs() override { return static_cast<int64_t>(now); }
  int64_t UtcEpochMs() override { return static_cast<int64_t>(now); }
  void SleepMs(uint64_t ms) override {
    now += ms;
    sleeps.push_back(ms);
  }
  uint64_t now = 1000;
  std::vector<uint64_t> sleeps;
};

// Returns the sound log's lines and then deletes the file, so each call sees only what was played
// since the previous call.
std::vector<std::string> SoundLog() {
  std::ifstream in(platform::RuntimeDir() + "/sound.log");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  fs::remove(platform::RuntimeDir() + "/sound.log");
  return lines;
}

class VoiceTest : public ::testing::Test {
 protected:
  // In service with prompts enabled, and with audio guidance and the headset off; prompts stay
  // silent in other modes (checked below).
  void SetUp() override {
    fs::remove(platform::RuntimeDir() + "/sound.log");
    g_iTerminalMode = MODE_INSERVICE;
    g_bStopBeep = 0;
    g_oVoice.vEnablePrompts();
    g_oConfiguration.EnableADA = 0;
    g_oGeneric.m_tSiu.iHeadset = 0;
  }
  void TearDown() override {
    // Passing null puts the default clock back after a test has installed its VirtualClock.
    platform::SetClock(nullptr);
    g_iTerminalMode = 0;
    g_oGeneric.m_tSiu.iHeadset = 0;
    g_oConfiguration.EnableADA = 0;
  }
  // Audio guidance needs both the setting and a headset value of 2; before this, the guidance
  // functions below return blank or zero.
  void Ada() {
    g_oConfiguration.EnableADA = 1;
    g_oGeneric.m_tSiu.iHeadset = 2;  // headset plugged in
  }
  DisplayTree tree_;
};

TEST_F(VoiceTest, PromptsPlayTheMappedWaveOfTheLanguageFolder) {
  tree_.Write("Vistel/resources.ini", "[LocalVoiceMap]\nTakeCash=take.wav\nInputPassword=pin.wav\nTakeRcpt=\n");
  tree_.Write("VARNEL/CommonConfig.ini", "[MultiLanguage]\n000=english\n");
  tree_.Write("Vistel/english/take.wav", "RIFF");
  // Prompt 7 uses the TakeCash mapping, played from the folder that [MultiLanguage] 000 names.
  g_oVoice.vPlayPrompt(7);
  std::vector<std::string> log = SoundLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("english\\take.wav flags=0x20003"), std::string::npos) << log[0];

  // Unknown numbers, a missing file, an empty mapping and other modes play nothing.
  for (int n : {0, 14, 1, 5}) g_oVoice.vPlayPrompt(n);
  g_iTerminalMode = MODE_OUTOFSERVICE;
  g_oVoice.vPlayPrompt(7);
  EXPECT_TRUE(SoundLog().empty());

  // An empty folder entry plays from the audio folder.
  g_iTerminalMode = MODE_INSERVICE;
  // An empty language entry makes the prompt play from Vistel\audio.
  tree_.Write("VARNEL/CommonConfig.ini", "[MultiLanguage]\n000=\n");
  tree_.Write("Vistel/audio/take.wav", "RIFF");
  g_oVoice.vPlayPrompt(7);
  log = SoundLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("Vistel\\audio\\take.wav"), std::string::npos) << log[0];
  // After the play call returns, the prompt is no longer marked as playing.
  EXPECT_EQ(g_oVoice.m_iPromptPlaying, 0);
}

TEST_F(VoiceTest, SoundsTakeTheirFlagsAndStopWhileDisabled) {
  tree_.Write("Vistel/audio/a.wav", "RIFF");
  const std::string wave = std::string(g_szDisplayFolder) + "\\audio\\a.wav";
  // The flags logged below come from the two booleans and the last argument; the call with false,
  // false, 2 logs the same flags as a prompt.
  g_oVoice.iPlaySound(wave.c_str(), true, false, 0);
  g_oVoice.iPlaySound(wave.c_str(), false, true, 1);
  g_oVoice.iPlaySound(wave.c_str(), false, false, 2);
  g_oVoice.iBeep(700, 10);
  std::vector<std::string> log = SoundLog();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_NE(log[0].find("flags=0x20012"), std::string::npos) << log[0];
  EXPECT_NE(log[1].find("flags=0x2000b"), std::string::npos) << log[1];
  EXPECT_NE(log[2].find("flags=0x20003"), std::string::npos) << log[2];
  EXPECT_EQ(log[3], "BEEP 700 10");

  // Once prompts are disabled, prompts and sounds stay silent (iPlaySound returns 0), but the beep
  // still plays.
  g_oVoice.vDisablePrompts();
  tree_.Write("Vistel/resources.ini", "[LocalVoiceMap]\nTakeCash=a.wav\n");
  g_oVoice.vPlayPrompt(7);
  EXPECT_EQ(g_oVoice.iPlaySound(wave.c_str(), false, false, 2), 0);
  g_oVoice.iBeep(700, 10);
  log = SoundLog();
  ASSERT_EQ(log.size(), 1u) << "only the beep";
  EXPECT_EQ(log[0], "BEEP 700 10");
}

TEST_F(VoiceTest, TonesAreReadFromTheirSettingAndRepeatedForTheirTime) {
  // Setting format is duration|file|interval, with the file name trimmed; a negative interval
  // comes back as 10, a negative lone duration as 0, and an empty setting makes bReadTone return
  // false.
  tree_.Write("VARNEL/CommonConfig.ini",
              "[audio]\nCAMTone01=3000| tone.wav |500\nCAMTone02=3000| |-5\nCAMTone03=-4\nCAMTone04=\n");
  tree_.Write("Vistel/audio/tone.wav", "RIFF");
  int duration = -1, interval = -1;
  char file[256] = "kept";
  EXPECT_TRUE(g_oVoice.bReadTone("CAMTone01", &duration, &interval, file));
  EXPECT_EQ(duration, 3000);
  EXPECT_EQ(interval, 500);
  EXPECT_STREQ(file, "tone.wav");
  strcpy(file, "kept");
  EXPECT_TRUE(g_oVoice.bReadTone("CAMTone02", &duration, &interval, file));
  EXPECT_EQ(interval, 10);
  EXPECT_STREQ(file, "kept") << "an empty name leaves the file";
  EXPECT_TRUE(g_oVoice.bReadTone("CAMTone03", &duration, &interval, file));
  EXPECT_EQ(duration, 0);
  EXPECT_FALSE(g_oVoice.bReadTone("CAMTone04", &duration, &interval, file));

  VirtualClock clock;
  platform::SetClock(&clock);
  // Each round plays the file and sleeps 500 ms: 3000 / 500 gives 6 plays.
  EXPECT_EQ(g_oVoice.iPlayToneFor(3000, 500, "tone.wav"), 1);
  EXPECT_EQ(SoundLog().size(), 6u) << "a play and 500 ms, six times in 3 s";
  clock.sleeps.clear();
  // Without a file nothing plays, but the time is still slept out in 10 ms steps: 3000 / 10 = 300
  // sleeps.
  g_oVoice.iPlayToneFor(3000, 10, "");
  EXPECT_EQ(clock.sleeps.size(), 300u) << "no file: 10 ms steps for 3 s";
  EXPECT_TRUE(SoundLog().empty());
}

TEST_F(VoiceTest, SpeechSettingsAreReadWithTheirUnits) {
  tree_.Write("Vistel/voice/voice.ini",
              "[Speech]\nSleepRemoveCash=5\nSleepRemoveHeadset=5\nLanguageSelectState= \t\nSpeekInvalueKey=7\n"
              "SleepRemoveReceipt=2\nsourceID=400\n"
              "[TimerExtended]\n05=50\n09=-1\n10=0\n"
              "[InfoReplaceFormat_A]\nFORMAT=INSUFFICIENT\nReplaceto=Not enough funds\n"
              "[InfoReplaceFormat_B]\nFORMAT=\nReplaceto=never\n");
  CADATextSpeech& speech = CADATextSpeech::GetInstance();
  // SleepRemoveCash and SleepRemoveReceipt are scaled by 1000 while SleepRemoveHeadset is kept as
  // written. m_iSleepResult is not in the file and comes out as 12000. A blank or tab gives -1,
  // and SpeekInvalueKey=7 reads back as 0.
  EXPECT_EQ(speech.iReadSpeechConfig(), 0);
  EXPECT_EQ(speech.m_iSleepRemoveCash, 5000);
  EXPECT_EQ(speech.m_iSleepRemoveHeadset, 5);
  EXPECT_EQ(speech.m_iSleepResult, 12000);
  EXPECT_EQ(speech.m_iLanguageSelectState, -1) << "blank counts as none";
  EXPECT_EQ(speech.m_iSpeekInvalueKey, 0);
  EXPECT_EQ(speech.m_iSleepRemoveReceipt, 2000);
  // Three timer entries are written but only two are kept; the one with -1 is left out. "05" is
  // read as timer 5.
  ASSERT_EQ(speech.iGetTimerExtensionCount(), 2);
  EXPECT_EQ(speech.pGetTimerExtension(0)->iTimer, 5);
  EXPECT_EQ(speech.pGetTimerExtension(1)->iPercentage, 0);
  // The second replace section has an empty FORMAT and is skipped.
  ASSERT_EQ(speech.m_vecInfoReplace.size(), 1u);
  EXPECT_EQ(speech.m_vecInfoReplace[0].strReplace, "Not enough funds");
  // sourceID lands in the screen's language-independent list; it is cleared so later tests do not
  // inherit it.
  ASSERT_EQ(OScreen::GetInstance().m_vecLanguageIndependent, std::vector<int>{400});
  OScreen::GetInstance().m_vecLanguageIndependent.clear();
}

TEST_F(VoiceTest, GuidanceKeysTranslateThroughTheKeyMap) {
  tree_.Write("Vistel/voice/voice.ini", "[keymap]\n0100=1,2,3,4,5,6,7,8\n0200=12\n88888=9,8\n0150=A,B\n");
  CADATextSpeech& speech = CADATextSpeech::GetInstance();
  // With 4-digit support, keys such as 0100 are read as screen 100.
  speech.m_iSupport4Digit = 1;
  EXPECT_EQ(speech.cFDK22NUM(100, '3'), ' ') << "outside audio guidance";
  Ada();
  struct Case {
    int screen;
    char key;
    char expected;
  } cases[] = {{100, '3', 'C'}, {100, 'F', '5'}, {100, 'E', ' '}, {100, '9', ' '},
               {200, 'D', ' '}, {300, '1', ' '}, {88888, 'A', '9'}};
  for (const Case& c : cases) EXPECT_EQ(speech.cFDK22NUM(c.screen, c.key), c.expected) << c.screen << c.key;
  // The offset moves every screen but 88888.
  g_oGeneric.m_iLanguageBase = 50;
  EXPECT_EQ(speech.cFDK22NUM(50, '3'), 'C');
  EXPECT_EQ(speech.cFDK22NUM(88888, 'B'), '8');
  g_oGeneric.m_iLanguageBase = 0;
}

TEST_F(VoiceTest, SpokenKeysAndGuidanceKeysSendTheirCommandsAndWaitForTheWords) {
  tree_.Start();
  tree_.Write("Vistel/voice/000/0100-5.txt", "press one to continue");
  CADATextSpeech& speech = CADATextSpeech::GetInstance();
  speech.m_iSupport4Digit = 1;
  speech.m_iSleepSpace = 500;
  speech.m_iSleepKey = 2;
  Ada();
  VirtualClock clock;
  platform::SetClock(&clock);
  // Each spoken key waits m_iSleepSpace per counted step plus m_iSleepKey: for the voice file 3 ×
  // 500 + 2 = 1502 ms, and for '%', which has no file, 1 × 500 + 2 = 502. Only sleeps of 500 ms or
  // more are kept below, so that these two remain.
  speech.vSpeakKey('5', 100);
  speech.vSpeakKey('%', 100);
  platform::SetClock(nullptr);
  std::vector<uint64_t> waits;
  for (uint64_t ms : clock.sleeps)
    if (ms >= 500) waits.push_back(ms);
  EXPECT_EQ(waits, (std::vector<uint64_t>{3 * 500 + 2, 1 * 500 + 2})) << "three words; no file counts one";

  g_tAudioReplay.iSpeechState = 2;
  snprintf(g_tAudioReplay.acSpeechText, sizeof(g_tAudioReplay.acSpeechText), "%s", "YOUR CASH");
  // Guidance keys work on the current replay text set just above.
  for (char key : {'+', 'B', 'H', 'X'}) EXPECT_EQ(speech.iProcessGuidanceKey(key), 1);
  speech.vSetSpeechLanguage(2);
  const std::vector<Command> got = DisplayTree::Received();
  // Seven commands with code 9: two for the spoken keys, four for the guidance keys, one for the
  // language. Offset 8 holds the kind, offset 12 the key or language, and text from offset 16.
  ASSERT_EQ(DisplayTree::Codes(), (std::vector<int>{9, 9, 9, 9, 9, 9, 9}));
  EXPECT_EQ(got[0].at(8), 6);
  EXPECT_EQ(got[0].at(12), '5');
  EXPECT_EQ(got[0].text(16), "100");
  EXPECT_EQ(got[1].at(12), 'C');
  EXPECT_EQ(got[2].at(8), 1);
  EXPECT_EQ(got[3].at(8), 0);
  EXPECT_EQ(got[4].at(8), 9);
  EXPECT_EQ(got[4].text(16), "YOUR CASH");
  EXPECT_EQ(got[5].at(8), 6);
  EXPECT_EQ(got[5].text(16), "");
  EXPECT_EQ(got[6].at(8), 7);
  EXPECT_EQ(got[6].at(12), 2);
  EXPECT_EQ(speech.m_iSpeechLanguage, 2);
  // Restores the language and replay state that other tests read.
  speech.m_iSpeechLanguage = 1;
  g_tAudioReplay.vReset();
}

TEST_F(VoiceTest, BalanceIsTakenFromThePrintTextAndNeverTraced) {
  tree_.Write("Vistel/voice/voice.ini", "[BalanceFormat_1]\nFORMAT=BALANCE\n[BalanceFormat_X]\n");
  // The program path is set so the script folder resolves inside the tree.
  OConfigParameter::GetInstance().vSetProgramPath((tree_.root() / "VARNEL" / "Varnel").string());
  fs::create_directories(tree_.root() / "Vistel/script/000");
  CADATextSpeech& speech = CADATextSpeech::GetInstance();
  EXPECT_EQ(speech.vGetADABalance("AVAILABLE BALANCE: 1,234.56 USD"), 0) << "outside audio guidance";
  Ada();
  EXPECT_EQ(speech.vGetADABalance("AVAILABLE BALANCE: 1,234.56 USD"), 1);
  // The thousands comma is removed from the amount: "1,234.56" is spoken as 1234.56.
  EXPECT_EQ(speech.m_strADABalance, "Your balance is 1234.56");
  EXPECT_EQ(tree_.Read("Vistel/script/000/3100.txt"), "Your balance is 1234.56");
  EXPECT_EQ(tree_.Read("Vistel/script/000/3100_backup.txt"), "Your balance is 1234.56");
  // The balance text is written to 3100.txt and to its backup, and the voice-file state becomes 3.
  EXPECT_EQ(g_tAudioReplay.iVoiceFileState, 3);
  EXPECT_EQ(speech.vGetADABalance("NO AMOUNT HERE"), 0);

  tree_.Write("Vistel/voice/voice.ini", "[BalanceFormat_1]\nFORMAT0=BALANCE -1\nReplaceto0=You have\n");
  // With the FORMAT0/Replaceto0 form, the amount in front of the keyword is taken and prefixed by
  // the replacement text.
  EXPECT_EQ(speech.vGetADABalance("1,234.56 BALANCE"), 1);
  EXPECT_EQ(speech.m_strADABalance, "You have 1234.56");
  // This text returns 1 yet clears both the balance and 3100.txt.
  EXPECT_EQ(speech.vGetADABalance("DELETE OLD ONE"), 1);
  EXPECT_EQ(speech.m_strADABalance, "");
  EXPECT_EQ(tree_.Read("Vistel/script/000/3100.txt"), "");

  speech.vGetADABalance("1,234.56 BALANCE");
  speech.vWipeTransactionTexts();
  EXPECT_TRUE(speech.m_strADABalance.empty()) << "wiped at the end of the transaction";
  g_tAudioReplay.vReset();
}

TEST_F(VoiceTest, VerificationPartsAreLookedUpCharacterByCharacter) {
  tree_.Write("Vistel/voice/voice.ini",
              "[Speech]\nEnableVerification=1\n"
              "[Verification_1]\nFormat=[V_Part_Type] of [V_Part_AMT] from [V_Part_ACC_From].\nCancelstate=77\n"
              "[V_Part_Type_1]\nstart=0\nLength=2\nFullMatch=0\nA_=withdrawal\n"
              "[V_Part_AMT_1]\nLength=0\n"
              "[V_Part_ACC_From_1]\nstart=2\nLength=3\nFullMatch=0\n_2_=savings\n_20=checking\n");
  OConfigParameter::GetInstance().vSetProgramPath((tree_.root() / "VARNEL" / "Varnel").string());
  fs::create_directories(tree_.root() / "Vistel/script/000");
  CADATextSpeech& speech = CADATextSpeech::GetInstance();
  // The settings must be read first, so that verification is enabled and the sections are loaded.
  speech.iReadSpeechConfig();
  EXPECT_EQ(speech.iCreateADAVerification("AB 20"), -1) << "outside audio guidance";
  Ada();
  // Returns Cancelstate (77) and sets the transaction type from the section number 1. "AB" is
  // matched by key "A_"; with FullMatch=0, "_2_" is chosen for " 20", giving savings.
  EXPECT_EQ(speech.iCreateADAVerification("AB 20"), 77);
  EXPECT_EQ(speech.m_iVerifyTransType, 1);
  EXPECT_EQ(tree_.Read("Vistel/script/000/311.txt"), "\x1b(1\x0f" "BBwithdrawal of   from savings.");

  // Full match: only the whole key.
  tree_.Write("Vistel/voice/voice.ini",
              "[Speech]\nEnableVerification=1\n[Verification_1]\nFormat=[V_Part_ACC_From]\n"
              "[V_Part_ACC_From_1]\nstart=2\nLength=3\nFullMatch=1\n_2_=savings\n_20=checking\n");
  // With FullMatch=1 and no Cancelstate, "_20" is chosen (checking) and the call returns 0.
  EXPECT_EQ(speech.iCreateADAVerification("AB 20"), 0);
  EXPECT_EQ(tree_.Read("Vistel/script/000/311.txt"), "\x1b(1\x0f" "BBchecking");
  speech.vWipeTransactionTexts();
}

TEST_F(VoiceTest, CountedNotesExpandTheVoiceTemplate) {
  tree_.Write("Vistel/voice/voice.ini",
              "[Voice_Template_1]\nHead=You deposited\nNotesInfoListSection=[NUMBER] [SIGN][DENOMINATION] note[PLURAL];\n"
              "[SIGN_CONVERT]\nUSD=$\n");
  tree_.Write("Vistel/voice/000t/321.txt", "{Head} {NotesInfoListSection}total [TOTAL_AMT] [engine1][OTHER]{Missing}\r\nEND");
  CADATextSpeech& speech = CADATextSpeech::GetInstance();
  // Three notes of 100 in USD and one of 20 in EUR; the expected total is 3 × 100 + 1 × 20 = 320.
  tCountedNote notes[2] = {{3, "USD", 100}, {1, "EUR", 20}};
  speech.vSetCountedNotes(notes, 2);
  char templ[2048] = {};
  // Reading the template turns CRLF into LF; the size argument caps what is read.
  ASSERT_EQ(speech.bReadVoiceTemplate(templ, sizeof(templ) - 1, 321), 1);
  EXPECT_STREQ(templ, "{Head} {NotesInfoListSection}total [TOTAL_AMT] [engine1][OTHER]{Missing}\nEND");
  char out[2048] = {};
  EXPECT_EQ(speech.iFillNotesVoiceText(templ, out), 1);
  // The list section repeats once per note. USD becomes "$" through SIGN_CONVERT, while EUR has no
  // entry and is left out. The plural "s" appears only for the count 3. [OTHER] is removed, while
  // [engine1] and {Missing} are kept.
  EXPECT_STREQ(out, "You deposited 3 $100 notes;1 20 note;total 320 [engine1]{Missing}\nEND");
  EXPECT_EQ(speech.bWriteVoiceFile(out, 321), 1);
  // The file is written to voice/000, not 000t, with CRLF restored.
  EXPECT_EQ(tree_.Read("Vistel/voice/000/321.txt"), "You deposited 3 $100 notes;1 20 note;total 320 [engine1]{Missing}\r\nEND");
  // With no template for 999 the read returns 0.
  EXPECT_EQ(speech.bReadVoiceTemplate(templ, 10, 999), 0);
  speech.vSetCountedNotes(nullptr, 0);
}

}  // namespace

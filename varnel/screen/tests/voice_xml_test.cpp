// The host's voice XML converted into voice.ini, voice_xml.ini and the voice
// text files.
#include <gtest/gtest.h>
#include <windows.h>

#include "screen/CADATextSpeech.h"
#include "screen/CConvertXMLVoice.h"
#include "screen/tests/display_tree.h"

namespace {

using screen_test::DisplayTree;
namespace fs = std::filesystem;

std::string Ini(const std::string& file, const char* section, const char* key) {
  char value[256] = {};
  GetPrivateProfileStringA(section, key, "<none>", value, sizeof(value), file.c_str());
  return value;
}

class VoiceXmlTest : public ::testing::Test {
 protected:
  // voiceIni_ is the voice.ini under the install root that the tests read back, and g_szVoiceIni
  // is emptied so each test starts from the same global state.
  void SetUp() override {
    voiceIni_ = std::string(g_szInstallRoot) + "\\Vistel\\voice\\voice.ini";
    g_szVoiceIni[0] = 0;
  }
  // Host files go to reserved/HLX, the folder the converter reads and, as the tests below show,
  // removes a converted file from.
  void Host(const std::string& name, const std::string& xml) { tree_.Write("Vistel/reserved/HLX/" + name, xml); }
  // Returns the converter's result: 1 after a successful conversion in the first test, 0 for an
  // empty or null root in the fourth.
  int Run() {
    CConvertXMLVoice converter;
    return converter.ConvertConfigXmlFile(g_szInstallRoot);
  }
  std::string Voice(const std::string& name) { return tree_.Read("Vistel/voice/000/" + name); }
  DisplayTree tree_;
  std::string voiceIni_;
};

TEST_F(VoiceXmlTest, AudioTextsBecomeVoiceFilesAndKeyboardsKeyMaps) {
  Host("HLXXML.xml",
       "<Root>"
       "<Config><afaLang opCodePos=\"37\"><LangOption lang=\"en\" opCode=\"A\"/>"
       "<LangOption lang=\"sp\" opCode=\"B\"/></afaLang></Config>"
       "<Keyboard keyboardID=\"K1\"><Key pos=\"1\" code=\"F6\"/><Key pos=\"14\" code=\"FA\"/><Key pos=\"4\" code=\"F5\"/></Keyboard>"
       "<Keyboard keyboardID=\"K2\"><Key pos=\"4\" code=\"F6\"/></Keyboard>"
       "<Audio audioID=\"0105\" keyboardID=\"K1\" ParamSourceID=\"P7\">"
       "<Text lang=\"en\">Welcome<Pause duration=\"1\"/></Text><Text lang=\"sp\">Hola</Text><Text lang=\"fr\">Salut</Text></Audio>"
       "<Audio audioID=\"0106\"/>"
       "<Audio audioID=\"0123-12\"><Text lang=\"en\">Twelve</Text></Audio>"
       "<Audio audioID=\"0123-13\"/><Audio audioID=\"AB-12\"/>"
       "</Root>");
  EXPECT_EQ(Run(), 1);
  // English text goes under [engine1] and Spanish under [engine2], the two languages the afaLang
  // options name; the French text is left out and the Pause adds a space.
  EXPECT_EQ(Voice("0105.txt"), "[engine1]\r\nWelcome \r\n[engine2]\r\nHola");
  EXPECT_EQ(Voice("0106.txt"), "\r\n") << "no texts: only the line end";
  // An ID of digits followed by -12 is written with the suffix C, while 0123-13 and AB-12 keep
  // their names.
  EXPECT_EQ(Voice("0123-C.txt"), "[engine1]\r\nTwelve\r\n");
  EXPECT_TRUE(fs::exists(tree_.root() / "Vistel/voice/000/0123-13.txt"));
  EXPECT_TRUE(fs::exists(tree_.root() / "Vistel/voice/000/AB-12.txt"));
  // A map has eight comma-separated slots with _ for an empty one; K2's lone key fills none, yet
  // its entry is still written.
  EXPECT_EQ(Ini(voiceIni_, "KeymapBackup", "K1"), "1,_,_,_,_,_,_,0");
  EXPECT_EQ(Ini(voiceIni_, "KeymapBackup", "K2"), "_,_,_,_,_,_,_,_") << "an ignored key still starts the map";
  // Audio 0105 names K1 and so gets K1's map; the section matches despite its case because profile
  // lookups ignore case.
  EXPECT_EQ(Ini(voiceIni_, "keymap", "0105"), "1,_,_,_,_,_,_,0") << "read back as the guidance reads it";
  // opCodePos 37 becomes 3 both in voice.ini and on the speech singleton, and the op codes A and B
  // are stored in option order.
  EXPECT_EQ(Ini(voiceIni_, "Speech", "BufferBitforLangID"), "3");
  EXPECT_EQ(CADATextSpeech::GetInstance().m_iBufferBitforLangID, 3);
  EXPECT_EQ(Ini(voiceIni_, "Speech", "BufferValueforLang1"), "A");
  EXPECT_EQ(Ini(voiceIni_, "Speech", "BufferValueforLang2"), "B");
  EXPECT_EQ(Ini(std::string(g_szInstallRoot) + "\\Vistel\\voice\\voice_xml.ini", "audioID_ParamSourceID", "0105"), "P7");
  // Consumed, with its backup beside it.
  EXPECT_FALSE(fs::exists(tree_.root() / "Vistel/reserved/HLX/HLXXML.xml"));
  EXPECT_TRUE(fs::exists(tree_.root() / "Vistel/reserved/HLX/HLXXML_Backup.xml"));
  EXPECT_FALSE(fs::exists(tree_.root() / "Vistel/voice/000t")) << "no first file: no template folder";
}

// 0200.txt exists before the run, so its text is spliced in; the link to 0999 finds no file and
// adds nothing, and the placeholder becomes an empty fill region.
TEST_F(VoiceXmlTest, LinksAreResolvedFromVoiceFilesAndPlaceholdersBecomeFillRegions) {
  tree_.Write("Vistel/voice/000/0200.txt", "LINKED");
  Host("HLXXML.xml",
       "<Root><Audio audioID=\"0300\"><Text lang=\"en\">A<Link audioID=\"0200\"/>B<Link audioID=\"0999\"/>C"
       "<PlaceHolder/></Text></Audio>"
       "<Audio audioID=\"0301\"><Text lang=\"en\">X<Link audioID=\"..\\..\\secret\"/>Y</Text></Audio></Root>");
  // The file outside the voice folder exists before Run, so the empty result comes from the path
  // check and not from a missing file.
  tree_.Write("Vistel/secret.txt", "SECRET");
  Run();
  EXPECT_EQ(Voice("0300.txt"), "[engine1]\r\nALINKEDBC<!--fill begin--><!--fill end-->\r\n");
  EXPECT_EQ(Voice("0301.txt"), "[engine1]\r\nXY\r\n") << "a link outside the voice folder reads nothing";
}

// IDs holding =, ], ; or path parts, and a ParamSourceID with a line break, must leave no key,
// section or file behind.
TEST_F(VoiceXmlTest, UnsafeIdsNeitherNameFilesNorBecomeIniEntries) {
  Host("HLXXML.xml",
       "<Root><Keyboard keyboardID=\"K=1\"><Key pos=\"1\" code=\"F6\"/></Keyboard>"
       "<Audio audioID=\"a]b;c\" keyboardID=\"K1\"/>"
       "<Audio audioID=\"..\\..\\x\"><Text lang=\"en\">T</Text></Audio>"
       "<Audio audioID=\"0400\" ParamSourceID=\"P\r\n[Speech]\"/></Root>");
  Run();
  const std::string ini = tree_.Read("Vistel/voice/voice.ini");
  EXPECT_EQ(ini.find("K=1"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("a]b"), std::string::npos) << ini;
  EXPECT_FALSE(fs::exists(tree_.root() / "Vistel/x.txt"));
  EXPECT_EQ(tree_.Read("Vistel/voice/voice_xml.ini").find("[Speech]"), std::string::npos);
}

TEST_F(VoiceXmlTest, HostFileIsKeptWhenItCannotBeConverted) {
  // This host file is cut short and fails to parse, but the next one is still converted and
  // consumed.
  Host("HLXXML.xml", "<Root><Audio audioID=\"0105\">");
  Host("HLXXML3.xml", "<Root><Audio audioID=\"0107\"/></Root>");
  Run();
  EXPECT_TRUE(fs::exists(tree_.root() / "Vistel/reserved/HLX/HLXXML.xml")) << "not converted: kept";
  EXPECT_FALSE(fs::exists(tree_.root() / "Vistel/reserved/HLX/HLXXML3.xml"));
  EXPECT_TRUE(fs::exists(tree_.root() / "Vistel/voice/000/0107.txt"));
  CConvertXMLVoice converter;
  EXPECT_EQ(converter.ConvertConfigXmlFile(""), 0);
  EXPECT_EQ(converter.ConvertConfigXmlFile(nullptr), 0);
}

// Screen 105 inserts itself, so the run finishing shows the derivation gets past the cycle.
TEST_F(VoiceXmlTest, KeyMapsAreDerivedFromInsertedScreensUnlessTheFirstFileLoaded) {
  // Screen 105 inserts 106 and itself; 106 inserts 107. Audio 0106 and 0107 name keyboards.
  tree_.Write("Vistel/script/000/105.txt", "TOP\x0e" "106\x0e" "105");
  tree_.Write("Vistel/script/000/106.txt", "MID\x0e" "107");
  tree_.Write("Vistel/script/000/107.txt", "END");
  const std::string xml =
      "<Root><Keyboard keyboardID=\"K6\"><Key pos=\"2\" code=\"F6\"/><Key pos=\"10\" code=\"F5\"/></Keyboard>"
      "<Keyboard keyboardID=\"K7\"><Key pos=\"2\" code=\"F4\"/><Key pos=\"9\" code=\"F3\"/></Keyboard>"
      "<Audio audioID=\"0106\" keyboardID=\"K6\"/><Audio audioID=\"0107\" keyboardID=\"K7\"/>"
      "<Audio audioID=\"0105\"><Text lang=\"en\">Menu</Text></Audio></Root>";
  Host("HLXXML.xml", xml);
  Run();
  // pos texts in text order: "10" (K6, F5), "2" (K6 first, F6), "9" (K7, F3).
  EXPECT_EQ(Ini(voiceIni_, "Keymap", "0105"), "2,8,_,7,_,_,_,_");

  // With the first file present the second folder is written and nothing is derived.
  fs::remove(tree_.root() / "Vistel/voice/voice.ini");
  Host("PRE_HLXXML.xml", "<Root/>");
  Host("HLXXML.xml", xml);
  Run();
  EXPECT_EQ(Ini(voiceIni_, "Keymap", "0105"), "<none>");
  EXPECT_TRUE(fs::exists(tree_.root() / "Vistel/voice/000t/0105.txt"));
}

}  // namespace

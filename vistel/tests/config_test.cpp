// The display configuration over program folders: defaults, names, colours,
// geometry, touch areas, rear keypad, custom controls, voice and the cheque list.
#include <gtest/gtest.h>

#include <functional>

#include "app/VistelLog.h"
#include "config/CConfiguration.h"
#include "vistel_test_support.h"

namespace {

using vistel_test::ProgramFolder;

TEST(Configuration, PathsComeFromTheProgramFile) {
  // The module folder is the program's folder, and VARNEL is its sibling, with a trailing
  // backslash. Without C:\WOSA\ScreenChequeInfo.txt the cheque list is read from VARNEL.
  CConfiguration conf("C:\\A\\Vistel\\Vistel.exe");
  EXPECT_EQ(conf.m_strModuleFolder, "C:\\A\\Vistel");
  EXPECT_EQ(conf.m_strVarnelFolder, "C:\\A\\VARNEL\\");
  EXPECT_EQ(conf.m_strVoiceXmlIni, "C:\\A\\Vistel\\voice\\voice_xml.ini");
  EXPECT_EQ(conf.m_strRearSettlementIni, "C:\\A\\Vistel\\reserved\\RearSettlement.ini");
  EXPECT_EQ(conf.m_strChequeInfoFile, "C:\\A\\VARNEL\\ScreenChequeInfo.txt") << "C:\\WOSA has none";
  EXPECT_NE(conf.m_hHtmlLoadlCompleted, nullptr);
}

// A WOSA list present at construction is chosen and read by the load. After the file is removed, a
// reload keeps the same path and reads zero cheques.
TEST(Configuration, ChequeListFileChosenOnceAtConstruction) {
  const std::string wosa = platform::DriveFolder('C') + "/WOSA";
  std::filesystem::create_directories(wosa);
  std::ofstream(wosa + "/ScreenChequeInfo.txt") << "[ChequeCount]\nTotalCount=1\n[ChequeInfo_0]\nSN=W1\n";
  ProgramFolder tree;
  CConfiguration* c = tree.Load();
  EXPECT_EQ(c->m_strChequeInfoFile, "C:\\WOSA\\ScreenChequeInfo.txt");
  EXPECT_EQ(std::u16string(c->m_tChequeInfo.aCheques[0].szSN), u"W1") << "read by the load";
  std::filesystem::remove(wosa + "/ScreenChequeInfo.txt");
  c->vLoad();
  EXPECT_EQ(c->m_strChequeInfoFile, "C:\\WOSA\\ScreenChequeInfo.txt") << "the choice stays";
  EXPECT_EQ(c->m_tChequeInfo.wCount, 0);
}

// With no files every setting takes its default, and the load writes a screen.ini that holds only
// CurrentResolution=05, with CRLF line ends.
TEST(Configuration, NoFilesGiveTheDefaultsAndAScreenIniWithTheResolutionOnly) {
  ProgramFolder tree;
  CConfiguration* c = tree.Load();
  EXPECT_EQ(c->m_nProtocol, 0);
  EXPECT_EQ(c->m_strLastScreen, "003");
  EXPECT_EQ(c->m_strZeroScreen, "010");
  EXPECT_EQ(c->m_strAdaDefaultScreen, "") << "\"0\" switches the default screen off";
  EXPECT_EQ(c->m_strInitResolution, "05");
  EXPECT_EQ(c->m_nCodePage, static_cast<int>(GetACP()));
  EXPECT_EQ(c->m_iWaitLoadInitialScreenTime, 10000);
  EXPECT_EQ(c->m_strEdgeHttpHead, "https://");
  EXPECT_EQ(c->m_crForeground, 0xFFFFFF);
  EXPECT_EQ(c->m_crBackground, 0x000060);
  EXPECT_EQ(c->m_crTextBackground, 0xFFFFFFF);
  EXPECT_EQ(c->m_crText, 0);
  EXPECT_EQ(c->m_nMainScreenWidth, 800);
  EXPECT_EQ(c->m_bDoubleScreen, 0);
  EXPECT_EQ(c->m_nDisableTaskbar, 1);
  EXPECT_EQ(c->m_nMaintColumns, 40);
  EXPECT_EQ(c->m_nMaintRows, 20);
  EXPECT_DOUBLE_EQ(c->m_dBeforBTNPercent, 0.375);
  EXPECT_EQ(c->m_vecEngines, std::vector<std::string>{"Microsoft Sam"});
  EXPECT_EQ(c->m_nVolume, 75);
  EXPECT_EQ(c->m_nRepetition, 1);
  EXPECT_EQ(c->m_nRepeatWaitTime, 2000);
  EXPECT_EQ(c->m_nCustomControlCount, 0);
  EXPECT_EQ(c->m_cCharsetNameForSelectFont, '#');
  EXPECT_EQ(tree.Read("screen.ini"), "[Application]\r\nCurrentResolution=05\r\n");
}

TEST(Configuration, TheSampleInstallConfigurationLoads) {
  ProgramFolder tree("sample");
  // The build may name the folder relative to the build folder (the parent of the programs' folder).
  std::filesystem::path samples = VISTEL_SAMPLES_DIR;
  // A relative samples path is resolved against the parent of the programs' folder.
  if (samples.is_relative()) samples = std::filesystem::path(atm_test::BinPath("..")) / samples;
  std::filesystem::copy(samples, tree.folder, std::filesystem::copy_options::recursive |
                                                              std::filesystem::copy_options::overwrite_existing);
  CConfiguration* c = tree.Load();
  EXPECT_EQ(c->m_nProtocol, 0);
  EXPECT_EQ(c->m_strLastScreen, "003");
  EXPECT_EQ(c->m_strInitResolution, "05");
  EXPECT_EQ(c->m_crBackground, 0x000060);
  EXPECT_EQ(c->m_bDoubleScreen, 0);
  EXPECT_EQ(c->m_vecEngines, std::vector<std::string>{"Microsoft Sam"});
  EXPECT_EQ(c->m_nKeypadMode, 0);
  EXPECT_NE(tree.Read("screen.ini").find("CurrentResolution=05"), std::string::npos);
  EXPECT_TRUE(tree.Exists("script/000/KeyboardDataMap.ini"));
  EXPECT_TRUE(tree.Exists("script/Templates")) << "the folder of the buffer answer files";
}

// One screen.ini (and its neighbours) per case, and what the load makes of it.
struct Case {
  const char* name;
  const char* screenIni;
  std::function<void(const CConfiguration&)> check;
  const char* voiceIni = nullptr;
  const char* rearIni = nullptr;
};

// What the cases show: short numeric screen names are padded to three digits, an empty ZeroScreen
// gives "000", "A1" gives "000" while the three-character "A01" stays, and -1 empties
// AdaDefaultScreen.
TEST(Configuration, KeysOfATableOfScreenIniFiles) {
  const Case cases[] = {
      {"short names", "[Application]\nLastScreen=5\nZeroScreen=\nAdaDefaultScreen=7\n",
       [](const CConfiguration& c) {
         EXPECT_EQ(c.m_strLastScreen, "005");
         EXPECT_EQ(c.m_strZeroScreen, "000");
         EXPECT_EQ(c.m_strAdaDefaultScreen, "007");
       }},
      {"long and odd names", "[Application]\nLastScreen=12345\nAdaDefaultScreen=-1\nZeroScreen=A1\n",
       [](const CConfiguration& c) {
         EXPECT_EQ(c.m_strLastScreen, "12345");
         EXPECT_EQ(c.m_strAdaDefaultScreen, "");
         EXPECT_EQ(c.m_strZeroScreen, "000");
       }},
      {"three letters stay", "[Application]\nAdaDefaultScreen=A01\n",
       [](const CConfiguration& c) { EXPECT_EQ(c.m_strAdaDefaultScreen, "A01"); }},
      {"search orders", "[Application]\nReadHtmlTxtOrder=3\nReadLocalScreenTxtOrder=2\nCodePage=65001\n",
       [](const CConfiguration& c) {
         // An out-of-range search order of 3 loads as 1, while 2 is kept.
         EXPECT_EQ(c.m_nReadHtmlTxtOrder, 1);
         EXPECT_EQ(c.m_nReadLocalScreenTxtOrder, 2);
         EXPECT_EQ(c.m_nCodePage, 65001);
       }},
      {"colours", "[Application]\nForegroundColor=00FF00\nBackgroundColor=zz\nTextBackgroundColor=0x12\n",
       [](const CConfiguration& c) {
         // Colours are hexadecimal with or without 0x; a value with no hexadecimal digit keeps the
         // default.
         EXPECT_EQ(c.m_crForeground, 0x00FF00);
         EXPECT_EQ(c.m_crBackground, 0x000060) << "no hexadecimal digit keeps the colour";
         EXPECT_EQ(c.m_crTextBackground, 0x12);
         EXPECT_EQ(c.m_crText, 0);
       }},
      {"sub offset alone switches the double screen on", "[DoubleScreen_mode]\nSubOffsetY=1\nSubScreenWidth=1024\n",
       [](const CConfiguration& c) {
         // SubOffsetY alone turns double-screen mode on, while isDoubleScreen=2 does not.
         EXPECT_EQ(c.m_bDoubleScreen, 1);
         EXPECT_EQ(c.m_nDoubleScreenSubWidth, 1024);
       }},
      {"isDoubleScreen 2 does not", "[DoubleScreen_mode]\nisDoubleScreen=2\n",
       [](const CConfiguration& c) { EXPECT_EQ(c.m_bDoubleScreen, 0); }},
      {"isDoubleScreen 1 does", "[DoubleScreen_mode]\nisDoubleScreen=1\nSubScreenHeight=768\n",
       [](const CConfiguration& c) {
         EXPECT_EQ(c.m_bDoubleScreen, 1);
         EXPECT_EQ(c.GetScreenSize().cy, 768);
       }},
      {"screen data size only with both values",
       "[DoubleScreen_mode]\nScreenDataWidth=1024\nMainScreenWidth=640\nMainScreenHeight=480\n",
       [](const CConfiguration& c) {
         // ScreenDataWidth without ScreenDataHeight is ignored, so the data size is the 640 x 480
         // main screen.
         EXPECT_EQ(c.GetScreenDataSize().cx, 640);
         EXPECT_EQ(c.GetScreenDataSize().cy, 480);
       }},
      {"debug mode unlocks the screen", "[screen_mode]\nDebugMode=1\nDisableTaskbar=1\nDisableMenu=1\n",
       [](const CConfiguration& c) {
         // DebugMode=1 forces the taskbar, menu, cursor and top-mode switches to 0, whatever the
         // file says.
         EXPECT_EQ(c.m_nDisableTaskbar, 0);
         EXPECT_EQ(c.m_nDisableMenu, 0);
         EXPECT_EQ(c.m_nDisableCursor, 0);
         EXPECT_EQ(c.m_nDisplayTopMode, 0);
       }},
      {"fractions all below one", "[ScreenPercent]\nIsUseBTNPercent=1\nBeforBTNPercent=0.5\nBetweenBTNPercent=0.25\n",
       [](const CConfiguration& c) {
         EXPECT_DOUBLE_EQ(c.m_dBeforBTNPercent, 0.5);
         EXPECT_DOUBLE_EQ(c.m_dBetweenBTNPercent, 0.25);
       }},
      {"a fraction of one keeps all defaults", "[ScreenPercent]\nIsUseBTNPercent=1\nBeforBTNPercent=1.0\nBetweenBTNPercent=0.25\n",
       [](const CConfiguration& c) {
         // The two fractions load only together: one value of 1.0 keeps both defaults, 0.375 and
         // 0.625.
         EXPECT_DOUBLE_EQ(c.m_dBeforBTNPercent, 0.375);
         EXPECT_DOUBLE_EQ(c.m_dBetweenBTNPercent, 0.625);
       }},
      {"charset names", "[Application]\nCharsetNameForSelectFont=abc\nCharSetForDisplayPassword=\n",
       [](const CConfiguration& c) {
         // Only the first character of the charset name is kept; an empty password charset stays
         // empty.
         EXPECT_EQ(c.m_cCharsetNameForSelectFont, 'a');
         EXPECT_EQ(c.m_strCharSetForDisplayPassword, "");
       }},
      {"voice engines", "[Application]\n",
       [](const CConfiguration& c) {
         // EngineCount=3 with only Engine1 fills the missing engines with the default. Repetition
         // 2 loads as 3, and the wait times load as milliseconds (3 gives 3000, 1 gives 1000).
         EXPECT_EQ(c.m_vecEngines, (std::vector<std::string>{"Anna", "Microsoft Sam", "Microsoft Sam"}));
         EXPECT_EQ(c.m_nRepetition, 3);
         EXPECT_EQ(c.m_nRepeatWaitTime, 3000);
         EXPECT_EQ(c.m_nInsertTextWaitTime, 1000);
         EXPECT_EQ(c.m_nVolume, 150) << "stored, never applied";
         EXPECT_EQ(c.m_strSourceID, "1, 2");
       },
       "[Speech]\nEngineCount=3\nEngine1=Anna\nRepetition=2\nRepeatWaitTime=3\nInsertTextWaitTime=1\nVolume=150\nsourceID=1, 2\n"},
      {"no engine count below one", "[Application]\n",
       [](const CConfiguration& c) { EXPECT_EQ(c.m_vecEngines, std::vector<std::string>{"Bob"}); },
       "[Speech]\nEngineCount=-4\nEngine1=Bob\n"},
      {"rear keypad", "[Application]\n",
       [](const CConfiguration& c) {
         // The rear keypad takes left, top, right, bottom as given (10,20,110,80). A line with
         // three numbers leaves slot 11 empty, and the CL text lands in slot 13.
         EXPECT_EQ(c.m_aKeypadRects[0].right, 110);
         EXPECT_EQ(c.m_aKeypadRects[0].bottom, 80);
         EXPECT_EQ(c.m_aKeypadRects[11].right, 0) << "three numbers leave the rectangle";
         EXPECT_EQ(c.m_aKeypadTexts[13], "<div>CL</div>");
       },
       nullptr,
       "[KEY_POS]\nNnumber_Key_0=10,20,110,80\nCancel_Key=1,2,3\n[KEY_DIV]\nNnumber_Key_CL=<div>CL</div>\n"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Each case gets its own program folder.
    ProgramFolder tree(test.name);
    tree.Write("screen.ini", test.screenIni);
    if (test.voiceIni) tree.Write("voice/voice.ini", test.voiceIni);
    if (test.rearIni) tree.Write("reserved/RearSettlement.ini", test.rearIni);
    CConfiguration* c = tree.Load();
    test.check(*c);
    // A second load gives the same result (lists are not doubled).
    c->vLoad();
    test.check(*c);
  }
}

// The image must exist in the image folder, and "|RAW" turns on the raw flag. An extra part, a
// climb out of the folder or an absolute path gives no image and a raw flag of 0.
TEST(Configuration, BackgroundImageIsAPictureOfTheImageFolder) {
  struct Row {
    const char* value;
    bool withFile;
    bool expectPath;
    int raw;
  };
  const Row rows[] = {
      {"bg.png|RAW", true, true, 1},
      {"bg.png", true, true, 0},
      {"bg.png|RAW|x", true, false, 0},
      {"bg.png", false, false, 0},
      {"..\\..\\secret.png", true, false, 0},
      {"C:\\bg.png", true, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    ProgramFolder tree("bg");
    tree.Write("screen.ini", std::string("[Application]\nBackgroundImage=") + row.value + "\n");
    if (row.withFile) tree.Write("image/bg.png", "png");
    CConfiguration* c = tree.Load();
    EXPECT_EQ(c->m_strBackgroundImage, row.expectPath ? tree.Windows("image\\bg.png") : "");
    EXPECT_EQ(c->m_bBackgroundImageRaw, row.raw);
  }
}

TEST(Configuration, TouchKeyRectanglesAndTheirHitTest) {
  ProgramFolder tree;
  // Pos_ values are x, y, width, height, spaces allowed: 10, 20, 100, 50 gives right 110 and
  // bottom 70.
  tree.Write("screen.ini", "[TouchKeyPosition]\nIsEnable=1\nPos_A=10, 20, 100, 50\nPos_B=10,20,100,50\nPos_F=1,2\n");
  tree.Load();
  EXPECT_EQ(g_aTouchKeyRects[0].left, 10);
  EXPECT_EQ(g_aTouchKeyRects[0].right, 110);
  EXPECT_EQ(g_aTouchKeyRects[0].bottom, 70);
  EXPECT_EQ(iHitTestTouchKeyRects(109, 69), 0) << "overlapping A and B: A";
  // (109, 69) hits but (110, 20) does not, so the right and bottom edges lie outside.
  EXPECT_EQ(iHitTestTouchKeyRects(110, 20), -1);
  EXPECT_EQ(g_aTouchKeyRects[5].right, 0) << "two numbers give an empty rectangle";
  // IsEnable 0 keeps what an earlier load put there.
  tree.Write("screen.ini", "[TouchKeyPosition]\nIsEnable=0\nPos_A=0,0,1,1\n");
  // With IsEnable=0 the rectangles are not read again, and the earlier ones stay.
  tree.Load();
  EXPECT_EQ(g_aTouchKeyRects[0].right, 110);
}

TEST(Configuration, RearKeypadKeysByMode) {
  ProgramFolder tree;
  tree.Write("reserved/RearSettlement.ini",
             "[KEY_POS]\nNnumber_Key_1=0,0,10,10\nNnumber_Key_C=10,0,20,10\nCancel_Key=20,0,30,10\n"
             "Nnumber_Key_E=30,0,40,10\nNnumber_Key_CL=30,0,50,10\n");
  CConfiguration* c = tree.Load();
  struct Row {
    int mode;
    int x;
    bool hit;
    char key;
  };
  // Mode 0 and mode 3 hit nothing. Mode 1 takes only Cancel_Key, as '%'. Mode 2 takes the number
  // keys, with C as '%', E as '!' and CL as '@', but not Cancel_Key. At x = 35 both E and CL
  // match, and E wins.
  const Row rows[] = {{0, 5, false, 0},  {1, 5, false, 0},   {1, 25, true, '%'}, {2, 5, true, '1'},
                      {2, 15, true, '%'}, {2, 25, false, 0}, {2, 35, true, '!'}, {2, 45, true, '@'},
                      {3, 5, false, 0}};
  for (const Row& row : rows) {
    c->m_nKeypadMode = row.mode;
    char key = 0;
    EXPECT_EQ(c->bGetTouchPinKey(row.x, 5, key), row.hit) << row.mode << " " << row.x;
    EXPECT_EQ(key, row.key) << row.mode << " " << row.x;
  }
}

TEST(Configuration, CustomControlsOnlyForTheWebViewHost) {
  const std::string guid = "{0x1,0x2,0x3,0x4,0x5,0x6,0x7,0x8,0x9,0xA,0xB}";
  // Controls load only when BrowserType=1. A value is a name, then two GUIDs of 11 numbers each,
  // separated by '|'.
  std::string ini = "[Application]\nBrowserType=1\n[CustomControl]\n";
  ini += "Control_1=  Camera  |" + guid + "|" + guid + "\n";
  // A blank control line and one with only two parts are skipped.
  ini += "Control_2= \nControl_3=two|parts\n";
  ini += "Control_4=Blank|0x1,0x2 ,0x3,0x4,0x5,0x6,0x7,0x8,0x9,0xA,0xB|" + guid + "\n";
  // Control_100 is read and Control_101 is not, so the three controls are Camera, Blank and Last.
  ini += "Control_100=Last|" + guid + "|" + guid + "\nControl_101=Never|" + guid + "|" + guid + "\n";
  ProgramFolder tree;
  tree.Write("screen.ini", ini);
  CConfiguration* c = tree.Load();
  // The second load must not add the controls again, so the count stays 3.
  c->vLoad();
  ASSERT_EQ(c->m_nCustomControlCount, 3);
  EXPECT_EQ(std::u16string(c->m_aCustomControls[0].szName), u"Camera");
  EXPECT_EQ(c->m_aCustomControls[0].clsid.data1, 1u);
  EXPECT_EQ(c->m_aCustomControls[0].clsid.data4[7], 0xB);
  // The blank inside the second number makes data2 0xFFFF.
  EXPECT_EQ(c->m_aCustomControls[1].clsid.data2, 0xFFFF) << "a blank inside a number gives all ones";
  EXPECT_EQ(std::u16string(c->m_aCustomControls[2].szName), u"Last");

  tree.Write("screen.ini", "[Application]\nBrowserType=0\n" + ini.substr(ini.find("[CustomControl]")));
  EXPECT_EQ(tree.Load()->m_nCustomControlCount, 0);
}

TEST(Configuration, CursorOverrideRestoresTheSettingFromBeforeIt) {
  ProgramFolder tree;
  tree.Write("screen.ini", "[screen_mode]\nDisableCursor=3\n");
  CConfiguration* c = tree.Load();
  c->m_cursor.vRestoreCursor();
  // Restoring before any override changes nothing.
  EXPECT_EQ(c->m_nDisableCursor, 3) << "nothing to restore";
  c->m_cursor.vShowCursor();
  EXPECT_EQ(c->m_nDisableCursor, 0);
  // ShowCursor returns the new display counter, so one extra call minus 1 reads the counter before
  // it, and the next call undoes that call.
  EXPECT_GE(ShowCursor(TRUE) - 1, 0);
  ShowCursor(FALSE);
  c->m_cursor.vHideCursor();
  EXPECT_LT(ShowCursor(FALSE) + 1, 0);
  ShowCursor(TRUE);
  c->m_cursor.vRestoreCursor();
  // Restoring brings back the value from before the first override and clears m_bOverride.
  EXPECT_EQ(c->m_nDisableCursor, 3);
  EXPECT_EQ(c->m_cursor.m_bOverride, 0);
}

TEST(ChequeList, ReadsAtMostFiftyChequesWithTheirTextLimits) {
  ProgramFolder tree;
  const std::string sn70(70, 'S');
  // TotalCount 3 with four sections reads only sections 0 to 2.
  std::string file = "[ChequeCount]\nTotalCount=3\nTotalAmount=" + std::string(31, '9') + "\nTotalPage=70000\n";
  for (int i = 0; i < 4; ++i)
    file += "[ChequeInfo_" + std::to_string(i) + "]\nChequeFrontImage=f" + std::to_string(i) + ".jpg\nSN=" + sn70 + "\n";
  tree.Write("list.txt", file);
  tScreenChequeInfo info;
  vLoadScreenChequeInfo(&info, tree.Windows("list.txt").c_str());
  EXPECT_EQ(info.wCount, 3);
  EXPECT_EQ(std::u16string(info.aCheques[2].szFrontImage), u"f2.jpg");
  EXPECT_EQ(info.aCheques[3].szFrontImage[0], 0) << "the fourth section is not read";
  // SN is cut to 62 characters and the total amount to 30, and the page count keeps its low 16
  // bits: 70000 gives 4464.
  EXPECT_EQ(std::u16string(info.aCheques[0].szSN).size(), 62u);
  EXPECT_EQ(std::u16string(info.szTotalAmount).size(), 30u);
  EXPECT_EQ(info.wTotalPage, static_cast<uint16_t>(70000 & 0xFFFF));

  std::string many = "[ChequeCount]\nTotalCount=60\n";
  for (int i = 0; i < 60; ++i) many += "[ChequeInfo_" + std::to_string(i) + "]\nSN=n" + std::to_string(i) + "\n";
  tree.Write("list.txt", many);
  vLoadScreenChequeInfo(&info, tree.Windows("list.txt").c_str());
  // A count of 60 is kept as given, and entry 49 is filled.
  EXPECT_EQ(info.wCount, 60);
  EXPECT_EQ(std::u16string(info.aCheques[49].szSN), u"n49");

  // A missing file leaves zero cheques and a cleared first entry.
  vLoadScreenChequeInfo(&info, tree.Windows("missing.txt").c_str());
  EXPECT_EQ(info.wCount, 0);
  EXPECT_EQ(info.aCheques[0].szSN[0], 0);
  vLoadScreenChequeInfo(&info, nullptr);
}

}  // namespace

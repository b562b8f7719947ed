// Date and time templates, repeated characters, filled and blinking
// rectangles, page bands, absolute positions and the closing of the run.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/CAtmcApp.h"

#include "player_support.h"
#include "recording_page_host.h"

namespace {

using vistel_test::Has;
using vistel_test::PlayerFixture;

// Played with ShownPlayer(1). Play runs a script and returns the last call recorded by the page
// host.
struct Areas : vistel_test::ShownPlayer {
  Areas() : ShownPlayer(1) {}
  std::string Play(const std::u16string& script) {
    PlayScript(script);
    return vistel_test::LastCall(host);
  }
  // The script after the DDT block at its start was handled.
  std::u16string AfterDateTime(const std::string& templ) {
    // The template goes into script 050 of language folder 000. The script is ESC ":050" followed
    // by REST, and the block is read and handled directly. The first five characters, as many as
    // ESC:050 holds, are skipped, leaving the expansion followed by REST.
    tree.Write("script/000/050.txt", templ);
    player->m_strScripts = u"\x1B:050REST";
    player->m_oBlock = tScriptBlock();
    tScriptBlock block;
    EXPECT_TRUE(player->bNextBlock(block));
    EXPECT_EQ(player->DisplayDateTime(block), 1);
    return player->m_strScripts.substr(5);
  }
};


// Builds the expected expansion: one clock sequence with the format and 200, then one cell
// sequence for each character the template filled. For example, "HH:RR:SS" fills 8 cells.
std::u16string Clock(const std::u16string& format, int cells) {
  std::u16string out = u"\x1BPCLKCK(" + format + u";200)\x1B\\";
  for (int i = 0; i < cells; ++i) out += u"\x1BPTCCESCNC\x1B\\";
  return out;
}

TEST(PlayerDateTime, TemplatesByTable) {
  struct Case {
    const char* templ;
    std::u16string expected;
  };
  const Case cases[] = {
      {"HH:RR:SS", Clock(u"%I:%M:%S", 8)},
      {"[M]Now HH:RR:SS[AM!PM]", u"Now " + Clock(u"%H:%M:%S%P", 10)},
      {"[A!P]HH:RR:SS", Clock(u"%I:%M:%S%P", 9)},
      {"[AM!PM]DD/MM/YY", Clock(u"%d/%m/%y", 8)},
      {"A HH:RR B HH:RR C MM-DD-YY[]", u"A " + Clock(u"%I:%M", 5) + u" B " + Clock(u"%I:%M", 5) + u" C " +
                                          Clock(u"%m-%d-%y", 8)},
      {"DD\\MM\\YY", Clock(u"%d\\%m\\%y", 8)},
      {"hh:rr:ss", u"hh:rr:ss"},
  };
  for (const Case& c : cases) {
    // A fresh fixture for each case, so no script or block state carries over between templates.
    Areas a;
    EXPECT_EQ(vistel_test::Visible(a.AfterDateTime(c.templ)), vistel_test::Visible(c.expected + u"REST")) << c.templ;
  }
}

TEST(PlayerDateTime, PlayedAsClocksAndAMissingScreen) {
  Areas a;
  a.tree.Write("script/000/051.txt", "Time HH:RR");
  // X follows the DDT call and must still be shown as text after the clock. Script 052 was never
  // written, so its call only logs a failure.
  const std::string got = a.Play(u"\f\x1B:051X");
  EXPECT_TRUE(Has(got, "create_clock(\"ZEP_CLOCK_1\", \"%I:%M\", 200);")) << got;
  EXPECT_TRUE(Has(got, ">X</FONT>")) << got;
  a.Play(u"\f\x1B:052");
  EXPECT_TRUE(Has(a.Log(), "Call Func-DisplayDateTime FAIL- sr.m_bValid is not Invalid"));
}

TEST(PlayerAreas, RepeatedCharacters) {
  Areas a;
  // The count 005 writes five '*'. The 1 sets the background to palette entry 1's colour. X, the
  // ninth character counting the ESC, is not consumed and shows as text with Y.
  std::string got = a.Play(u"\f\x1BR0051F*XY");
  EXPECT_TRUE(Has(got, ">*****</FONT>")) << got;
  EXPECT_TRUE(Has(got, ">XY</FONT>")) << "the ninth character is played again: " << got;
  EXPECT_TRUE(Has(got, "background-color:" + sWideToUtf8(sColourText(pPaletteEntry(u"1").crColour)))) << got;
  // A count of 003 with \v before A gives three lowercase a. With count 000, no '*' appears at
  // all.
  got = a.Play(u"\f\x1BR00310\vAZ");
  EXPECT_TRUE(Has(got, ">aaa</FONT>")) << got;
  EXPECT_TRUE(Has(got, ">Z</FONT>")) << got;
  got = a.Play(u"\f\x1BR00010*Q");
  EXPECT_FALSE(Has(got, "*"));
}

TEST(PlayerAreas, RectanglesBandsAndPositions) {
  Areas a;
  // The letters after U are read as top, left, bottom, right. @ gives top 0px and A gives left
  // 20px. C as right gives three '#', and A as bottom gives a second row 30px lower. With left P
  // beyond right A, the area is refused and logged.
  std::string got = a.Play(u"\f\x1BU@AAC01#");
  EXPECT_TRUE(Has(got, "left:20px; top:0px;\">\n<FONT STYLE=")) << got;
  EXPECT_TRUE(Has(got, ">###</FONT></DIV>")) << got;
  EXPECT_TRUE(Has(got, "left:20px; top:30px;")) << "two rows: " << got;
  a.Play(u"\f\x1BU@PAA01#");
  EXPECT_TRUE(Has(a.Log(), "Postion error, l:P, r:A, t:@, b:A"));
  // Each three-digit code must appear as the milliseconds in the last argument of the blink call.
  // 000 gives 500, 001 gives 800, 255 gives 204000, 256 gives 100 and 300 gives 4500.
  for (const auto& [digits, ms] : std::vector<std::pair<std::u16string, int>>{
           {u"000", 500}, {u"001", 800}, {u"255", 204000}, {u"256", 100}, {u"300", 4500}}) {
    got = a.Play(u"\f\x1BW@ABC" + digits);
    EXPECT_TRUE(Has(got, ", " + std::to_string(ms) + ");")) << got;
  }
  const std::string page = a.tree.Windows("html/000/band.html");
  // A page in the display folder with 2500 and B makes an iframe at top 450 with width 800 and
  // height 150. An outside address, or Q in place of B, makes none.
  got = a.Play(u"\f\x1BZV\"" + sWide(page) + u"\"2500B000000");
  EXPECT_TRUE(Has(got, "<IFRAME SCROLLING=\"no\" SRC=\"")) << got;
  EXPECT_TRUE(Has(got, "left:0px; top:450px; width:800px; height:150px;")) << got;
  got = a.Play(u"\f\x1BZV\"http://example.invalid/\"2500B000000");
  EXPECT_FALSE(Has(got, "<IFRAME")) << "only pages of the display folder: " << got;
  got = a.Play(u"\f\x1BZV\"" + sWide(page) + u"\"2500Q000000");
  EXPECT_FALSE(Has(got, "<IFRAME"));
  a.Play(u"\f\x1BX50002500");
  // X with 5000 and 2500 switches to pixel positioning at 400, 450.
  EXPECT_EQ(a.player->m_oTextState.m_iPixelX, 400);
  EXPECT_EQ(a.player->m_oTextState.m_iPixelY, 450);
  EXPECT_EQ(a.player->m_oTextState.m_bPixelPos, 1);
}

}  // namespace

namespace {

TEST(PlayerSettings, ResolutionLanguagePaletteAndTransitionTime) {
  Areas a;
  a.player->m_oTextState.m_strResolution = u"05";
  const size_t before = a.Log().size();
  // Two CRS for 04 while the resolution is 05 log exactly one write. They store 04 in
  // CurrentResolution of the screen ini, and each one adds a form feed to the log.
  a.Play(u"\x1BM04X\x1BM04Y");
  const std::string log = a.Log().substr(before);
  size_t writes = 0;
  // Starting each search one past the last hit counts every occurrence of the message.
  for (size_t at = log.find("bChangeResolution:Application-Write Resolution-[04]."); at != std::string::npos;
       at = log.find("bChangeResolution:Application-Write Resolution-[04].", at + 1))
    ++writes;
  EXPECT_EQ(writes, 1u);
  EXPECT_EQ(a.player->m_oTextState.m_strResolution, u"04");
  char value[16];
  GetPrivateProfileStringA("Application", "CurrentResolution", "", value, sizeof(value), a.conf->m_strScreenIni.c_str());
  EXPECT_STREQ(value, "04");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\f'), 2) << "each CRS clears the screen";
  a.Play(u"\x1BM99");
  EXPECT_EQ(a.player->m_oTextState.m_strResolution, u"05") << "an unknown code is 05";
  // The language of later look-ups.
  a.tree.Write("script/002/060.txt", "HH:RR");
  // L002 makes later script look-ups use folder 002, so script 060 written there is found.
  a.Play(u"\x1BL002\x1B:060");
  EXPECT_EQ(CAtmcApp::oGetInstance()->m_iLanguageBase, 2);
  EXPECT_FALSE(Has(a.Log(), "DisplayDateTime FAIL"));
  // m_iLanguageBase belongs to the application singleton, so it is put back to 0 before the
  // following plays.
  CAtmcApp::oGetInstance()->m_iLanguageBase = 0;
  a.Play(u"\x1BO007");
  EXPECT_TRUE(Has(a.Log(), "ESC-O function  DACFile=7"));
  a.Play(u"\x1BYP0800");
  EXPECT_EQ(a.player->m_oTextState.m_iEffectTime, 800);
  a.Play(u"\x1BYQ0800");
  EXPECT_TRUE(Has(a.Log(), "Failed processing:[Script block[SET"));
}

}  // namespace

#include "player/TouchKeys.h"

namespace {

TEST(PlayerTouchKeys, GridCellsAndASmallScreen) {
  PlayerFixture hlx(0);
  // The messages name the grid cell each point falls in. A cell without a key gives -1, and the
  // Ddc grid is checked in the same way.
  EXPECT_EQ(iHitTouchKeyHlx(600, 200), 0) << "cell (24, 5)";
  EXPECT_EQ(iHitTouchKeyHlx(400, 100), -1) << "cell (16, 2)";
  EXPECT_EQ(iHitTouchKeyHlx(10, 15 * 37 + 1), 5);
  EXPECT_EQ(iHitTouchKey(600, 200), 0);
  EXPECT_EQ(iHitTouchKeyDdc(20 * 20, 8 * 30), 0);
  EXPECT_EQ(iHitTouchKeyDdc(0, 8 * 30), 8);
  // A screen of 20 x 10 pixels makes cells smaller than one pixel. The lookup must still answer 0
  // rather than divide by zero.
  PlayerFixture tiny(0, "[DoubleScreen_mode]\r\nScreenDataWidth=20\r\nScreenDataHeight=10\r\n");
  EXPECT_EQ(tiny.conf->GetScreenDataSize().cx, 20);
  EXPECT_EQ(iHitTouchKeyHlx(20, 6), 0) << "cells of one pixel, no division by zero";
}

}  // namespace

namespace {

// Digits fill the mask from the right. Each 0 position pads with zero when the digits run out, as
// 7 under **0.00 gives 0.07. A * position with no digit is dropped together with the separator
// before it. Digits beyond the mask's positions are lost, as 1234567 under *,***.00 gives
// 2,345.67. An empty mask returns the value unchanged.
TEST(PlayerCheques, MasksByTable) {
  struct Case {
    const char16_t* value;
    const char16_t* mask;
    const char16_t* expected;
  };
  const Case cases[] = {
      {u"12345", u"**,**0.00", u",123.45"}, {u"7", u"**0.00", u"0.07"},     {u"1234567", u"*,***.00", u"2,345.67"},
      {u"12", u"000", u"012"},              {u"123456", u"*0.00", u"34.56"}, {u"5", u"USD **0.00", u"USD0.05"},
      {u"99", u"", u"99"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sWideToUtf8(CScreenPlayer::sFillMask(c.value, c.mask, true)), sWideToUtf8(c.expected))
        << sWideToUtf8(c.value) << " / " << sWideToUtf8(c.mask);
}

TEST(PlayerCheques, PicturesCodeLinesAmountsAndTotals) {
  Areas a;
  a.tree.Write("cheques.txt",
               "[ChequeCount]\r\nTotalCount=2\r\nTotalAmount=150000\r\nTotalInserted=2\r\nCurrentPageIndexString=1/1\r\n"
               "[ChequeInfo_0]\r\nChequeFrontImage=f0.jpg\r\nChequeBackImage=b0.jpg\r\nDerivedAmount=100000\r\n"
               "EnteredAmount=0\r\nSN=SN-0001\r\n"
               "[ChequeInfo_1]\r\nChequeFrontImage=f1.jpg\r\nChequeBackImage=b1.jpg\r\nDerivedAmount=50000\r\n"
               "EnteredAmount=50000\r\nSN=SN-0002\r\n");
  // Points the configuration at the two-cheque file just written.
  a.conf->m_strChequeInfoFile = a.tree.Windows("cheques.txt");
  for (const char* f : {"image/f0.jpg", "image/b0.jpg", "image/f1.jpg", "image/b1.jpg"}) a.tree.Write(f, "x");
  a.tree.Write("script/000/700.txt", "\x0F@@**,***,**0.00");
  // Two front requests show f0 then f1. The request starting with 1 shows the back, b1, of the
  // last cheque shown.
  std::string got = a.Play(u"\f\x1BPt00050;25;x;abc\x1B\\\x1BPt00050;25;x;abc\x1B\\\x1BPt10050;25;x;abc\x1B\\");
  const size_t f0 = got.find("f0.jpg"), f1 = got.find("f1.jpg"), b1 = got.find("b1.jpg");
  ASSERT_NE(f0, std::string::npos) << got;
  ASSERT_NE(f1, std::string::npos) << got;
  ASSERT_NE(b1, std::string::npos) << "the back of the cheque shown last: " << got;
  EXPECT_LT(f0, f1);
  EXPECT_TRUE(Has(got, "width:400px; height=150px;")) << got;
  // A third front picture shows nothing; a fourth is refused.
  got = a.Play(u"\x1BPt00050;25;x;abc\x1B\\");
  EXPECT_FALSE(Has(got, ".jpg"));
  a.Play(u"\x1BPt00050;25;x;abc\x1B\\");
  EXPECT_TRUE(Has(a.Log(), "Failed processing:[Script block[CHEQUE_IMAGE"));
  // After a clear screen the list starts again.
  got = a.Play(u"\f\x1BPuABCD\x1B\\ \x1BPv000;700;002\x1B\\");
  EXPECT_TRUE(Has(got, "SN-0001")) << got;
  EXPECT_TRUE(Has(got, "1,000.00")) << "entered 0: the derived amount: " << got;
  // TotalAmount 150000 formats to 1,500.00 under the same mask. CurrentPageIndexString appears as
  // written.
  got = a.Play(u"\f\x1BPw005;700\x1B\\ \x1BPw001;000\x1B\\ \x1BPw000;000\x1B\\ \x1BPw003;000\x1B\\");
  EXPECT_TRUE(Has(got, "1,500.00")) << got;
  EXPECT_TRUE(Has(got, "1/1")) << "the page index text: " << got;
}

}  // namespace

// Screen fonts by designator, resolution codes and the colour setters.
#include <gtest/gtest.h>

#include "config/CConfiguration.h"
#include "config/tScreenFont.h"
#include "html/CHtmlBuilder.h"
#include "vistel_test_support.h"

namespace {

using vistel_test::ProgramFolder;

TEST(ScreenFont, DialectDefaultsAndSectionsInheritFromTheDefaultFont) {
  ProgramFolder tree;
  tree.Load();
  // No screen.ini has been written yet, so resolution "05" with set 'A' expects face
  // HLXAlphanumeric1 at 41 by 120 from the built-in defaults alone.
  tScreenFont hlx("05", u'A');
  EXPECT_EQ(hlx.strFace, "HLXAlphanumeric1");
  EXPECT_EQ(hlx.nWidth, 41);
  EXPECT_EQ(hlx.nHeight, 120);

  // Lowercase 'a' reads [FontConfig_a] and uppercase 'A' reads [FontConfig-A]. Set '7' has no
  // section, so it expects width 33 from the protocol and height 80 from [FontConfig-0].
  tree.Write("screen.ini", "[Application]\nProtocol=1\n[FontConfig-0]\nheight=80\n"
                           "[FontConfig_a]\nname=Small\n[FontConfig-A]\nname=Big\nnumbername=Digits\n");
  tree.Load();
  tScreenFont lower("03", u'a');
  tScreenFont upper("03", u'A');
  tScreenFont plain("03", u'7');
  EXPECT_EQ(plain.nWidth, 33) << "DDC dialect";
  EXPECT_EQ(plain.nHeight, 80) << "from the default font's section";
  EXPECT_EQ(lower.strFace, "Small");
  EXPECT_EQ(lower.strNumberFace, "Small") << "numbername defaults to the new face";
  EXPECT_EQ(upper.strFace, "Big");
  EXPECT_EQ(upper.strNumberFace, "Digits");
  EXPECT_EQ(lower.strResolution, "03");

  lower.strFace = "Chosen";
  lower.nWidth = 12;
  // vSave writes the changed face and width under the set's own section, [FontConfig_a], and not
  // under the default font's section.
  lower.vSave();
  const std::string ini = tree.Read("screen.ini");
  // The later searches start at this header, so a key that appears only in an earlier section
  // cannot match.
  const size_t section = ini.find("[FontConfig_a]");
  ASSERT_NE(section, std::string::npos) << ini;
  EXPECT_NE(ini.find("name=Chosen", section), std::string::npos) << ini;
  EXPECT_NE(ini.find("width=12", section), std::string::npos) << ini;
  // A new font object reads width 12 back without another Load, so the save reaches what the
  // constructor reads.
  EXPECT_EQ(tScreenFont("03", u'a').nWidth, 12);
}

// A text block reads each font once: the characters after a shift have the
// secondary set's face, the others the primary's, in every drawing mode.
TEST(ScreenFont, EachRunOfATextHasTheFaceOfItsSet) {
  ProgramFolder tree;
  tree.Write("screen.ini", "[Application]\nProtocol=1\n[FontConfig_a]\nname=Small\n[FontConfig-A]\nname=Big\n");
  tree.Load();
  CConfiguration* conf = CConfiguration::oGetInstance();
  // Both drawing modes, the whole text at once and one character at a time, must give the same
  // face runs.
  for (int oneByOne : {0, 1}) {
    conf->m_nShowCharOneByOne = oneByOne;
    tTextState state;
    state.m_chPrimarySet = u'A';
    state.m_chSecondarySet = u'a';
    // "\v" shifts to the secondary set. Z is expected in Small, while X before the shift and W
    // after it are expected in Big.
    std::u16string text = u"XY\vZW";
    const std::string html = sWideToUtf8(CHtmlBuilder::oGetInstance()->sTextHtml(text, state));
    for (const char* run : {"FACE=\"Big\">X", "FACE=\"Small\">Z", "FACE=\"Big\">W"})
      EXPECT_NE(html.find(run), std::string::npos) << run << " one by one " << oneByOne << "\n" << html;
  }
  // The configuration is a singleton, so the mode is put back to 0 for whatever runs next in this
  // process.
  conf->m_nShowCharOneByOne = 0;
}

TEST(ScreenResolution, CodesAndSizes) {
  struct Row {
    const char* code;
    const char* expected;
    int width;
    int height;
    int colours;
  };
  // "3", "06" and "" are not accepted codes. They fall back to "05" at 800 by 600 and keep the
  // colour count 7 preset below, while known codes set 256 or 16.
  const Row rows[] = {{"03", "03", 640, 480, 256}, {"00", "00", 640, 480, 16}, {"04", "04", 1024, 768, 256},
                      {"3", "05", 800, 600, 7},    {"06", "05", 800, 600, 7},  {"", "05", 800, 600, 7}};
  for (const Row& row : rows) {
    tScreenResolution r;
    // The preset shows which codes overwrite the colour count and which leave it alone.
    r.nColours = 7;
    r.vFromCode(row.code);
    EXPECT_STREQ(r.pszCode, row.expected) << row.code;
    EXPECT_EQ(r.nWidth, row.width) << row.code;
    EXPECT_EQ(r.nHeight, row.height) << row.code;
    EXPECT_EQ(r.nColours, row.colours) << row.code;
  }
  EXPECT_EQ(sResolutionCodeOfSize(640, 480), "00");
  EXPECT_EQ(sResolutionCodeOfSize(320, 200), "02");
  // 1280 by 1024 has no code, so the lookup gives an empty string instead of a nearest match.
  EXPECT_EQ(sResolutionCodeOfSize(1280, 1024), "");
}

TEST(ScreenColours, SettersLastUntilTheNextReadOfTheFile) {
  ProgramFolder tree;
  tree.Write("screen.ini", "[Application]\nTextColor=123456\n");
  CConfiguration* c = tree.Load();
  c->vSetForeColour(0xFF0000);
  c->vSetBackColour(0x0000FF);
  // The file has only TextColor, so vLoad keeps the foreground picked by the setter.
  c->vLoad();
  EXPECT_EQ(c->m_crForeground, 0xFF0000) << "a key missing in the file keeps the selection";
  tree.Write("screen.ini", "[Application]\nForegroundColor=FFFFFF\nBackgroundColor=000060\n");
  // The new file sets foreground and background but has no TextColor, so m_crText keeps 0x123456
  // from the earlier load.
  c->vReloadColours();
  EXPECT_EQ(c->m_crForeground, 0xFFFFFF);
  EXPECT_EQ(c->m_crBackground, 0x000060);
  EXPECT_EQ(c->m_crText, 0x123456) << "a missing TextColor leaves it";
}

}  // namespace

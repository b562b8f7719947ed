// Pictures, logos, sounds, videos, Flash, clocks, animations and scrolling
// bands: whole fragments compared with the files under tests/golden/player
// (ATM_UPDATE_GOLDEN=1 writes them), and the amount entry template and echo.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <cctype>
#include <regex>

#include "config/tScreenRes.h"
#include "player_support.h"
#include "recording_page_host.h"

namespace {

using vistel_test::Has;
using vistel_test::PlayerFixture;

// One media fragment: the golden file stem, the dialect, the IE major version put into the
// configuration, settings lines added after ShowHtmlByMemery=1, lines added to resources.ini after
// its default entry, and the script.
struct Media {
  const char* name;
  int protocol;
  int ieVersion;
  const char* settings;
  const char* resources;
  const char16_t* script;
};

// Names ending in _ddc are played in dialect 1. Each resource line maps a name to a file, and any
// suffix after the bar is kept as written.
const Media kMedia[] = {
    {"media_picture_filter", 0, 9, "DisableFilter=0\r\n", "PIC=logo.jpg\r\n", u"\x0F" u"CD\x1BP2PIC\x1B\\"},
    {"media_picture_filter_disabled", 0, 9, "", "PIC=logo.jpg\r\n", u"\x0F" u"CD\x1BP2PIC\x1B\\"},
    {"media_picture_full_screen", 0, 9, "", "PIC=logo.jpg|f\r\n", u"\x1BP2PIC\x1B\\"},
    {"media_picture_sized", 0, 9, "", "PIC=logo.jpg|r(100,50)\r\n", u"\x0F" u"AB\x1BP2PIC\x1B\\"},
    {"media_picture_img_form", 0, 11, "", "PIC=logo.jpg\r\n", u"\x0F" u"CD\x1BPEPIC\x1B\\"},
    {"media_picture_blink_hlx", 0, 9, "DisableBlink=0\r\n", "PIC=logo.jpg\r\n", u"\x1B[10m\x1BP2PIC\x1B\\"},
    {"media_picture_dissolve_ddc", 1, 9, "", "PIC=logo.jpg\r\n", u"\x1BG14\x1BP2PIC\x1B\\"},
    {"media_picture_inverted_ddc", 1, 9, "DisableFilter=0\r\n", "PIC=logo.jpg\r\n", u"\x1BG12\x1BP2PIC\x1B\\"},
    {"media_picture_wipe_ddc", 1, 9, "DisableFilter=0\r\n", "PIC=logo.jpg\r\n", u"\x1BG15\x1BP2PIC\x1B\\"},
    {"media_picture_img_full_screen", 0, 11, "", "PIC=logo.jpg|f\r\n", u"\x0F" u"CD\x1BPEPIC\x1B\\"},
    {"media_logo", 0, 9, "", "logo-01=bank.png\r\n", u"\x1BP101\x1B\\"},
    {"media_include_picture_name", 0, 9, "", "ABC=abc.gif\r\n", u"\x0E" u"ABC"},
    {"media_background_sound_loop", 0, 9, "", "A12=a12.wav|l\r\n", u"\x1BP012;x;Welcome\x1B\\"},
    {"media_sound_object", 0, 9, "", "SND=s.wav|l\r\n", u"\x1BP2SND\x1B\\"},
    {"media_video_webview", 0, 11, "BrowserType=1\r\n", "VID=clip.mp4|l\r\n", u"\x1BP2VID\x1B\\"},
    {"media_video_ie", 0, 11, "", "VID=clip.mp4|r(320,240)\r\n", u"\x1BP2VID\x1B\\"},
    {"media_flash", 0, 9, "", "FLA=movie.swf|r(400,300)\r\n", u"\x1BP2FLA\x1B\\"},
    {"media_clock_and_countdown", 0, 9, "", "", u"\x0F" u"AA\x1BPCLKCK(hh:mm;1)\x1B\\\x1BPCLKcd(10;1;0)\x1B\\"},
    {"media_animation_ddc", 1, 9, "", "001=p1.jpg\r\n003=p3.jpg\r\n", u"\x0F" u"BB\x1B" u"A0012005"},
    {"media_marquee_ddc", 1, 9, "", "", u"\x1BKU101@E001"},
};

// Same layout as the screen goldens: VISTEL_TESTS_DIR, then /golden/player/, the name and .html.
std::string GoldenPath(const std::string& name) {
  return std::string(VISTEL_TESTS_DIR) + "/golden/player/" + name + ".html";
}

// The inserted fragment as HTML, with the program folder, GUIDs and the
// img form's random query made stable.
std::string Stable(std::string text, const std::string& folder) {
  const std::pair<std::string, std::string> decode[] = {{"\\u003c", "<"}, {"\\u000a", "\n"}, {"\\\"", "\""},
                                                        {"\\\\", "\\"}};
  for (const auto& [from, to] : decode)
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  // The folder in any spelling: as configured, with doubled or forward separators, in any case.
  std::string pattern;
  for (char c : folder) {
    if (c == '\\' || c == '/') pattern += "[\\\\/]+";
    else if (std::isalnum(static_cast<unsigned char>(c))) pattern += c;
    else pattern += std::string("\\") + c;
  }
  text = std::regex_replace(text, std::regex(pattern, std::regex::icase), "{base}");
  // Only braced GUIDs in upper-case hex are matched, since this pattern has no icase flag.
  text = std::regex_replace(text, std::regex("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}"),
                            "{GUID}");
  // A question mark, digits and a closing single quote form the img form's query value, which
  // becomes {random}.
  return std::regex_replace(text, std::regex("\\?[0-9]+'"), "?{random}'");
}

// Each entry gets a fresh fixture. Its resources.ini, one-byte placeholder files for every
// picture, sound and video the table names, and script/000/101.txt are all written before the
// resources are rebuilt, so the lookup sees this entry's lines.
TEST(PlayerMediaGolden, Fragments) {
  const bool update = std::getenv("ATM_UPDATE_GOLDEN") != nullptr;
  for (const Media& m : kMedia) {
    PlayerFixture f(m.protocol, std::string("ShowHtmlByMemery=1\r\n") + m.settings);
    f.tree.Write("resources.ini", std::string("[resources]\r\ndefault=|s\r\n") + m.resources);
    for (const char* file : {"image/logo.jpg", "image/abc.gif", "logo/bank.png", "audio/a12.wav", "audio/s.wav",
                             "video/clip.mp4", "video/movie.swf", "image/p1.jpg", "image/p3.jpg"})
      f.tree.Write(file, "x");
    f.tree.Write("script/000/101.txt", "SCROLLING");
    tScreenRes::vRebuildDefault();
    // Set after the fixture is built and before the play; the table uses 9 and 11.
    f.conf->m_nIEMajorVersion = m.ieVersion;
    CScreenCoordinator::oResetInstance();
    vistel_test::RecordingPresenter presenter;
    platform::RecordingPageHost& host = presenter.host;
    host.AnswerScript("document.getElementById", "null");
    tScreenCommand c;
    c.vFromBytes(nullptr, 0);
    c.iCommand = SCREENCMD_SHOWSCRIPT;
    bPutCommandText(c, 0, 4097, m.script);
    f.player->bPlayScriptText(c);
    ASSERT_FALSE(host.calls.empty()) << m.name;
    // Unlike the screen goldens, only the text of the last call is kept, without the function
    // name.
    const std::string got = Stable(host.calls.back().text, f.conf->m_strModuleFolder);
    if (update) {
      std::ofstream(GoldenPath(m.name), std::ios::binary) << got;
      continue;
    }
    EXPECT_EQ(got, atm_test::ReadWhole(GoldenPath(m.name))) << m.name;
  }
}

}  // namespace

namespace {

// A shown player with two helpers. Resources rewrites resources.ini, always with the default line
// first, and rebuilds the lookup. Play returns every recorded host call in readable form, passed
// through Stable, one call per line.
struct Played : vistel_test::ShownPlayer {
  explicit Played(int protocol = 0, const std::string& extra = "") : ShownPlayer(protocol, extra) {}
  void Resources(const std::string& entries) {
    tree.Write("resources.ini", "[resources]\r\ndefault=|s\r\n" + entries);
    tScreenRes::vRebuildDefault();
  }
  std::string Play(const std::u16string& script) {
    PlayScript(script);
    std::string all;
    for (const auto& call : host.calls) all += Stable(vistel_test::Readable(call), conf->m_strModuleFolder) + "\n";
    return all;
  }
};


// In DP, a page resource is shown through show_child_frame_html and the block still logs a
// failure. EDP with the same page shows nothing and logs nothing. SL "01" is looked up as logo-01,
// and a DP naming a missing picture is not a failure.
TEST(PlayerPictures, PagesGoToTheCoordinatorFromDpButNotFromEdp) {
  Played p;
  p.Resources("PG1=pg1.html\r\nlogo-01=bank.png\r\n");
  p.tree.Write("html/000/pg1.html", "<html>the page</html>");
  p.tree.Write("logo/bank.png", "x");
  std::string got = p.Play(u"\x1BP2PG1\x1B\\");
  EXPECT_TRUE(Has(got, "show_child_frame_html|<html>the page</html>")) << got;
  EXPECT_TRUE(Has(p.Log(), "Failed processing:[Script block[DP")) << "DP with a page answers 0";
  got = p.Play(u"\x1BPEPG1\x1B\\");
  EXPECT_FALSE(Has(got, "the page")) << got;
  EXPECT_FALSE(Has(p.Log(), "Failed processing:[Script block[EDP"));
  got = p.Play(u"\x1BP101\x1B\\\x1BP2NO1\x1B\\");
  EXPECT_TRUE(Has(got, "{base}\\logo\\bank.png")) << "SL looks up logo- and the two characters: " << got;
  EXPECT_FALSE(Has(p.Log(), "Failed processing:[Script block[SL"));
  EXPECT_FALSE(Has(p.Log(), "Failed processing:[Script block[DP\t|\x1BP2NO1")) << "a missing picture is no failure";
}

// With IsClearVoiceForClearScreen=0 the background sound survives the form feed and is written
// ahead of NEXT in the new page. The PV block's number 12 is looked up as resource A12, so 13
// finds nothing. The stored sound is cleared between plays so the first sound cannot show up in
// the second play.
TEST(PlayerPictures, BackgroundSoundStaysOverAClearScreen) {
  Played p(0, "IsClearVoiceForClearScreen=0\r\n");
  p.Resources("A12=a12.wav|l\r\n");
  p.tree.Write("audio/a12.wav", "x");
  std::string got = p.Play(u"\x1BP012\x1B\\\fNEXT");
  const std::string sound = "<BGSOUND ID=\"BGSD\" SRC=\"{base}\\audio\\a12.wav\" LOOP=\"-1\">";
  EXPECT_TRUE(Has(got, sound)) << got;
  EXPECT_LT(got.find(sound), got.find("NEXT")) << "put at the start of the new page";
  p.player->m_strBgSound.clear();
  got = p.Play(u"\f\x1BP013;x;Welcome\x1B\\");
  EXPECT_FALSE(Has(got, "BGSOUND")) << "no resource A13: nothing";
  EXPECT_FALSE(Has(p.Log(), "Failed processing:[Script block[PV"));
}

// Only the kinds CK and CD pass, and lower case and spaces are accepted. An unknown kind, a quote
// in the format, a non-numeric flag, only two fields for CD, or a non-numeric third field each
// give no create_c call. No case may let "alert" reach the page.
TEST(PlayerClocks, ParametersFromTheScreenAreChecked) {
  Played p;
  struct Case {
    const char16_t* block;
    bool shown;
  };
  const Case cases[] = {
      {u"\x1BPCLKCK(%H:%M;1)\x1B\\", true},
      {u"\x1BPCLK ck(hh:mm) \x1B\\", true},
      {u"\x1BPCLKCD(10;1;0)\x1B\\", true},
      {u"\x1BPCLKXX(1)\x1B\\", false},
      {u"\x1BPCLKCK(\");alert(1);//;1)\x1B\\", false},
      {u"\x1BPCLKCK(hh:mm;x)\x1B\\", false},
      {u"\x1BPCLKCD(10;1)\x1B\\", false},
      {u"\x1BPCLKCD(1;2;a+b)\x1B\\", false},
  };
  for (const Case& c : cases) {
    const std::string got = p.Play(c.block);
    EXPECT_EQ(Has(got, "create_c"), c.shown) << sWideToUtf8(c.block) << "\n" << got;
    EXPECT_FALSE(Has(got, "alert"));
  }
}

// The password character set is 2, and its font section names PassFace. Fonts are rebuilt after
// the settings so the echo can use that face. Template 050 places its field with "\x0F" "EP", so
// the entry row and column are the values of 'E' and 'P'. Screen number "012" gives the echo id
// PAE012.
TEST(PlayerTemplates, AmountEntryTemplateAndEcho) {
  Played p(0,
           "ResetCharSetForDisplayPassword=1\r\nCharSetForDisplayPassword=2\r\n"
           "[FontConfig-2]\r\nname=PassFace\r\n");
  tScreenFont::vRebuildDefault();
  p.tree.Write("script/000/050.txt", "Amount:\x0F" "EP***,**0.00");
  p.coordinator->m_strScreenNumber = u"012";
  std::string got = p.Play(u"\f\x1BPTEA050\x1B\\REST");
  EXPECT_EQ(p.player->m_oTextState.m_iEntryRow, iValueOfChar(u'E'));
  EXPECT_EQ(p.player->m_oTextState.m_iEntryCol, iValueOfChar(u'P'));
  EXPECT_TRUE(Has(p.Log(), "Template:[***,**0.00]")) << p.Log();
  EXPECT_TRUE(Has(got, ">Amount:</FONT>")) << "the other text is played: " << got;
  // The mask is written only to the log, never to the page.
  EXPECT_FALSE(Has(got, "***")) << "the field is only logged";
  EXPECT_LT(got.find("Amount:"), got.find("REST"));
  // The echo goes into the shown page at the field, with the screen's id and the password face.
  const int col = p.player->m_oTextState.m_iCol, row = p.player->m_oTextState.m_iRow;
  // The echo changes the field's element to the typed text and inserts an absolute DIV with the id
  // at left 800px, in the password face. The text state's cursor stays where it was.
  got = p.Play(u"\x1BPA****\x1B\\");
  EXPECT_TRUE(Has(got, "change_div_to_child_frame_by_tag|****\n")) << got;
  EXPECT_TRUE(Has(got, "insert_div_to_child_frame_by_tag|PAE012|")) << got;
  EXPECT_TRUE(Has(got, "<DIV ID='PAE012' STYLE='position:absolute; left:800px;")) << got;
  EXPECT_TRUE(Has(got, "FACE='PassFace'")) << got;
  EXPECT_EQ(p.player->m_oTextState.m_iCol, col) << "the cursor stays";
  EXPECT_EQ(p.player->m_oTextState.m_iRow, row);
  // The echo's element id is the only one in the coordinator's list.
  ASSERT_EQ(p.coordinator->m_vecPageElementIds.size(), 1u);
  EXPECT_EQ(p.coordinator->m_vecPageElementIds[0], "PAE012");
  // Digits keep the face of the character set.
  got = p.Play(u"\x1BPA*X*\x1B\\");
  EXPECT_FALSE(Has(got, "PassFace")) << got;
}

// A missing template is logged by its number. A template whose SI has only one position character
// fails to parse. The third template has no SI at all.
TEST(PlayerTemplates, TemplateFaults) {
  Played p;
  p.Play(u"\f\x1BPTEA051\x1B\\");
  EXPECT_TRUE(Has(p.Log(), "Amount Entry Template(051) doesn't exist"));
  p.tree.Write("script/000/052.txt", "Amount\x0F" "E");
  p.Play(u"\f\x1BPTEA052\x1B\\");
  EXPECT_TRUE(Has(p.Log(), "Template parse fails"));
  // Without an SI the field lies at the cursor.
  p.tree.Write("script/000/053.txt", "$  0.00");
  p.Play(u"\f\x0F" u"CD\x1BPTEA053\x1B\\");
  // Row 3 and column 4 are the ones set by "\x0F" "CD" just before the template block.
  EXPECT_EQ(p.player->m_oTextState.m_iEntryRow, 3);
  EXPECT_EQ(p.player->m_oTextState.m_iEntryCol, 4);
}

}  // namespace

namespace {

// In dialect 1, "\x1BP" with a name and "0" shows a picture as an img source. A page is shown
// through show_child_frame_html instead, and the DPI block logs a failure.
TEST(PlayerMovies, DdcPicturesPagesAndTheMoviePlayer) {
  Played p(1);
  p.Resources("PIC=logo.jpg\r\nPG2=pg2.htm\r\nMOV=clip.mp4\r\n");
  p.tree.Write("image/logo.jpg", "x");
  p.tree.Write("video/clip.mp4", "x");
  p.tree.Write("html/000/pg2.htm", "<html>page two</html>");
  std::string got = p.Play(u"\x1BPPIC0");
  EXPECT_TRUE(Has(got, "src='{base}\\image\\logo.jpg'")) << got;
  got = p.Play(u"\x1BPPG20");
  EXPECT_TRUE(Has(got, "show_child_frame_html|<html>page two</html>")) << got;
  EXPECT_TRUE(Has(p.Log(), "Failed processing:[Script block[DPI"));
  // A movie over the whole screen, started at once, holding the script.
  got = p.Play(u"\f\x1BZU\"MPEGPlay\"x1 MOV+clip2+../x\"0000000000000000abcdWAFTER");
  EXPECT_TRUE(Has(got, "width:800px; height:600px;")) << got;
  EXPECT_TRUE(Has(got, "<PARAM NAME=\"autoStart\" VALUE=\"1\">")) << got;
  EXPECT_TRUE(Has(got, "ddc_movie_load_urls(new Array(\"{base}\\video\\clip.mp4\",\"clip2\"));\nddc_movie_start();"))
      << got;
  EXPECT_FALSE(Has(got, "../x")) << "names outside the display folder are left out";
  EXPECT_EQ(p.player->m_bWaitMovie, 1);
  EXPECT_FALSE(Has(got, "AFTER")) << "the script waits for the movie";
  // The coordinator's idle time-out ends the wait.
  p.player->vResetScriptState();
  // With "x0", the geometry and play count checked below come from the digit run, and the script
  // does not wait.
  got = p.Play(u"\f\x1BZU\"MPEGPlay\"x0 MOV\"50000000499900000000R");
  EXPECT_TRUE(Has(got, "left:400px; top:0px; width:399px; height:600px;")) << got;
  EXPECT_TRUE(Has(got, "<PARAM NAME=\"playCount\" VALUE=\"9999\">")) << got;
  EXPECT_EQ(p.player->m_bWaitMovie, 0);
  // "x4" with four digits sets the volume, and play continues with Z. With anything other than
  // digits, no volume call is made.
  got = p.Play(u"\x1BZU\"MPEGPlay\"x40050Z");
  EXPECT_TRUE(Has(got, "ddc_movie_volume_set(0050);")) << got;
  EXPECT_TRUE(Has(got, ">Z</FONT>")) << "play goes on behind the volume";
  got = p.Play(u"\x1BZU\"MPEGPlay\"x4);a(Z");
  EXPECT_FALSE(Has(got, "ddc_movie_volume_set")) << got;
  // "x3" stops the movie.
  got = p.Play(u"\x1BZU\"MPEGPlay\"x3");
  EXPECT_TRUE(Has(got, "ddc_movie_stop();")) << got;
}

}  // namespace

namespace {

// In the hlx dialect, TCC with PVP and 007 plays resource A007 as a DynamicSound element inserted
// into the shown page, with no background sound element. The unknown number 008 does nothing and
// is not a failure.
TEST(PlayerPictures, TccPlaysASoundInTheShownPage) {
  Played p;
  p.Resources("A007=ding.wav\r\n");
  p.tree.Write("audio/ding.wav", "x");
  const std::string got = p.Play(u"\x1BPTCCPVP007\x1B\\");
  EXPECT_TRUE(Has(got, "insert_div_to_child_frame_by_tag|DynamicSound|")) << got;
  EXPECT_TRUE(Has(got, "ID='DynamicSound'")) << got;
  EXPECT_FALSE(Has(got, "BGSD")) << "the browser view has no background sound to stop";
  EXPECT_FALSE(Has(p.Log(), "Failed processing:[Script block[TCC"));
  p.Play(u"\x1BPTCCPVP008\x1B\\");
  EXPECT_FALSE(Has(p.Log(), "Failed processing:[Script block[TCC")) << "no such sound: nothing, success";
}

}  // namespace

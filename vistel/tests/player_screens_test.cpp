// Screens brought into the player from files: play by number and name with
// their fallbacks, screen files, includes, continuation, inserted screens,
// buffer display and the display templates.
#include <gtest/gtest.h>

#include <cstring>

#include "app/CAtmcApp.h"
#include "app/CMainFrame.h"
#include "host/CReplaceKeys.h"
#include "player/FormatTemplates.h"
#include "player/PlayerIncludes.h"
#include "player_support.h"
#include "recording_page_host.h"
#include "standin_window.h"

namespace {

using vistel_test::Has;
using vistel_test::PlayerFixture;

// A program folder with screens, a presenter and the own main frame that
// forwarded commands go through.
struct Screens : PlayerFixture {
  // The fixture's ini always gets ShowHtmlByMemery=1 in front of the caller's extra lines. Any
  // page script that asks document.getElementById is answered with null. The frame becomes the
  // application's main window so that forwarded commands reach it. The language base on the
  // instance from oGetInstance is set to 0 here, so no earlier value applies.
  explicit Screens(int protocol = 0, const std::string& extra = "") : PlayerFixture(protocol, "ShowHtmlByMemery=1\r\n" + extra) {
    host.AnswerScript("document.getElementById", "null");
    frame.LoadFrame("Vistel - Front");
    app.m_pMainWnd = &frame;
    CAtmcApp::oGetInstance()->m_iLanguageBase = 0;
  }
  // Destroys the frame loaded in the constructor.
  ~Screens() {
    frame.DestroyFrame();
  }
  // Writes a screen to script/<language as three digits>/<name>.txt, for example
  // script/000/123.txt for language 0 or script/007/C05.txt for language 7. The 16-byte buffer
  // holds the %03d folder name; numbers above 999 simply give more digits.
  void Screen(const std::string& name, const std::string& text, int language = 0) {
    char folder[16];
    snprintf(folder, sizeof(folder), "%03d", language);
    tree.Write(std::string("script/") + folder + "/" + name + ".txt", text);
  }
  // Builds a SET SCREEN NUMBER command by copying flag, n and mode as 4-byte values to offsets 0,
  // 2 and 4 of acText. Each copy overwrites the upper two bytes of the one before, so only the
  // first two bytes of flag and of n remain, followed by all four bytes of mode.
  static tScreenCommand Number(int n, int flag = 0, int mode = 0) {
    tScreenCommand c;
    c.vFromBytes(nullptr, 0);
    c.iCommand = SCREENCMD_SETSCREENNUMBER;
    memcpy(c.acText, &flag, 4);
    memcpy(c.acText + 2, &n, 4);
    memcpy(c.acText + 4, &mode, 4);
    return c;
  }
  // Builds a SET SCREEN NAME command, with the name at kTextAt12 and 300 as the bound passed to
  // bPutCommandText.
  static tScreenCommand Name(const std::u16string& name) {
    tScreenCommand c;
    c.vFromBytes(nullptr, 0);
    c.iCommand = SCREENCMD_SETSCREENNAME;
    bPutCommandText(c, kTextAt12, 300, name);
    return c;
  }
  // Builds the command that the SHOW SCRIPT path plays: the script goes at offset 0 of the command
  // text, with 4097 as the bound.
  static tScreenCommand Script(const std::u16string& script) {
    tScreenCommand c;
    c.vFromBytes(nullptr, 0);
    c.iCommand = SCREENCMD_SHOWSCRIPT;
    bPutCommandText(c, 0, 4097, script);
    return c;
  }
  // What the presenter was last given, an inserted fragment as its HTML.
  std::string Last() const {
    if (host.calls.empty()) return "";
    return host.calls.back().operation + "|" + vistel_test::Inserted(host.calls.back().text);
  }
  // Clears the recorded calls before queueing, so Last reflects only what this command caused.
  std::string Run(const tScreenCommand& c) {
    host.calls.clear();
    coordinator->vQueueCommand(c);
    return Last();
  }
  // Plays straight through the player, without the coordinator's queue; the recorded calls are
  // cleared first for the same reason as in Run.
  std::string Play(const std::u16string& script) {
    host.calls.clear();
    player->bPlayScriptText(Script(script));
    return Last();
  }
  // Reads Application/LastScreen from the screen ini that the configuration names; a missing key
  // gives "".
  std::string LastScreen() const {
    char value[64];
    GetPrivateProfileStringA("Application", "LastScreen", "", value, sizeof(value), conf->m_strScreenIni.c_str());
    return value;
  }
  // Declared before presenter on purpose: members start in declaration order, and the presenter
  // registers with the coordinator that this reset makes current.
  CScreenCoordinator* coordinator = CScreenCoordinator::oResetInstance();
  vistel_test::RecordingPresenter presenter;  // registers with the coordinator above
  // A reference into presenter, valid because presenter is declared and built before it.
  platform::RecordingPageHost& host = presenter.host;
  CMainFrame frame;
  // Its m_pMainWnd is pointed at frame in the constructor body, once both members exist.
  CWinApp app{"test"};
};


// ---- display templates ----

TEST(FormatTemplatesTable, EveryExample) {
  struct Case {
    const char16_t* pattern;
    const char16_t* input;
    const char16_t* expected;
  };
  // Each row gives a pattern, an input and the exact output. Leading zeros of the input do not
  // change the result, an empty input formats like "0", and a ten-digit input keeps only its
  // rightmost digits (1234567890 gives 2345678.90). An empty input under I123 gives "../../../",
  // and short or empty patterns give "".
  const Case cases[] = {
      {u"C04ZZZZ5ZZ9699", u"000012345", u"    123.45"},
      {u"C04ZZZZ5ZZ9699", u"12345", u"    123.45"},
      {u"C04ZZZZ5ZZ9699", u"0", u"      0.00"},
      {u"C04ZZZZ5ZZ9699", u"", u"      0.00"},
      {u"C04ZZZZ5ZZ9699", u"00100", u"      1.00"},
      {u"C04ZZZZ5ZZ9699", u"10005", u"    100.05"},
      {u"C04ZZZZ5ZZ9699", u"1234567890", u"2345678.90"},
      {u"C04ZZZ5ZZZ5ZZ96", u"1234567", u"  1234567."},
      {u"C04ZZZZZ9699", u"5", u"     0.05"},
      {u"D04ZZZZ5ZZ9699", u"12345", u"     "},
      {u"9999", u"12", u"1200"},
      {u"XXXX", u"12", u"XX"},
      {u"AA", u"7Q", u"7Q"},
      {u"A99", u"12", u"120"},
      {u"E99", u"12", u"E12"},
      {u"BHELLO", u"123", u"HEL"},
      {u"I123C04ZZ9699", u"123", u"  1.23"},
      {u"I123C04ZZ9699", u"5", u"     5"},
      {u"I123C04ZZ9699", u"", u"../../../"},
      {u"I12", u"123", u""},
      {u"C0", u"123", u""},
      {u"C0A", u"123", u"0A"},
      {u"C0AB", u"123", u"0AB"},
      {u"", u"123", u""},
  };
  for (const Case& c : cases) {
    FormatTemplates t;
    t.iParse(c.pattern);
    // Filled with "stale" first, so a passing row shows that iFormat replaces the output rather
    // than appending to it.
    std::u16string out = u"stale";
    // Every row must return 0, including the rows whose output is empty.
    EXPECT_EQ(t.iFormat(c.input, &out), 0);
    EXPECT_EQ(sWideToUtf8(out), sWideToUtf8(c.expected)) << sWideToUtf8(c.pattern) << " / " << sWideToUtf8(c.input);
  }
}

// One object is reused across parses. iParse returns 9 for the currency-like pattern, 0 for BHELLO
// and 3 for A99, so a later parse replaces the earlier one.
TEST(FormatTemplatesTable, PlacesAndTheInnerTemplateStays) {
  FormatTemplates t;
  EXPECT_EQ(t.iParse(u"C04ZZZZ5ZZ9699"), 9);
  EXPECT_EQ(t.iParse(u"BHELLO"), 0);
  EXPECT_EQ(t.iParse(u"A99"), 3);
  // After an I-prefixed pattern, formatting uses the template behind the prefix: "123" gives "
  // 1.23", while "5" gives "     5" without the zero fill the plain C04 form shows.
  t.iParse(u"I123C04ZZ9699");
  std::u16string out;
  t.iFormat(u"123", &out);
  EXPECT_EQ(out, u"  1.23");
  t.iFormat(u"5", &out);
  EXPECT_EQ(out, u"     5") << "inner template, still without zero fill";
  // Built-in id 1 is the C04 pattern and id 4 is sixteen X's; ids 0 and 12 both give thirty-three
  // A's.
  EXPECT_EQ(sBuiltinBufferTemplate(1), u"C04ZZZZ5ZZ9699");
  EXPECT_EQ(sBuiltinBufferTemplate(0), std::u16string(33, u'A'));
  EXPECT_EQ(sBuiltinBufferTemplate(12), std::u16string(33, u'A'));
  EXPECT_EQ(sBuiltinBufferTemplate(4), std::u16string(16, u'X'));
}

// ---- buffer display ----

struct Buffers : Screens {
  Buffers() : Screens(1), varnel(kMainAppWindow, [this](const vistel_test::StandInWindow::Got& got) {
      tScreenAppMsg msg{};
      // Copies at most sizeof(msg) bytes, so short data cannot overrun; bytes not copied stay zero
      // from the value initialisation.
      memcpy(&msg, got.data.data(), std::min(sizeof(msg), got.data.size()));
      requests.push_back(std::to_string(msg.iCode) + ":" + msg.acData + ":" + std::to_string(msg.iParam));
      // values[...] inserts an empty entry for an unknown name, so the file is written empty
      // rather than left missing.
      tree.Write(std::string("script/Templates/buffer_") + msg.acData + ".txt", values[msg.acData]);
    }) {}
  std::map<std::string, std::string> values;
  std::vector<std::string> requests;
  // Declared last, so values and requests already exist when its callback first runs.
  vistel_test::StandInWindow varnel;
};

TEST(PlayerBuffers, DisplayBufferNamesAndTheScriptBehind) {
  Buffers b;
  b.values["065"] = "JOHN";
  b.values["123"] = "4711";
  // ESC B followed by a letter asks buffer 065, the letter A's code 65 as three digits. ESC B 123
  // takes exactly three digits, so the Z after them is played as ordinary text. Both requests
  // carry code 64 and param 0.
  const std::string got = b.Play(u"\x1B" u"BA\x1B" u"B123Z");
  ASSERT_EQ(b.requests.size(), 2u) << b.Log();
  EXPECT_EQ(b.requests[0], "64:065:0");
  EXPECT_EQ(b.requests[1], "64:123:0");
  EXPECT_TRUE(Has(got, ">JOHN</FONT>")) << got;
  EXPECT_TRUE(Has(got, ">4711</FONT>")) << got;
  EXPECT_TRUE(Has(got, ">Z</FONT>")) << "play goes on behind the 3";
  // The buffer's value is played as a TXT block, which the log shows.
  EXPECT_TRUE(Has(b.Log(), "Script block[TXT")) << b.Log();
  // A digit as the last character: nothing taken, the fail line.
  b.requests.clear();
  // Only one character follows ESC B, so the player asks for no buffer and logs the length failure
  // instead.
  b.Play(u"\x1B" u"B1");
  EXPECT_TRUE(b.requests.empty());
  EXPECT_TRUE(Has(b.Log(), "Display Buffer FAIL- m_strScripts.GetLength() < 2."));
}

TEST(PlayerBuffers, EnhancedBufferThroughTemplateFileOrBuiltIn) {
  Buffers b;
  b.values["065"] = "000012345";
  b.values["123"] = "5";
  // Built-in template 1 for A01, the file 009.txt for 12309.
  b.tree.Write("script/Templates/009.txt", "A-A");
  // ESC V takes a buffer name and a two-character template id. A01 asks buffer 065 with template
  // 1, the built-in C04 pattern, giving "    123.45", whose spaces reach the page as &nbsp;. 12309
  // asks buffer 123 with template 9, read from Templates/009.txt, and "A-A" turns "5" into "5-".
  std::string got = b.Play(u"\x1B" u"VA01\x1B" u"V12309");
  ASSERT_EQ(b.requests.size(), 2u) << b.Log();
  EXPECT_EQ(b.requests[0], "88:065:1");
  EXPECT_EQ(b.requests[1], "88:123:9");
  EXPECT_TRUE(Has(got, ">&nbsp;&nbsp;&nbsp;&nbsp;123.45</FONT>")) << got;
  EXPECT_TRUE(Has(got, ">5-</FONT>")) << got;
  // The run still logs a failed EDB block, and the test requires that line.
  EXPECT_TRUE(Has(b.Log(), "Failed processing:[Script block[EDB")) << b.Log();
  // The end of the script before the template id: nothing asked, the fail line.
  b.requests.clear();
  // The script ends right after the buffer name, so no request is sent and the length failure is
  // logged.
  b.Play(u"\x1B" u"V123");
  EXPECT_TRUE(b.requests.empty());
  EXPECT_TRUE(Has(b.Log(), "Call Func-EnhancedDisplayBuffer FAIL- m_strScripts.GetLength() < 2"));
  // A template id of other characters is never a path: the 33-character default.
  b.values["066"] = "AB";
  // B maps to buffer 066. The id "/." is not two digits, so no template file is looked up and the
  // thirty-three-A default shows "AB" unchanged.
  got = b.Play(u"\x1B" u"VB/.");
  EXPECT_TRUE(Has(got, ">AB</FONT>")) << got;
}

// ---- includes ----

TEST(PlayerIncludes, TextIncludesPicturesAndTheLoopBound) {
  Screens s;
  s.Screen("123", "\x0FG@INCLUDED\n");
  // \x0E with three digits includes screen 123 in place. Its trailing line feed is dropped, and
  // the B after the include joins the included text in one run.
  std::string got = s.Play(u"\fA\x0E" u"123B");
  EXPECT_TRUE(Has(got, ">A</FONT>")) << got;
  EXPECT_TRUE(Has(got, ">INCLUDEDB</FONT>")) << "the file's line feed dropped, the rest follows: " << got;
  // A picture name becomes a DP block behind the include.
  s.Play(u"\f\x0E" u"ABC");
  // Prints only the log's last 3000 characters when the check fails.
  EXPECT_TRUE(Has(s.Log(), "Script block[DP")) << s.Log().substr(s.Log().size() > 3000 ? s.Log().size() - 3000 : 0);
  // A screen including itself: the 101st include is skipped and the count starts again.
  s.Screen("124", "\x0E" "124");
  // Screen 124 includes itself. The count starts at 0, and after the 101st include is skipped it
  // is back at 0, so the loop ends.
  s.player->m_iIncludeCount = 0;
  s.Play(u"\f\x0E" u"124");
  EXPECT_EQ(s.player->m_iIncludeCount, 0);
  // Name kinds: two characters give -1, three digits give 1, C plus two digits gives 0, and other
  // three-character mixes give 2.
  EXPECT_EQ(iIncludeNameKind(u"12"), -1);
  EXPECT_EQ(iIncludeNameKind(u"123"), 1);
  EXPECT_EQ(iIncludeNameKind(u"C05"), 0);
  EXPECT_EQ(iIncludeNameKind(u"C0A"), 2);
  EXPECT_EQ(iIncludeNameKind(u"1A3"), 2);
}

TEST(PlayerIncludes, OverlayWithTheLanguageBase) {
  Screens s;
  // With base 1000, an include of 123 first tries 1123 as an overlay, the number plus the base.
  s.player->m_iLanguageBase = 1000;
  s.Screen("123", "BASE");
  s.Screen("1123", "OVERLAY");
  std::string got = s.Play(u"\f\x0E" u"123");
  EXPECT_TRUE(Has(got, "OVERLAY")) << got;
  // An overlay that includes its own base screen is not used.
  s.Screen("1123", "\x0E" "123OVERLAY");
  got = s.Play(u"\f\x0E" u"123");
  EXPECT_TRUE(Has(s.Log(), "OverlayScriptScrnExist[1123]l_strScript Find include _strResourceId [\x0E" "123]. Error!!!!"));
  EXPECT_TRUE(Has(got, "BASE")) << got;
}

TEST(PlayerIncludes, OverlayNeverUnderDdc) {
  // Protocol 1 (DDC): the overlay 1123 exists but is never tried.
  Screens d(1);
  d.player->m_iLanguageBase = 1000;
  d.Screen("123", "BASE");
  d.Screen("1123", "OVERLAY");
  const std::string got = d.Play(u"\f\x0E" u"123");
  EXPECT_TRUE(Has(got, "BASE")) << got;
}

TEST(PlayerIncludes, SelfIncludeGuardAndHtmlOfTheCForm) {
  Screens s;
  s.Screen("200", "\x0E" "C07TAIL");
  s.Screen("C07", "SEVEN");
  std::u16string text;
  // Simulates a script part-way played: two characters ("RE") are already consumed by the block
  // position.
  s.player->m_strScripts = u"REST";
  s.player->m_oBlock.m_iPos = 2;
  // The included file names its own resource id: nothing is added.
  EXPECT_EQ(s.player->iIncludeText(s.tree.Windows("script/000/200.txt"), text, u"C07", 0), 1);
  EXPECT_EQ(s.player->m_strScripts, u"ST") << "the played part dropped, nothing added";
  // With the id equal to the number the check is left out.
  s.Screen("201", "\x0E" "201X");
  // When the id equals the number, the self-include check is skipped and the file's text goes in
  // front of the remaining "ST".
  EXPECT_EQ(s.player->iIncludeText(s.tree.Windows("script/000/201.txt"), text, u"201", 201), 1);
  EXPECT_EQ(s.player->m_strScripts, u"\x0E" u"201XST");
  // A missing file still returns 1.
  EXPECT_EQ(s.player->iIncludeText(s.tree.Windows("script/000/none.txt"), text, u"", 0), 1)
      << "an unreadable file leaves the script";
  // An HTML page of the C form: the rest goes to the include screen file, the page is shown.
  s.tree.Write("html/000/C08.html", "<html>page</html>");
  // For an HTML page of the C form, the text behind the include ("AFTER") is saved to
  // script/000/989.txt and the page is shown instead of being played further.
  const std::string got = s.Play(u"\fHEAD\x0E" u"C08AFTER");
  EXPECT_EQ(s.tree.Read("script/000/989.txt"), "AFTER");
  EXPECT_TRUE(Has(s.Log(), "Include html filepath(")) << s.Log();
  bool shownPage = false;
  // Searches every call, since the page need not be the last thing sent to the host.
  for (const auto& call : s.host.calls)
    if (Has(vistel_test::Readable(call), "show_child_frame_html|<html>page")) shownPage = true;
  EXPECT_TRUE(shownPage) << got;
  EXPECT_FALSE(Has(got, "AFTER")) << "nothing behind the block is played";
}

TEST(PlayerIncludes, InsertedScreensByCode) {
  Screens s(1);
  s.Screen("012", "TWELVE");
  s.Screen("C05", "FIVE");
  std::string got = s.Play(u"\f\x1BI012\x1BIC05");
  EXPECT_TRUE(Has(got, "TWELVE")) << got;
  EXPECT_TRUE(Has(got, "FIVE")) << got;
  // A name that is not a screen id becomes a DP block carrying ESC P2, the name and ESC backslash.
  s.Play(u"\f\x1BI" u"AB1");
  EXPECT_TRUE(Has(s.Log(), "Script block[DP\t|\x1BP2" "AB1\x1B\\]")) << s.Log();
  // A missing screen: nothing inserted, success.
  got = s.Play(u"\f\x1BI777Z");
  EXPECT_TRUE(Has(got, ">Z</FONT>"));
  EXPECT_FALSE(Has(s.Log(), "Failed processing:[Script block[ICS"));
}

// ---- screen files and continuation ----

TEST(PlayerScreenFiles, LineFeedsDispmanAddressesAndTheZeroScreen) {
  Screens s;
  s.Screen("300", "\fONE\nTWO\r");
  tScreenCommand file;
  file.vFromBytes(nullptr, 0);
  file.iCommand = SCREENCMD_SCREENFILE;
  // The same command is reused below; each bPutCommandText rewrites the path at kTextAt12 with 513
  // as the bound.
  bPutCommandText(file, kTextAt12, 513, sWide(s.tree.Windows("script/000/300.txt")));
  EXPECT_EQ(s.player->iPlayScreenFile(file), 1);
  // The line feed and carriage return inside the file are dropped, so ONE and TWO join.
  EXPECT_TRUE(Has(s.Last(), ">ONETWO</FONT>")) << s.Last();
  // A display-manager file of a local page shows that page; any other address is refused.
  s.tree.Write("html/000/dm.html", "<html>dm</html>");
  s.Screen("301", "<DISPMAN DefaultURL=\"" + s.tree.Windows("html/000/dm.html") + "\"></DISPMAN>");
  bPutCommandText(file, kTextAt12, 513, sWide(s.tree.Windows("script/000/301.txt")));
  s.host.calls.clear();
  // A DISPMAN file whose DefaultURL is a local file path shows that file's page and returns 1.
  EXPECT_EQ(s.player->iPlayScreenFile(file), 1);
  EXPECT_TRUE(Has(s.Last(), "<html>dm</html>")) << s.Last();
  s.Screen("302", "<DISPMAN DefaultURL=\"http://example.invalid/x\"></DISPMAN>");
  bPutCommandText(file, kTextAt12, 513, sWide(s.tree.Windows("script/000/302.txt")));
  s.host.calls.clear();
  // An http address returns 0, and nothing at all is sent to the host.
  EXPECT_EQ(s.player->iPlayScreenFile(file), 0);
  EXPECT_TRUE(s.host.calls.empty());
  // The zero screen gets a clear screen in front.
  s.coordinator->m_bZeroScreenShown = 1;
  s.Screen("303", "IDLE");
  bPutCommandText(file, kTextAt12, 513, sWide(s.tree.Windows("script/000/303.txt")));
  s.host.calls.clear();
  EXPECT_EQ(s.player->iPlayScreenFile(file), 1);
  // rfind with position 0 is a prefix test: the last call must be show_child_frame_html.
  EXPECT_EQ(vistel_test::LastCall(s.host).rfind("show_child_frame_html|", 0), 0u) << vistel_test::LastCall(s.host);
  EXPECT_TRUE(Has(s.Log(), "Add Clear Screen Command before Zero Screen Scripts"));
  // A missing file.
  bPutCommandText(file, kTextAt12, 513, sWide(s.tree.Windows("script/000/none.txt")));
  EXPECT_EQ(s.player->iPlayScreenFile(file), 0);
}

TEST(PlayerScreenFiles, ContinuationAfterADelay) {
  // Runs once under each protocol (0 and 1), each with a fresh fixture.
  for (int protocol : {0, 1}) {
    Screens s(protocol);
    tScreenCommand idle;
    idle.vFromBytes(nullptr, 0);
    idle.iCommand = SCREENCMD_IDLETIMEOUT;
    // With no paused script, the idle command has nothing to resume and returns 0.
    EXPECT_EQ(s.player->bContinuePlay(idle), 0) << "nothing paused";
    // ESC [005z pauses play for 1500 ms and holds back SECOND.
    s.Play(u"\fFIRST\x1B[005zSECOND");
    EXPECT_EQ(s.player->m_bDelay, 1);
    EXPECT_EQ(s.player->m_iDelayMs, 1500);
    EXPECT_FALSE(Has(s.Last(), "SECOND"));
    s.host.calls.clear();
    // Resuming returns 1, plays the held text and clears m_bDelay.
    EXPECT_EQ(s.player->bContinuePlay(idle), 1);
    EXPECT_TRUE(Has(s.Last(), ">SECOND</FONT>")) << s.Last();
    // HLX starts the rest at the top-left cell, DDC at the cursor.
    EXPECT_EQ(Has(s.Last(), "left:0px; top:0px;"), protocol == 0) << s.Last();
    EXPECT_EQ(s.player->m_bDelay, 0);
  }
}

TEST(PlayerScreenFiles, ADelayThatEndsTheScriptAsksTheViewToSwitchOut) {
  struct Case {
    const char16_t* script;
    int switchOut;
  };
  // A delay with nothing behind it sets the view's m_bSwitchOutOnIdle to 1; with SECOND still to
  // come, the flag stays 0.
  const Case cases[] = {{u"\fFIRST\x1B[005z", 1}, {u"\fFIRST\x1B[005zSECOND", 0}};
  for (const Case& c : cases) {
    Screens s;
    s.presenter.view.m_bSwitchOutOnIdle = 0;
    s.Play(c.script);
    EXPECT_EQ(s.player->m_bDelay, 1);
    EXPECT_EQ(s.presenter.view.m_bSwitchOutOnIdle, c.switchOut) << sWideToUtf8(c.script);
  }
}

TEST(PlayerScreenFiles, DelaysOfBothForms) {
  struct Case {
    const char16_t* block;
    int ms;
  };
  // ESC [ ... z blocks run under protocol 0 and ESC D blocks under protocol 1; each row gives the
  // exact milliseconds stored, for example D255 gives 204000 and D256 gives 100.
  const Case cases[] = {{u"\x1B[000z", 1000}, {u"\x1B[005z", 1500}, {u"\x1B[-10z", 100},
                        {u"\x1B" u"D000", 500}, {u"\x1B" u"D256", 100},  {u"\x1B" u"D255", 204000},
                        {u"\x1B" u"D001", 800}};
  for (const Case& c : cases) {
    // Index 1 is the character right after ESC, which picks the protocol.
    Screens s(c.block[1] == u'D' ? 1 : 0);
    s.Play(std::u16string(u"\f") + c.block + u"X");
    EXPECT_EQ(s.player->m_bDelay, 1) << sWideToUtf8(c.block);
    EXPECT_EQ(s.player->m_iDelayMs, c.ms) << sWideToUtf8(c.block);
  }
  // Outside the zero screen a DL is ignored when so configured.
  Screens s(0, "IgnoreDelayControlNotInZeroScreen=1\r\n");
  s.Play(u"\f\x1B[005zX");
  // The setting is read once per process, so only its effect is checked when it was read here.
  if (s.player->m_bDelay == 0) {
    EXPECT_TRUE(Has(s.Last(), ">X</FONT>"));
  }
}

// ---- screen lookup ----

TEST(PlayerScreenLookup, AnHtmlC03ReplacesScreen3) {
  Screens s;
  s.Screen("003", "THREE");
  s.tree.Write("html/000/C03.html", "<html>c03 page</html>");
  // The number command for 3 finds html/000/C03.html, logs the C03 substitution, shows that page
  // and still records "3" as the last screen.
  s.Run(Screens::Number(3));
  EXPECT_TRUE(Has(s.Log(), "try to use [C03]!"));
  EXPECT_TRUE(Has(s.Last(), "c03 page")) << s.Last();
  EXPECT_EQ(s.LastScreen(), "3");
  // Terminal mode 3: never the C screen.
  s.Run(Screens::Number(3, 0, 3));
  EXPECT_TRUE(Has(s.Last(), ">THREE</FONT>")) << s.Last();
}

TEST(PlayerScreenLookup, AReservedC03DoesNotReplaceScreen3) {
  Screens s;
  s.Screen("003", "THREE");
  // A C03 under reserved/HLX does not count as a substitute for screen 3.
  s.tree.Write("reserved/HLX/C03.txt", "RESERVED");
  s.Run(Screens::Number(3));
  EXPECT_TRUE(Has(s.Last(), ">THREE</FONT>")) << s.Last();
}

TEST(PlayerScreenLookup, LanguageBaseFallbackAndTheZeroScreen) {
  Screens s;
  s.Screen("010", "IDLE");
  s.player->m_iLanguageBase = 1000;
  // 1010 does not exist, so the base (1000) is taken off and screen 10 is tried. It is found as
  // "010", which is recorded as the screen number and, like the later names test, marks the zero
  // screen as shown.
  s.Run(Screens::Number(1010));
  EXPECT_TRUE(Has(s.Log(), "Cannot find [1010] , try to use [10]")) << s.Log();
  EXPECT_TRUE(Has(s.Last(), ">IDLE</FONT>")) << s.Last();
  EXPECT_EQ(s.LastScreen(), "10");
  EXPECT_EQ(s.coordinator->m_bZeroScreenShown, 1);
  EXPECT_EQ(s.coordinator->m_strScreenNumber, u"010");
}

TEST(PlayerScreenLookup, MissingScreensShowTheirNumberOrName) {
  Screens s;
  // A missing number shows itself padded to three digits ("042") and leaves m_strScreenNumber
  // empty.
  s.Run(Screens::Number(42));
  EXPECT_TRUE(Has(s.Last(), ">042</FONT>")) << "a missing screen shows its number";
  EXPECT_TRUE(s.coordinator->m_strScreenNumber.empty());
  const size_t before = s.Log().size();
  // A missing name containing a letter is shown as is and recorded as the last screen; the log
  // after the mark must show no fallback attempt.
  s.Run(Screens::Name(u"4X2"));
  EXPECT_TRUE(Has(s.Last(), ">4X2</FONT>")) << s.Last();
  EXPECT_TRUE(Has(s.Log().substr(before), "Cannot find [4X2].."));
  EXPECT_FALSE(Has(s.Log().substr(before), "try to use [")) << "no language-base fallback for a name with a letter";
  EXPECT_EQ(s.LastScreen(), "4X2");
}

TEST(PlayerScreenLookup, ZeroScreenStateAndNames) {
  Screens s;
  s.Screen("010", "IDLE");
  s.Screen("020", "OTHER");
  // Screen 010 sets m_bZeroScreenShown and 020 clears it, and clearing it logs that the idle timer
  // is stopped.
  s.Run(Screens::Name(u"010"));
  EXPECT_EQ(s.coordinator->m_bZeroScreenShown, 1);
  s.Run(Screens::Name(u"020"));
  EXPECT_EQ(s.coordinator->m_bZeroScreenShown, 0);
  EXPECT_TRUE(Has(s.Last(), ">OTHER</FONT>"));
  EXPECT_TRUE(Has(s.Log(), "stop idle timer")) << s.Log();
  // CMDVistel: the last screen is not written.
  s.conf->m_nCMDVistel = 1;
  s.Run(Screens::Name(u"010"));
  EXPECT_EQ(s.LastScreen(), "020");
}

TEST(PlayerScreenLookup, ScreensAreRecordedForTheirVoice) {
  Screens s;
  CReplaceKeys* keys = CReplaceKeys::oGetInstance();
  // CReplaceKeys is reached through oGetInstance, so its keys and screen are emptied before the
  // checks.
  keys->m_aOldKeys.clear();
  keys->m_aNewKeys.clear();
  keys->vSetScreen(0, u"");
  s.Screen("020", "\x0F" "ABTWENTY");
  s.Screen("C03", "CTHREE");
  s.tree.Write("html/000/030.html", "<html>thirty</html>");
  const std::u16string script20 = sWide(s.tree.Windows("script/000/020.txt"));
  const std::u16string page30 = sWide(s.tree.Windows("html/000/030.html"));

  // Flag 0 on a script screen leaves m_iVoiceScreen at 0; flag 1 records the number, the file path
  // and a pending voice.
  s.Run(Screens::Number(20));
  EXPECT_EQ(keys->m_iVoiceScreen, 0) << "a script screen without voice is not recorded";
  s.Run(Screens::Number(20, 1));
  EXPECT_EQ(keys->m_iVoiceScreen, 20);
  EXPECT_EQ(keys->m_strScreenPath, script20);
  EXPECT_EQ(keys->m_bVoicePending, 1) << "the screen file marks its voice as due";

  // A page is recorded even with flag 0, but its voice is pending only when it is asked with flag
  // 1.
  s.Run(Screens::Number(30));
  EXPECT_EQ(keys->m_iVoiceScreen, 30) << "a page is recorded whatever its flag";
  EXPECT_EQ(keys->m_strScreen, u"030");
  EXPECT_EQ(keys->m_strScreenPath, page30);
  EXPECT_EQ(keys->m_bVoicePending, 0);
  s.Run(Screens::Number(30, 1));
  EXPECT_EQ(keys->m_bVoicePending, 1) << "a page asked with voice keeps its voice due";

  // Writes the flag over the first four bytes of the name command, the same place Number puts it.
  tScreenCommand name = Screens::Name(u"003");
  const int32_t flag = 1;
  memcpy(name.acText, &flag, 4);
  s.Run(name);
  // Name "003" is replaced by C03, which is what gets recorded, and m_iVoiceScreen drops back to
  // 0.
  EXPECT_EQ(keys->m_strScreen, u"C03") << "the substituted name is recorded";
  EXPECT_EQ(keys->m_iVoiceScreen, 0);

  // With the voice due, a script's texts become voice items by their positions.
  keys->vSetScreen(20, script20);
  keys->iBeginVoice(script20);
  // Each \x0F is followed by two position characters and then the text. The items come out as AB
  // before CD even though CD is played first.
  s.Play(u"\x0F" u"CDFIRST\x0F" u"ABSECOND");
  std::string items;
  for (const tVoiceItem& item : keys->m_vVoiceItems)
    items += sWideToUtf8(item.strName) + ":" + sWideToUtf8(item.strPosition) + "=" + sWideToUtf8(item.strText) + " ";
  EXPECT_EQ(items, "020:AB=SECOND 020:CD=FIRST ");
}

TEST(PlayerScreenLookup, WithVoiceTheAudioGuidanceDefaultScreenIsShown) {
  Screens s(0, "AdaDefaultScreen=900\r\n");
  s.Screen("900", "ADA");
  s.Screen("020", "TWENTY");
  s.tree.Write("html/000/030.html", "<html>thirty</html>");
  struct AdaCase {
    int screen, flag, audioMode;
    const char* shown;
  };
  // With AdaDefaultScreen=900, a request with flag 1 shows screen 900 for both a script and a
  // page, but only in audio mode 0. Flag 0, or mode 999, shows the screen that was asked for.
  for (const AdaCase& c : {AdaCase{20, 1, 0, ">ADA</FONT>"}, AdaCase{30, 1, 0, ">ADA</FONT>"},
                           AdaCase{20, 0, 0, ">TWENTY</FONT>"}, AdaCase{30, 1, 999, "thirty"},
                           AdaCase{20, 1, 999, ">TWENTY</FONT>"}}) {
    s.coordinator->m_iAudioScreenMode = c.audioMode;
    EXPECT_TRUE(Has(s.Run(Screens::Number(c.screen, c.flag)), c.shown))
        << c.screen << " flag " << c.flag << " mode " << c.audioMode << ": " << s.Last();
  }
}

TEST(PlayerScreenLookup, ATouchOnTheViewSendsTheKeyOfItsArea) {
  Screens s;
  ASSERT_EQ(s.conf->GetScreenDataSize().cx, 800);
  ASSERT_EQ(s.conf->GetScreenDataSize().cy, 600);
  vistel_test::StandInWindow varnel(kMainAppWindow);
  // Of these two touches on the 800x600 view, exactly one is expected to send a message. Its first
  // byte is 2 and byte 16 holds the key 'A'.
  s.presenter.view.vOnTouch(600, 200);
  s.presenter.view.vOnTouch(400, 100);
  const auto got = varnel.Received();
  ASSERT_EQ(got.size(), 1u) << "the point outside every area sends nothing";
  EXPECT_EQ(got[0].data[0], 2);
  EXPECT_EQ(got[0].data[16], 'A');
}

}  // namespace

namespace {

// ---- display mode and button rows ----

TEST(PlayerDisplayMode, MaintenanceAndBackUnderDdc) {
  // Under protocol 1, the [Maintenance] section gives maintenance mode 50 columns and 25 rows.
  Screens s(1, "[Maintenance]\r\nColomun=50\r\nRow=25\r\n");
  s.player->m_oTextState.m_strResolution = u"03";
  s.player->m_oTextState.m_crFore = 0x123456;
  // Entering maintenance sets the size and the flag, logs SM_Maintenance and emits a CRS block
  // with resolution 05.
  s.player->vSetDisplayMode(1);
  EXPECT_EQ(s.player->m_iColumns, 50);
  EXPECT_EQ(s.player->m_iRows, 25);
  EXPECT_EQ(s.player->m_oTextState.m_bMaintenance, 1);
  EXPECT_TRUE(Has(s.Log(), "SM_Maintenance"));
  EXPECT_TRUE(Has(s.Log(), "Script block[CRS\t|\x1BM05]")) << s.Log();
  s.player->m_oTextState.m_crFore = 0x654321;
  const size_t before = s.Log().size();
  // Asking for the mode already in force changes nothing and adds nothing to the log.
  s.player->vSetDisplayMode(1);
  EXPECT_EQ(s.Log().size(), before) << "the mode in force: nothing";
  // Leaving maintenance gives 40 by 20 and restores the saved text state, including resolution 03,
  // which is sent again as a CRS block.
  s.player->vSetDisplayMode(0);
  EXPECT_TRUE(Has(s.Log(), "SM_Service"));
  EXPECT_EQ(s.player->m_iColumns, 40);
  EXPECT_EQ(s.player->m_iRows, 20);
  EXPECT_EQ(s.player->m_oTextState.m_bMaintenance, 0) << "the saved state returns";
  EXPECT_EQ(s.player->m_oTextState.m_strResolution, u"03") << "and the resolution before maintenance is set again";
  EXPECT_TRUE(Has(s.Log().substr(before), "Script block[CRS\t|\x1BM03]")) << "the resolution before maintenance";
}

TEST(PlayerDisplayMode, ButtonRowBands) {
  // Under protocol 1 with percentages on and no fractions given, the bands start at rows 9 and 19.
  Screens s(1, "[ScreenPercent]\r\nIsUseBTNPercent=1\r\n");
  CScreenPlayer* p = s.player;
  EXPECT_EQ(p->m_iBandRow1, 9);
  EXPECT_EQ(p->m_iBandRow2, 19);
  // For a 600-pixel height, row 0 maps to 0, row 1 to 25, row 9 (the second band) to 225 and row
  // 19 to the full 600.
  EXPECT_EQ(p->iButtonRowY(0, 600), 0);
  EXPECT_EQ(p->iButtonRowY(1, 600), 25);
  EXPECT_EQ(p->iButtonRowY(9, 600), 225);
  EXPECT_EQ(p->iButtonRowY(19, 600), 600);
  // Text of row 9 stands at the top of the second band.
  const std::string got = s.Play(u"\x0F" u"I@KEY");
  EXPECT_TRUE(Has(got, "left:0px; top:225px;")) << got;
}

TEST(PlayerDisplayMode, FractionsOutsideTheRangeKeepTheDefaults) {
  // BeforBTNPercent=1.2 and BetweenBTNPercent=0.5 are given, yet under protocol 0 the bands stay
  // at rows 6 and 16, with 225 and 600 as their y for a height of 600.
  Screens s(0, "[ScreenPercent]\r\nIsUseBTNPercent=1\r\nBeforBTNPercent=1.2\r\nBetweenBTNPercent=0.5\r\n");
  CScreenPlayer* p = s.player;
  EXPECT_EQ(p->m_iBandRow1, 6);
  EXPECT_EQ(p->m_iBandRow2, 16);
  EXPECT_EQ(p->iButtonRowY(6, 600), 225);
  EXPECT_EQ(p->iButtonRowY(16, 600), 600);
}

}  // namespace

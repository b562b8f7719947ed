// The screen player: scripts played into pages and fragments, shown through a
// recording page host; the text, cursor, colour and character-set blocks.
#include <gtest/gtest.h>

#include "html/CHtmlBuilder.h"
#include "player_support.h"
#include "recording_page_host.h"

namespace {

using vistel_test::PlayerFixture;

// The font part of each text FONT tag under the default HLX settings; the golden page and the DIV
// checks below append it after the background colour.
constexpr char kFont[] =
    "font-size:41px; line-height:120%; letter-spacing:0px;\" COLOR=\"#FFFFFF\" FACE=\"HLXAlphanumeric1\">";

// A player fixture that also resets the screen coordinator and fits a recording presenter, so each
// page or fragment the player shows reaches the host as a recorded call. An extra of "" leaves out
// ShowHtmlByMemery, and the page then goes to the host through a file.
struct Shown : PlayerFixture {
  explicit Shown(int protocol, const std::string& extra = "ShowHtmlByMemery=1\r\n") : PlayerFixture(protocol, extra) {
    coordinator = CScreenCoordinator::oResetInstance();
    presenter = std::make_unique<vistel_test::RecordingPresenter>();
  }
  // Plays a script as the SHOW SCRIPT command does; the page or insert the host got.
  std::string Play(const std::u16string& script) {
    tScreenCommand c;
    c.vFromBytes(nullptr, 0);
    c.iCommand = SCREENCMD_SHOWSCRIPT;
    bPutCommandText(c, 0, 4097, script);
    if (presenter) {
      // Only this play's calls stay, so the last recorded call is the one this script made.
      presenter->host.calls.clear();
      // The insert script is answered with "true" beforehand, so a fragment put into the shown
      // page counts as placed.
      presenter->host.AnswerScript("insert_div_to_child_frame_by_tag(", "true");
    }
    player->bPlayScriptText(c);
    // With the presenter reset the player has no one to show to, and the caller gets an empty
    // string.
    return presenter ? vistel_test::LastCall(presenter->host) : "";
  }
  CScreenCoordinator* coordinator = nullptr;
  std::unique_ptr<vistel_test::RecordingPresenter> presenter;
};

// Cuts a page down to the screen's content, the text between the AR_MARKER DIV and the insert flag
// DIV; 27 is the length of the marker line with its line feed. When either is missing, the page
// itself comes back behind "no page:", so the failing check prints it.
std::string Body(const std::string& page) {
  const size_t from = page.find("<DIV ID=\"AR_MARKER\"></DIV>\n");
  const size_t to = page.find("<DIV ID=\"DYNAMIC_INSERT_HTML_FLAG_IFRAME\">");
  if (from == std::string::npos || to == std::string::npos) return "no page: " + page;
  return page.substr(from + 27, to - from - 27);
}

TEST(Player, HlxPageGolden) {
  Shown s(0);
  // Form feed clears the screen, then 0x0F with '@' (row 0) and 'E' (column 5) places the cursor;
  // the text holds each character the escaping must change.
  const std::string got = s.Play(u"\f\x0F@E" u"A<B & 'c'\"");
  // 22 is the length of "show_child_frame_html|", the call name and its separator; the rest is the
  // whole page.
  ASSERT_EQ(got.substr(0, 22), "show_child_frame_html|");
  const std::string page = got.substr(22);
  const std::string base = s.conf->m_strModuleFolder;
  const std::string expected =
      "<HTML>\n<HEAD>\n"
      "\t<SCRIPT TYPE=\"text/javascript\" SRC=\"" + base + "\\others\\global_default.js\"></SCRIPT>\n"
      "\t<SCRIPT TYPE=\"text/javascript\" SRC=\"" + base + "\\others\\userdef_vars.js\"></SCRIPT>\n"
      "\t<SCRIPT TYPE=\"text/javascript\" SRC=\"" + base + "\\others\\strftime.js\"></SCRIPT>\n"
      "\t<SCRIPT TYPE=\"text/javascript\" SRC=\"" + base + "\\others\\blinks.js\"></SCRIPT>\n"
      "\t<SCRIPT TYPE=\"text/javascript\" SRC=\"" + base + "\\others\\clock.js\"></SCRIPT>\n"
      "\t<SCRIPT TYPE=\"text/javascript\" SRC=\"" + base + "\\others\\tta.js\"></SCRIPT>\n"
      "\t<SCRIPT TYPE=\"text/javascript\" SRC=\"" + base + "\\others\\animation.js\"></SCRIPT>\n"
      "\t<SCRIPT TYPE=\"text/javascript\" SRC=\"" + base + "\\others\\ddc_mpeg.js\"></SCRIPT>\n"
      "\t<SCRIPT TYPE=\"text/javascript\" SRC=\"" + base + "\\others\\general.js\"></SCRIPT>\n"
      "\t<meta http-equiv=\"content-type\"content=\"text/html; charset=UTF-8\"/> \n"
      "</HEAD>\n"
      "<BODY TOPMARGIN=\"0\" LEFTMARGIN=\"0\" RIGHTMARGIN=\"0\" BOTTOMMARGIN=\"0\" BGCOLOR=\"#000000\">\n"
      "<DIV ID=\"ALL_CONTENT\" BGCOLOR=\"#000000\" STYLE=\"visibility:visible; position:absolute; left:0px; top:0px; "
      "width:800px; height:600px;\">\n<DIV ID=\"AR_MARKER\"></DIV>\n"
      "<DIV STYLE=\"position:absolute; left:125px; top:0px; z-index:0;\">\n"
      "<FONT STYLE=\"background-color:#000000; " + std::string(kFont) +
      "A&lt;B&nbsp;&amp;&nbsp;&#39;c&#39;&quot;</FONT>\n</DIV>\n"
      "\n<SCRIPT>\ng_bIsDDC=0;\ng_bBlinkOn=0;\n</SCRIPT>\n\n"
      "<DIV ID=\"DYNAMIC_INSERT_HTML_FLAG_IFRAME\"></DIV>\n"
      "</DIV>\n</BODY>\n</HTML>\n";
  EXPECT_EQ(page, expected);
  // Ten characters written from column 5 leave the cursor at column 15.
  EXPECT_EQ(s.player->m_oTextState.m_iCol, 15);
}

TEST(Player, WrapsAndSplits) {
  Shown s(0);
  // 40 characters from column 0: one DIV with a line break after the 32nd.
  const std::string forty(40, 'x');
  // An HLX line holds 32 columns, so 40 characters from column 0 give 32 on row 0 and 8 on row 1.
  std::string body = Body(s.Play(u"\f" + sWide(forty)).substr(22));
  // The first and the last closing DIV are the same one, so there is a single DIV.
  EXPECT_EQ(body.find("</DIV>"), body.rfind("</DIV>")) << body;
  EXPECT_NE(body.find(std::string(32, 'x') + "<BR/>" + std::string(8, 'x')), std::string::npos) << body;
  EXPECT_EQ(s.player->m_oTextState.m_iRow, 1);
  EXPECT_EQ(s.player->m_oTextState.m_iCol, 8);
  // The same from column 10: the first DIV ends after 22 characters, the second starts on row 1.
  body = Body(s.Play(u"\f\x0F@J" + sWide(forty)).substr(22));
  EXPECT_NE(body.find(std::string(22, 'x') + "</FONT>\n</DIV>\n"
                      "<DIV STYLE=\"position:absolute; left:0px; top:37px; z-index:0;background-color:#000000;\">"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find(">" + std::string(18, 'x') + "</FONT>"), std::string::npos) << body;
  // A line feed right after the wrap makes no second line (the builder sees
  // line feeds from the run buffer; a play under HLX makes them CR blocks).
  tTextState state;
  std::u16string text = sWide(std::string(32, 'y')) + u"\nz";
  // The builder is called directly with a fresh state, not through a play.
  const std::string html = sWideToUtf8(CHtmlBuilder::oGetInstance()->sTextHtml(text, state));
  EXPECT_NE(html.find(std::string(32, 'y') + "<BR/>z"), std::string::npos) << html;
  // After the 32 'y' the wrap has already put the cursor on row 1 at column 0; the line feed adds
  // no row, and 'z' moves it to column 1.
  EXPECT_EQ(state.m_iRow, 1);
  EXPECT_EQ(state.m_iCol, 1);
  // A full screen goes on at the top left in a new DIV.
  body = Body(s.Play(u"\f\x0FOX" + sWide(std::string(10, 'q'))).substr(22));
  EXPECT_NE(body.find("<DIV STYLE=\"position:absolute; left:0px; top:0px; z-index:0;background-color:#000000;\">"),
            std::string::npos)
      << body;
}

TEST(Player, DdcColoursCursorAndDefaults) {
  // Protocol 1 plays DDC, with the cell size the checks below give.
  Shown s(1);
  // Select colours 1 (background) and E (foreground), then text at row 2, column 3.
  std::string body = Body(s.Play(u"\f\x1B" u"C1E\x0F" u"BCok").substr(22));
  // 'C' is column 3 and 'B' row 2: 3 x 20 = 60 and 2 x 30 = 60.
  EXPECT_NE(body.find("left:60px; top:60px;"), std::string::npos) << body;  // 20 x 30 cells
  // Palette code '1' becomes this background and 'E' the foreground 0xFCFC54.
  EXPECT_NE(body.find("background-color:#0000A8;"), std::string::npos) << body;
  EXPECT_NE(body.find("COLOR=\"#FCFC54\""), std::string::npos) << body;
  EXPECT_NE(body.find("g_bIsDDC=1;"), std::string::npos);
  EXPECT_EQ(s.player->m_chColourCode, u'E');
  // The selection became the default: the next clear screen starts with it.
  body = Body(s.Play(u"\fX").substr(22));
  EXPECT_NE(body.find("COLOR=\"#FCFC54\""), std::string::npos) << body;
  EXPECT_EQ(s.player->m_oTextState.m_crBack, 0x0000A8);
}

TEST(Player, ScriptWithoutClearScreenIsInsertedIntoTheShownPage) {
  Shown s(0);
  // Without a form feed the player makes a fragment for the shown page; the text carries a closing
  // script tag that must not end the script the host runs.
  const std::string got = s.Play(u"\x0F" u"A@hi</script>");
  // 42 characters: the insert call's name, its separator and the target id AR_MARKER.
  ASSERT_EQ(got.substr(0, 42), "insert_div_to_child_frame_by_tag|AR_MARKER") << got;
  const std::string script = s.presenter->host.calls.back().text;
  EXPECT_EQ(script.find("</script>"), std::string::npos) << "no closing tag in the script text: " << script;
  EXPECT_NE(got.find("hi&lt;/script&gt;"), std::string::npos) << "the text is escaped HTML: " << got;
}

TEST(Player, PageThroughARotatingFileAndWithoutAPresenter) {
  // Without ShowHtmlByMemery the page is written to a file and the host is told to load it.
  Shown s(0, "");
  const std::string got = s.Play(u"\fFILE");
  ASSERT_EQ(got.substr(0, 22), "upate_child_frame_src|") << got;
  const size_t at = got.find("https://kib.screen/TEMPHTML/VISTEPFILES");
  ASSERT_NE(at, std::string::npos) << got;
  // The number between the 39-character prefix and ".HTML" names the page file the host was sent
  // to.
  const std::string number = got.substr(at + 39, got.find(".HTML") - at - 39);
  const std::string page = s.tree.Read("tempHtml/VISTEPFILES" + number + ".HTML");
  EXPECT_NE(page.find("FILE"), std::string::npos);
  // The program folder is written relative to the page files' folder.
  EXPECT_EQ(page.find(s.conf->m_strModuleFolder), std::string::npos);
  EXPECT_NE(page.find("..\\others\\general.js"), std::string::npos) << page;
  // No .part file of the page may be left beside it.
  EXPECT_FALSE(s.tree.Exists("tempHtml/VISTEPFILES" + number + ".HTML.part"));
  s.presenter.reset();
  // Without a presenter nothing is shown, and the busy message goes to the log.
  EXPECT_EQ(s.Play(u"\fGONE"), "");
  EXPECT_NE(s.Log().find("System too busy, not free presenter"), std::string::npos);
}

TEST(Player, ClearScreenDropsWhatCameBeforeAndClosesOpenElements) {
  Shown s(0);
  // Elements open before the clear screen go with the old text, so their closing tags must not
  // appear in the new page.
  s.player->m_oTagStack.vPush(u"DIV");
  s.player->m_oTagStack.vPush(u"FONT");
  const std::string body = Body(s.Play(u"OLD\fNEW").substr(22));
  EXPECT_EQ(body.find("OLD"), std::string::npos) << body;
  EXPECT_NE(body.find("NEW"), std::string::npos);
  EXPECT_EQ(body.find("</FONT>\n</DIV>\n</DIV>"), std::string::npos) << "the closing tags went with the old page";
  // Elements a handler leaves open close innermost first before DIV, BODY and HTML.
  s.player->m_strScripts = u"\fX";
  s.player->m_oBlock.m_iPos = 0;
  s.player->vPlay();
  s.player->m_strHtml.clear();
  // The fragment is appended with DIV and FONT given as opened, so closing them writes FONT first.
  s.player->vAppendFragment(u"a", u"DIV", u"FONT");
  s.player->vCloseAllElements();
  EXPECT_EQ(s.player->m_strHtml, u"a</FONT>\n</DIV>\n");
  // While a marquee is open, an appended fragment loses its "position:absolute;".
  s.player->m_bMarqueeOpen = 1;
  s.player->m_strHtml.clear();
  s.player->vAppendFragment(u"<DIV STYLE=\"position:absolute; left:1px;\">", u"", u"");
  EXPECT_EQ(s.player->m_strHtml, u"<DIV STYLE=\" left:1px;\">");
  s.player->m_bMarqueeOpen = 0;
  // A background of 0x0FFFFFFF is not written as a colour; the blank page uses black.
  s.player->m_oTextState.m_crBack = 0x0FFFFFFF;
  EXPECT_EQ(s.player->sBlankPage(), u"<HTML><BODY BGCOLOR=#\"000000\"></BODY></HTML>");
}

// One row of the colour and cursor table: the script, then the foreground, background, attribute
// bits, column, row and left margin expected after it.
struct HandlerCase {
  const char16_t* script;
  int fore, back, attrib, col, row, margin;
};

TEST(Player, ColourAndCursorBlocks) {
  // DisableBlink=0 keeps the blink attribute, so the 0x20 bit one case sets can be seen.
  PlayerFixture f(0, "DisableBlink=0\r\n");
  const HandlerCase cases[] = {
      {u"\x1B[21;30m", 0x7F0000, 0x000000, 0, 0, 0, 0},
      {u"\x1B[B1m", 0xFF0000, 0x000000, 0, 0, 0, 0},
      {u"\x1B[22m", 0x00FF00, 0x000000, 0, 0, 0, 0},
      {u"\x1B[B2m", 0x007F00, 0x000000, 0, 0, 0, 0},
      {u"\x1B[10m", 0xFFFFFF, 0x000000, 0x20, 0, 0, 0},
      {u"\x1B[80m", 0xFFFFFF, 0x0FFFFFFF, 0, 0, 0, 0},
      {u"\x1B[21;00m", 0xFFFFFF, 0x000000, 0, 0, 0, 0},
      {u"\x1B[2m\x1B[m", 0xFFFFFF, 0x000000, 0, 0, 0, 0},
      {u"\x0F" u"0P", 0xFFFFFF, 0x000000, 0, 32, 16, 0},
      {u"\x0F//", 0xFFFFFF, 0x000000, 0, 63, 63, 0},
      {u"\x1B[05p\r", 0xFFFFFF, 0x000000, 0, 5, 1, 5},
      {u"\x1BPTCCESC12\x1B\\", 0xFFFFFF, 0x000000, 0, 16, 16, 0},
      {u"\x0F" u"AA\x1BPTCCESCNC\x1B\\\x1BPTCCESCNR\x1B\\", 0xFFFFFF, 0x000000, 0, 2, 2, 0},
  };
  for (const HandlerCase& c : cases) {
    // Each case starts from white on black and a fresh state, so one case's colours or cursor
    // cannot leak into the next.
    f.conf->vSetForeColour(0xFFFFFF);
    f.conf->vSetBackColour(0x000000);
    f.player->m_oTextState = tTextState();
    f.player->m_strScripts = c.script;
    // Playing goes on from the block position, so it is put back to the script's start.
    f.player->m_oBlock.m_iPos = 0;
    f.player->vPlay();
    const tTextState& t = f.player->m_oTextState;
    // Control characters are made visible, so a failing case is named in the output.
    const std::string name = vistel_test::Visible(c.script);
    EXPECT_EQ(t.m_crFore, c.fore) << name;
    EXPECT_EQ(t.m_crBack, c.back) << name;
    EXPECT_EQ(t.m_uAttrib, c.attrib) << name;
    EXPECT_EQ(t.m_iCol, c.col) << name;
    EXPECT_EQ(t.m_iRow, c.row) << name;
    EXPECT_EQ(t.m_iLeftMargin, c.margin) << name;
  }
}

TEST(Player, DdcSelectionBlocks) {
  PlayerFixture f(1);
  // The same reset as in the table above, under DDC; returns the state the script left.
  auto play = [&](const std::u16string& script) {
    f.conf->vSetForeColour(0xFFFFFF);
    f.conf->vSetBackColour(0x000000);
    f.player->m_oTextState = tTextState();
    f.player->m_strScripts = script;
    f.player->m_oBlock.m_iPos = 0;
    f.player->vPlay();
    return f.player->m_oTextState;
  };
  tTextState t = play(u"\x1B" u"CZ255000000000255000X");
  EXPECT_EQ(t.m_crBack, 0xFF0000);
  EXPECT_EQ(t.m_crFore, 0x00FF00);
  EXPECT_EQ(f.player->m_oBlock.m_iPos, 22) << "17 characters taken behind the block, then the text";
  t = play(u"\x1B" u"CZ300000000000000000");
  // 300 & 0xFF = 44, in the red byte.
  EXPECT_EQ(t.m_crBack, 44 << 16) << "a component of 300 keeps its low 8 bits";
  // The foreground after an empty play is the default that the short block must leave.
  const int before = play(u"").m_crFore;
  t = play(u"\x1B" u"CZ25500000000025");
  EXPECT_EQ(t.m_crFore, before) << "too short: nothing changes";
  EXPECT_NE(f.Log().find("Call Func-SelectColor FAIL- m_strScripts.GetLength() < 17."), std::string::npos);
  // Table entry 12 gets 63, 0 and 32; times four they give 0xFC, 0x00 and 0x80, the foreground
  // "H012" selects.
  f.player->m_abDac[1 + 3 * 12] = 63;
  f.player->m_abDac[2 + 3 * 12] = 0;
  f.player->m_abDac[3 + 3 * 12] = 32;
  t = play(u"\x1BH012");
  EXPECT_EQ(t.m_crFore, 0xFC0080);
  EXPECT_EQ(t.m_crBack, 0x0FFFFFFF);
  t = play(u"\x1BH999");
  EXPECT_EQ(t.m_crFore, 0xFFFFFF) << "an entry beyond the table leaves the colours";
  EXPECT_EQ(t.m_crBack, 0x000000);
  // Set '1' with attribute 0x10, which swaps foreground and background.
  t = play(u"\x1BG12");
  EXPECT_EQ(t.m_chPrimarySet, u'1');
  EXPECT_EQ(t.m_uAttrib, 0x10);
  EXPECT_EQ(t.m_crFore, 0x000000) << "inverse swaps the colours";
  EXPECT_EQ(t.m_crBack, 0xFFFFFF);
  // ')' names the secondary set; at the end of this script the secondary set is not in use.
  t = play(u"\x1B)2X\x1B(1");
  EXPECT_EQ(t.m_chSecondarySet, u'2');
  EXPECT_EQ(t.m_bUseSecondarySet, 0);
}

TEST(Player, FontSelectionNeverWritesAScriptFaceIntoTheConfiguration) {
  PlayerFixture f(1);
  // The quoted face carries CR LF and a section line; written into screen.ini it would add an
  // [Application] Protocol=0 entry.
  f.player->m_strScripts = u"\x1B" u"F\"Evil\r\n[Application]\r\nProtocol=0\"024rest";
  f.player->m_oBlock.m_iPos = 0;
  f.player->vPlay();
  const std::string ini = f.tree.Read("screen.ini");
  EXPECT_EQ(ini.find("Evil"), std::string::npos) << ini;
  EXPECT_EQ(f.conf->m_nProtocol, 1);
  EXPECT_NE(f.Log().find("not a configured font face"), std::string::npos);
}

TEST(Player, TextHandlerSettings) {
  // IsUseTextColor with TextColor makes the page colour 00FF00, whatever colour the blocks select.
  Shown s(0, "ShowHtmlByMemery=1\r\nIsUseTextColor=1\r\nTextColor=00FF00\r\n");
  std::string body = Body(s.Play(u"\f\x1B[21mA").substr(22));
  EXPECT_NE(body.find("COLOR=\"#00FF00\""), std::string::npos) << body;
  EXPECT_EQ(s.player->m_oTextState.m_crFore, 0x7F0000) << "the block's colour is put back";
  // With trimming on, the text after "\x0F@@" is left off the page, and the setting is back at 0
  // after that one play.
  s.conf->m_iTrimScreenLastText = 1;
  body = Body(s.Play(u"\fKEEP\x0F@@LAST").substr(22));
  EXPECT_NE(body.find("KEEP"), std::string::npos);
  EXPECT_EQ(body.find("LAST"), std::string::npos) << body;
  EXPECT_EQ(s.conf->m_iTrimScreenLastText, 0);
  // A tab alone gives a TRK1 DIV around a positioned DIV that holds a non-breaking space.
  body = Body(s.Play(u"\f\t").substr(22));
  EXPECT_NE(body.find("<DIV ID=\"TRK1\"><DIV STYLE=\"position:absolute; left:0px; top:0px; z-index:0;\">"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("&nbsp;</FONT> </DIV>\n</DIV>\n"), std::string::npos) << body;
}

TEST(Player, UnknownAndIgnoredBlocks) {
  PlayerFixture f(1);
  // A P block the player does not know, ESC <, a ZD block and ESC = with its digits; each is
  // logged and none stops the play.
  f.player->m_strScripts = u"\x1BPxa\x1B\\\x1B<\x1BZD12345678901234567\x1B=1234";
  f.player->m_oBlock.m_iPos = 0;
  // vPlay still returns 1 although every block failed or was skipped.
  EXPECT_EQ(f.player->vPlay(), 1);
  const std::string log = f.Log();
  EXPECT_NE(log.find("Unrecognized script[DYNAMIC_TEXT_DIC]"), std::string::npos) << log;
  EXPECT_NE(log.find("No yet supported and ignored ->Script block[FO\t|\x1B<]."), std::string::npos) << log;
  EXPECT_NE(log.find("Failed processing:[Script block[DTSCD"), std::string::npos) << log;
  EXPECT_NE(log.find("ESC-= function ignored"), std::string::npos) << log;
}

TEST(Player, TextRunBuffer) {
  PlayerFixture f(0);
  // The run buffer gathers text of one line and one look; sAdd returns HTML only when a change
  // ends the pending run.
  CTextRun* run = CTextRun::oGetInstance();
  tTextState s;
  EXPECT_EQ(run->sAdd(s, u"ab"), u"");
  EXPECT_EQ(run->sAdd(s, u"cd"), u"") << "same line, same colours: one run";
  // Two adds of two characters move the column to 4.
  EXPECT_EQ(s.m_iCol, 4);
  s.m_crFore = 0x123456;
  // The colour change ends the run: the pending "abcd" comes back as FONT HTML, and "ef" starts
  // the next run.
  const std::u16string first = run->sAdd(s, u"ef");
  EXPECT_NE(first.find(u">abcd</FONT>"), std::u16string::npos);
  s.m_uAttrib = 0x20;
  EXPECT_NE(run->sAdd(s, u"g"), u"") << "a blink change breaks the run under HLX";
  // The VT and 'h' join the run "g"; one backspace removes 'h' and the VT before it.
  run->sAdd(s, u"\vh");
  run->vBackspace();
  EXPECT_EQ(run->m_strText, u"g") << "the VT before the last character goes too";
  s.m_iZIndex = 3;
  // A flush with text pending returns it and puts the z-index back to 0.
  EXPECT_NE(run->sFlush(s), u"");
  EXPECT_EQ(s.m_iZIndex, 0);
  s.m_iZIndex = 3;
  EXPECT_EQ(run->sFlush(s), u"");
  EXPECT_EQ(s.m_iZIndex, 3) << "nothing pending leaves the z-index";
}

TEST(HtmlBuilder, EscapingAndGeometry) {
  // Offsets of 10 and 20 are added to every position, so the grid checks subtract m_iOffsetX.
  PlayerFixture f(0, "GlobalOffsetX=10\r\nGlobalOffsetY=20\r\n");
  CHtmlBuilder* b = CHtmlBuilder::oGetInstance();
  // Each space becomes &nbsp;, each of \r\n, \n\r and a lone \r one BR, so "\r\r\n" gives two, and
  // the five HTML characters become entities.
  EXPECT_EQ(b->sEscapeText(u"a b\r\nc\n\rd\r\r\ne<&>'\""),
            u"a&nbsp;b<BR/>c<BR/>d<BR/><BR/>e&lt;&amp;&gt;&#39;&quot;");
  EXPECT_EQ(CHtmlBuilder::sEscapeAttribute(u"\"><script>"), u"&quot;&gt;&lt;script&gt;");
  tTextState s;
  s.m_iCol = 5;
  // Column 5 at 25 pixels a column gives 125.
  EXPECT_EQ(s.ptCellOrigin().x - b->m_iOffsetX, 125);
  // With 30 columns the cell width changes, and the last column starts at 754.
  f.player->m_iColumns = 30;
  s.m_iCol = 29;
  EXPECT_EQ(s.ptCellOrigin().x - b->m_iOffsetX, 754);
  // A pixel position replaces the grid, but the offsets are still added.
  s.m_bPixelPos = 1;
  s.m_iPixelX = 300;
  s.m_iPixelY = 40;
  EXPECT_EQ(s.ptCellOrigin().x, 300 + b->m_iOffsetX);
  EXPECT_EQ(s.ptCellOrigin().y, 40 + b->m_iOffsetY);
}

}  // namespace

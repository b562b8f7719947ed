// Block handlers of pictures and logos, background sound, delays, clocks,
// animations and scrolling bands.
#include "app/CAtmcApp.h"
#include "app/VistelLog.h"
#include "config/CConfiguration.h"
#include "config/tScreenRes.h"
#include "html/CHtmlBuilder.h"
#include "player/CScreenCoordinator.h"
#include "player/CScreenPlayer.h"
#include "player/PlayerIncludes.h"
#include "player/PlayerText.h"

namespace {

CConfiguration* Conf() { return CConfiguration::oGetInstance(); }

// Clocks and countdowns share this counter, and it is only incremented, so every created element
// gets a different id suffix.
int g_iClockCount = 0;

// Clock parameters from a host screen: letters, digits, blanks and the
// format characters of a clock text.
bool bSafeClockToken(const std::u16string& token) {
  // An empty token passes; quotes, parentheses and semicolons fail.
  for (char16_t c : token) {
    const bool ok = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                    c == u':' || c == u'%' || c == u'-' || c == u'/' || c == u'\\' || c == u'.' || c == u' ' || c == u',';
    if (!ok) return false;
  }
  return true;
}

// An optional minus may lead, so "-5" passes, as does a lone "-"; "5-" and the empty text fail.
bool bNumberToken(const std::u16string& token) {
  if (token.empty()) return false;
  for (size_t i = 0; i < token.size(); ++i) {
    const char16_t c = token[i];
    if (!((c >= u'0' && c <= u'9') || (i == 0 && c == u'-'))) return false;
  }
  return true;
}

// Empty pieces are dropped, so (a;;b) gives a and b, and later tokens move up. "%H:%M;1" gives
// "%H:%M" and "1".
std::vector<std::u16string> vClockTokens(const std::u16string& text) {
  std::vector<std::u16string> tokens;
  std::u16string current;
  for (char16_t c : text) {
    if (c == u';' || c == u'(' || c == u')') {
      if (!current.empty()) tokens.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) tokens.push_back(current);
  return tokens;
}

std::u16string sTrimmed(const std::u16string& text) {
  const size_t a = text.find_first_not_of(u" \t\r\n");
  if (a == std::u16string::npos) return u"";
  const size_t b = text.find_last_not_of(u" \t\r\n");
  return text.substr(a, b - a + 1);
}

}  // namespace

// Worked values: 3 gives 2400 ms, 255 gives 204000 ms, 256 gives 100 ms and 0 gives 500 ms.
int iEffectDelayMs(const std::u16string& digits) {
  const int v = iDecimalValue(digits);
  const int ms = v <= 255 ? v * 800 : (v - 255) * 100;
  return ms == 0 ? 500 : ms;
}

// ---- pictures and logos ----

int CScreenPlayer::iPictureBlock(const std::u16string& resource, int resourceClass, bool pageToCoordinator) {
  // A missing resource is passed over with 1. A page goes to the coordinator, returning 0, only
  // when pageToCoordinator is set; otherwise pages and media alike are appended as media markup.
  tScreenRes res(sWideToUtf8(resource), resourceClass);
  if (!res.bFound) return 1;
  if (pageToCoordinator && res.nKind == tScreenRes::kPage) {
    CScreenCoordinator::oGetInstance()->vShowHtml(sWide(res.strFilePath), tScreenCommand{});
    return 0;
  }
  vAppendFragment(CHtmlBuilder::oGetInstance()->sMediaHtml(res, m_oTextState, u""), u"", u"");
  return 1;
}

int CScreenPlayer::iProcSL(tScriptBlock& block) {
  if (!bFrame(block, u"SL", 4)) return 0;
  vFlushRun();
  // A 4-character block passes the frame check but holds no logo code, so it ends here with 1
  // after the flush.
  if (block.m_strText.size() < 5) return 1;
  // The two characters from index 3 form the logo name, looked up in resource class 1.
  return iPictureBlock(u"logo-" + block.m_strText.substr(3, 2), 1, true);
}

int CScreenPlayer::iProcDP(tScriptBlock& block) {
  if (!bFrame(block, u"DP", 5)) return 0;
  vFlushRun();
  // The resource name lies between index 3 and the last two characters. EDP differs only in
  // appending pages as media.
  return iPictureBlock(block.m_strText.substr(3, block.m_strText.size() - 5), 0, true);
}

int CScreenPlayer::iProcEDP(tScriptBlock& block) {
  if (!bFrame(block, u"EDP", 5)) return 0;
  vFlushRun();
  return iPictureBlock(block.m_strText.substr(3, block.m_strText.size() - 5), 0, false);
}

// ---- background sound and delays ----

int CScreenPlayer::iProcPV(tScriptBlock& block) {
  if (!bFrame(block, u"PV", 5)) return 0;
  const std::u16string& t = block.m_strText;
  // The sound number runs from index 3 to the first semicolon or escape, and its resource is
  // looked up as A plus that number.
  size_t end = t.find_first_of(u";\x1B", 3);
  if (end == std::u16string::npos) end = t.size();
  const std::u16string number = t.substr(3, end - 3);
  tScreenRes res(sWideToUtf8(u"A" + number), 0);
  if (!res.bFound) return 1;
  const std::u16string src = CHtmlBuilder::sEscapeAttribute(sWide(res.strFilePath));
  const std::u16string html = u"<BGSOUND ID=\"BGSD\" SRC=\"" + src + (res.bLoop ? u"\" LOOP=\"-1\">\n" : u"\">\n");
  vAppendFragment(html, u"", u"");
  // The tag is also kept in m_strBgSound.
  m_strBgSound = html;
  return 1;
}

int CScreenPlayer::iProcDL(tScriptBlock& block) {
  if (!bFrame(block, u"DL", 3)) return 0;
  // Because the value is static, the setting is read once per process, from the screen ini file
  // named at the first DL block; later changes have no effect.
  static const int ignoreOutsideZero =
      GetPrivateProfileIntA("Application", "IgnoreDelayControlNotInZeroScreen", 0, Conf()->m_strScreenIni.c_str());
  if (!CScreenCoordinator::oGetInstance()->m_bZeroScreenShown && ignoreOutsideZero) return 1;
  m_bDelay = 1;
  // The three digits from index 2, plus 10, count in tenths of a second: 005 gives 1500 ms.
  m_iDelayMs = (iDecimalValue(block.m_strText.substr(2, 3)) + 10) * 100;
  // Zero arises only from the value -10; 100 ms is used then.
  if (m_iDelayMs == 0) m_iDelayMs = 100;
  vFlushRun();
  return 1;
}

int CScreenPlayer::iProcADL(tScriptBlock& block) {
  if (!bFrame(block, u"ADL", 5)) return 0;
  m_bDelay = 1;
  // ADL uses the effect delay instead: 003 pauses 2400 ms.
  m_iDelayMs = iEffectDelayMs(block.m_strText.substr(2, 3));
  vFlushRun();
  return 1;
}

// ---- clocks, animations and bands ----

int CScreenPlayer::iProcCLK(tScriptBlock& block) {
  if (!bFrame(block, u"CLK", 7)) return 0;
  // The parameters lie between index 5 and the last two characters, trimmed. Their first two
  // letters, in either case, choose clock or countdown.
  const std::u16string p = sTrimmed(block.m_strText.substr(5, block.m_strText.size() - 7));
  const std::u16string kind = sUpperAscii(p.substr(0, 2));
  if (kind != u"CK" && kind != u"CD") return 0;
  std::vector<std::u16string> t = vClockTokens(p.substr(2));
  // Padding to three tokens lets the checks below read t[0] to t[2] even when fewer were given;
  // missing ones are empty.
  t.resize(std::max<size_t>(t.size(), 3));
  std::u16string id, script;
  if (kind == u"CK") {
    // The format goes into a quoted script text, the second value unquoted: both are checked.
    if (!bSafeClockToken(t[0]) || !(t[1].empty() || bNumberToken(t[1]))) {
      vLogMessage("Clock parameters refused.");
      return 0;
    }
    // Ids count on across both kinds: a first clock is ZEP_CLOCK_1, and a countdown after it is
    // ZEP_COUNTDOW_2.
    id = sFormat("ZEP_CLOCK_%d", ++g_iClockCount);
    script = u"create_clock(\"" + id + u"\", " + sWide(sJsonString(t[0])) + u", " + t[1] + u");\n";
  } else {
    // All three countdown values must be numbers, so none may be missing.
    for (int i = 0; i < 3; ++i)
      if (!bNumberToken(t[i])) {
        vLogMessage("Countdown parameters refused.");
        return 0;
      }
    id = sFormat("ZEP_COUNTDOW_%d", ++g_iClockCount);
    script = u"create_countdown(\"" + id + u"\", " + t[0] + u", " + t[1] + u", " + t[2] + u");\n";
  }
  vAppendFragment(CHtmlBuilder::oGetInstance()->sClockHtml(id, m_oTextState), u"", u"");
  vAppendScript(script);
  return 1;
}

int CScreenPlayer::iProcANI(tScriptBlock& block) {
  if (!bFrame(block, u"ANI", 9)) return 0;
  tAnimationParams params;
  // The first screen comes from three digits at index 2 and the count from one digit at index 5
  // plus one (3 gives 4). The interval comes from three digits at index 6.
  params.iFirstScreen = iDecimalValue(block.m_strText.substr(2, 3));
  params.iCount = iDecimalValue(block.m_strText.substr(5, 1)) + 1;
  params.iIntervalMs = iEffectDelayMs(block.m_strText.substr(6, 3));
  std::u16string script;
  vAppendFragment(CHtmlBuilder::oGetInstance()->sAnimationHtml(m_oTextState, params, script), u"", u"");
  vAppendScript(script);
  return 1;
}

int CScreenPlayer::iProcSCR(tScriptBlock& block) {
  if (!bFrame(block, u"SCR", 11)) return 0;
  const std::u16string& t = block.m_strText;
  tMarqueeBand band;
  // The letter at index 2 picks the direction; any letter other than D, U or R scrolls left.
  switch (t[2]) {
    case u'D': band.pszDirection = "down"; break;
    case u'U': band.pszDirection = "up"; break;
    case u'R': band.pszDirection = "right"; break;
    default: band.pszDirection = "left"; break;
  }
  band.iScreen = iDecimalValue(t.substr(3, 3));
  // Copies of the text state, set to column 0 without pixel positioning, turn the row characters
  // at index 6 and 7 into the band's top and bottom y positions.
  tTextState top = m_oTextState, bottom = m_oTextState;
  top.m_iCol = bottom.m_iCol = 0;
  top.m_bPixelPos = bottom.m_bPixelPos = 0;
  top.m_iRow = iValueOfChar(t[6]);
  bottom.m_iRow = iValueOfChar(t[7]);
  band.iTop = top.ptGlyphOrigin().y;
  band.iBottom = bottom.ptGlyphOrigin().y;
  band.iDelayMs = iEffectDelayMs(t.substr(8, 3));
  const tScreenRes res = oLookUpScreen(band.iScreen);
  if (!res.bFound) return 0;
  std::u16string text;
  if (!bReadTextFile(res.strFilePath, text)) return 0;
  // The band's screen text is inserted at the block position so it plays next, and m_iMarqueeEnd
  // marks where that text ends. A missing or unreadable screen fails before anything is appended.
  vAppendFragment(CHtmlBuilder::oGetInstance()->sMarqueeBeginHtml(m_oTextState, band), u"CENTER", u"MARQUEE");
  m_bMarqueeOpen = 1;
  m_iMarqueeEnd = block.m_iPos + static_cast<int>(text.size());
  vInsertAtBlock(block, text);
  return 1;
}

// ---- pictures, pages and movies of DDC ----

int CScreenPlayer::iProcDPI(tScriptBlock& block) {
  if (!bFrame(block, u"DPI", 6)) return 0;
  vFlushRun();
  tScreenRes res(sWideToUtf8(block.m_strText.substr(2, 3)), 0);
  // The display attribute from index 5 is set before the lookup, so it applies even when the
  // picture is missing. Pages go to the coordinator with 0.
  bSetDisplayAttribute(block.m_strText[5]);
  if (!res.bFound) return 1;
  if (res.nKind == tScreenRes::kPage) {
    CScreenCoordinator::oGetInstance()->vShowHtml(sWide(res.strFilePath), tScreenCommand{});
    return 0;
  }
  vAppendFragment(CHtmlBuilder::oGetInstance()->sMediaHtml(res, m_oTextState, u""), u"", u"");
  return 1;
}

int CScreenPlayer::iProcMPG(tScriptBlock& block) {
  if (!bFrame(block, u"MPG", 15)) return 0;
  // The position where this block began. settle later makes the block text everything consumed
  // from there, including characters read past the frame.
  const int start = block.m_iPos - static_cast<int>(block.m_strText.size());
  const char16_t op = block.m_strText[14];
  // The movie wait is cleared at once and set again only by a W play mode.
  m_bWaitMovie = 0;
  auto settle = [&](int result) {
    const size_t from = start < 0 ? 0 : static_cast<size_t>(start);
    const size_t to = std::min(static_cast<size_t>(std::max(block.m_iPos, 0)), m_strScripts.size());
    block.m_strText = to > from ? m_strScripts.substr(from, to - from) : u"";
    return result;
  };
  // Operations 2 and 3 start and stop the movie. Operation 4 reads the next four characters as a
  // volume and consumes them even when they are refused. Any other character gives no script and
  // 0.
  if (op != u'0' && op != u'1') {
    std::u16string script;
    if (op == u'2') script = u"ddc_movie_start();\n";
    if (op == u'3') script = u"ddc_movie_stop();\n";
    if (op == u'4' && static_cast<size_t>(block.m_iPos) + 4 <= m_strScripts.size()) {
      const std::u16string volume = m_strScripts.substr(static_cast<size_t>(block.m_iPos), 4);
      block.m_iPos += 4;
      // The volume goes into the page's script: four digits only.
      if (volume.find_first_not_of(u"0123456789") == std::u16string::npos)
        script = u"ddc_movie_volume_set(" + volume + u");\n";
      else
        vLogMessage("Movie volume refused: not four digits.");
    }
    vAppendScript(script);
    return settle(script.empty() ? 0 : 1);
  }
  m_oMovie.m_bAutoStart = op == u'1' ? 1 : 0;
  // One character after the frame is skipped before the quoted file list, which ends at the next
  // double quote.
  block.m_iPos += 1;
  if (block.m_iPos >= static_cast<int>(m_strScripts.size())) return settle(0);
  const size_t quote = m_strScripts.find(u'"', static_cast<size_t>(block.m_iPos));
  if (quote == std::u16string::npos) {
    block.m_iPos = static_cast<int>(m_strScripts.size());
    return settle(0);
  }
  m_oMovie.m_strFiles = m_strScripts.substr(static_cast<size_t>(block.m_iPos), quote - static_cast<size_t>(block.m_iPos));
  block.m_iPos = static_cast<int>(quote) + 1;
  if (block.m_iPos >= static_cast<int>(m_strScripts.size())) return settle(0);
  if (static_cast<size_t>(block.m_iPos) + 21 > m_strScripts.size()) {
    block.m_iPos = static_cast<int>(m_strScripts.size());
    return settle(0);
  }
  // Twenty-one geometry characters follow: left, top, width and height as four-digit fractions of
  // the screen over 9999, then the play mode at index 20. With a 1920-pixel width, left 5000 gives
  // 960 and width 2500 gives 480, so right is 1440. A width or height of 0000 puts that edge at
  // the full screen size.
  const std::u16string g = m_strScripts.substr(static_cast<size_t>(block.m_iPos), 21);
  block.m_iPos += 21;
  const SIZE screen = CConfiguration::oGetInstance()->GetScreenDataSize();
  // Products are computed in 64 bits before the division.
  const long long w = screen.cx, h = screen.cy;
  tCellRect& r = m_oMovie.m_rcArea;
  r.iLeft = static_cast<int>(w * iDecimalValue(g.substr(0, 4)) / 9999);
  r.iTop = static_cast<int>(h * iDecimalValue(g.substr(4, 4)) / 9999);
  r.iRight = g.substr(8, 4) == u"0000" ? static_cast<int>(w) : r.iLeft + static_cast<int>(w * iDecimalValue(g.substr(8, 4)) / 9999);
  r.iBottom = g.substr(12, 4) == u"0000" ? static_cast<int>(h) : r.iTop + static_cast<int>(h * iDecimalValue(g.substr(12, 4)) / 9999);
  // C gives mode 0, W mode 1, and any other letter mode 2; only mode 1 makes the player wait for
  // the movie.
  m_oMovie.m_iPlayMode = g[20] == u'C' ? 0 : g[20] == u'W' ? 1 : 2;
  std::u16string script;
  vAppendFragment(CHtmlBuilder::oGetInstance()->sMoviePlayerHtml(m_oTextState, m_oMovie, script), u"", u"");
  vAppendScript(script);
  m_bWaitMovie = m_oMovie.m_iPlayMode == 1 ? 1 : 0;
  return settle(1);
}

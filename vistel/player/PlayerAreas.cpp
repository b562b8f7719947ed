// Block handlers of date and time fields, repeated characters, filled and
// blinking rectangles, pages in a screen band, absolute positions and the
// closing of the text run.
#include "app/CAtmcApp.h"
#include "app/VistelLog.h"
#include "config/CConfiguration.h"
#include "config/tScreenFont.h"
#include "html/CHtmlBuilder.h"
#include "player/CScreenPlayer.h"
#include "player/PlayerIncludes.h"
#include "player/PlayerText.h"

namespace {

// One row per clock or date pattern: the text to find in the screen file, the 12-hour and 24-hour
// formats, the suffix used when an AM/PM marker is present, and the number of character cells the
// field covers.
struct tDateTimePattern {
  const char16_t* pszPattern;
  const char16_t* psz12;
  const char16_t* psz24;
  const char16_t* pszSuffix;
  int iWidth;
};

// The seconds patterns come before their shorter forms, so "HH:RR:SS" is replaced whole before
// "HH:RR" could match its first part.
const tDateTimePattern g_aDateTimePatterns[] = {
    {u"HH:RR:SS", u"%I:%M:%S", u"%H:%M:%S", u"%P", 8}, {u"HH RR SS", u"%I %M %S", u"%H %M %S", u"%P", 8},
    {u"HH:RR", u"%I:%M", u"%H:%M", u"%P", 5},          {u"HH RR", u"%I %M", u"%H %M", u"%P", 5},
    {u"MM/DD/YY", u"%m/%d/%y", u"%m/%d/%y", u"", 8},   {u"MM-DD-YY", u"%m-%d-%y", u"%m-%d-%y", u"", 8},
    {u"DD/MM/YY", u"%d/%m/%y", u"%d/%m/%y", u"", 8},   {u"DD-MM-YY", u"%d-%m-%y", u"%d-%m-%y", u"", 8},
    {u"DD\\MM\\YY", u"%d\\%m\\%y", u"%d\\%m\\%y", u"", 8}, {u"MM\\DD\\YY", u"%m\\%d\\%y", u"%m\\%d\\%y", u"", 8},
};

// The colour is the palette entry keyed by the one-character code.
int iColourOf(char16_t code) { return pPaletteEntry(std::u16string(1, code)).crColour; }

}  // namespace

int CScreenPlayer::DisplayDateTime(tScriptBlock& block) {
  if (!bFrame(block, u"DDT", 5)) return 0;
  // The screen number is the three characters at offset 2 of the block text.
  const int n = iDecimalValue(block.m_strText.substr(2, 3));
  const tScreenRes res = oLookUpScreen(n);
  if (!res.bFound) {
    vLogMessage("Call Func-DisplayDateTime FAIL- sr.m_bValid is not Invalid");
    return 0;
  }
  std::u16string text;
  if (!bReadTextFile(res.strFilePath, text)) return 0;
  // The marker flags are read before the markers are stripped: [M] selects the 24-hour formats,
  // [AM!PM] adds two cells and [A!P] adds one.
  const bool h24 = text.find(u"[M]") != std::u16string::npos;
  const bool longAmPm = text.find(u"[AM!PM]") != std::u16string::npos;
  const bool amPm = longAmPm || text.find(u"[A!P]") != std::u16string::npos;
  for (const char16_t* marker : {u"[]", u"[M]", u"[AM!PM]", u"[A!P]"}) text = sReplaceAllW(text, marker, u"");
  for (const tDateTimePattern& row : g_aDateTimePatterns) {
    const std::u16string pattern = row.pszPattern;
    size_t at = 0;
    // The search resumes after the inserted clock text, so the inserted formats are not scanned
    // again.
    while ((at = text.find(pattern, at)) != std::u16string::npos) {
      text.erase(at, pattern.size());
      int width = row.iWidth;
      const std::u16string suffix = amPm ? row.pszSuffix : u"";
      // Only time patterns have a suffix; for example, "HH:RR" with [AM!PM] covers 5 + 2 = 7
      // cells, while date patterns keep their width.
      if (!suffix.empty()) width += longAmPm ? 2 : 1;
      std::u16string clock = u"\x1BPCLKCK(" + std::u16string(h24 ? row.psz24 : row.psz12) + suffix + u";200)\x1B\\";
      // One filler sequence follows the clock for each cell it covers.
      for (int i = 0; i < width; ++i) clock += u"\x1BPTCCESCNC\x1B\\";
      text.insert(at, clock);
      at += clock.size();
    }
  }
  vInsertAtBlock(block, text);
  return 1;
}

int CScreenPlayer::iProcRPC(tScriptBlock& block) {
  if (!bFrame(block, u"RPC", 9)) return 0;
  const std::u16string& t = block.m_strText;
  const int fore = m_oTextState.m_crFore, back = m_oTextState.m_crBack;
  // Layout: a three-digit count at offset 2, background and foreground codes at 5 and 6, and the
  // character at 7.
  const int count = iDecimalValue(t.substr(2, 3));
  char16_t c = t[7];
  // A vertical tab at offset 7 takes the character from offset 8 and shifts it: 0x20 to 0x2F by
  // 0x60, 0x30 to 0x3F by 0x70, 0x40 to 0x5F by 0x20, so 0x41 becomes 0x61; other values are kept.
  if (c == u'\v') {
    c = t[8];
    if (c >= 0x20 && c <= 0x2F) c = static_cast<char16_t>(c + 0x60);
    else if (c >= 0x30 && c <= 0x3F) c = static_cast<char16_t>(c + 0x70);
    else if (c >= 0x40 && c <= 0x5F) c = static_cast<char16_t>(c + 0x20);
  } else {
    // Without the tab, the character at offset 8 is not used, so the block position moves back
    // one.
    --block.m_iPos;
  }
  m_oTextState.m_crBack = iColourOf(t[5]);
  m_oTextState.m_crFore = iColourOf(t[6]);
  // A zero or negative count gives empty text.
  const std::u16string text(count > 0 ? static_cast<size_t>(count) : 0, c);
  // The maintenance mode goes through character-cell HTML; any other mode adds the characters to
  // the shared text run.
  if (m_iDisplayMode == 1) {
    vAppendFragment(CHtmlBuilder::oGetInstance()->sCharCellsHtml(text, m_oTextState), u"", u"");
  } else {
    vAppendFragment(CTextRun::oGetInstance()->sAdd(m_oTextState, text), u"", u"");
  }
  // The saved colours are put back, so the block's colours apply only to these characters.
  m_oTextState.m_crFore = fore;
  m_oTextState.m_crBack = back;
  return 1;
}

int CScreenPlayer::iProcTRA(tScriptBlock& block) {
  if (!bFrame(block, u"TRA", 9)) return 0;
  // vFlushRun is called first, so the open text run ends before the fill is added.
  vFlushRun();
  const std::u16string& t = block.m_strText;
  const int fore = m_oTextState.m_crFore, back = m_oTextState.m_crBack;
  m_oTextState.m_crBack = iColourOf(t[6]);
  m_oTextState.m_crFore = iColourOf(t[7]);
  tCellRect rect;
  // Edges are single characters: top at 2, left at 3, bottom at 4, right at 5; the colours are at
  // 6 and 7 and the fill character is at 8.
  rect.iLeft = iValueOfChar(t[3]);
  rect.iTop = iValueOfChar(t[2]);
  rect.iRight = iValueOfChar(t[5]);
  rect.iBottom = iValueOfChar(t[4]);
  // An inverted rectangle is only logged and is still drawn.
  if (rect.iRight < rect.iLeft || rect.iBottom < rect.iTop)
    vLogMessage("Postion error, l:%c, r:%c, t:%c, b:%c", static_cast<char>(t[3]), static_cast<char>(t[5]),
                static_cast<char>(t[2]), static_cast<char>(t[4]));
  // The fill is skipped in maintenance mode, but the colours are still restored after it.
  if (m_iDisplayMode != 1) vAppendFragment(CHtmlBuilder::oGetInstance()->sFillAreaHtml(m_oTextState, rect, t[8]), u"", u"");
  m_oTextState.m_crFore = fore;
  m_oTextState.m_crBack = back;
  return 1;
}

int CScreenPlayer::iProcRBK(tScriptBlock& block) {
  if (!bFrame(block, u"RBK", 9)) return 0;
  const std::u16string& t = block.m_strText;
  tCellRect rect;
  rect.iLeft = iValueOfChar(t[3]);
  rect.iTop = iValueOfChar(t[2]);
  rect.iRight = iValueOfChar(t[5]);
  rect.iBottom = iValueOfChar(t[4]);
  // The blink interval comes from the three characters at offset 6.
  rect.iIntervalMs = iEffectDelayMs(t.substr(6, 3));
  std::u16string script;
  // The builder fills the script, and it is appended after the fragment.
  vAppendFragment(CHtmlBuilder::oGetInstance()->sRectangleBlinkHtml(m_oTextState, rect, script), u"", u"");
  vAppendScript(script);
  return 1;
}

int CScreenPlayer::iProcBCO(tScriptBlock& block) {
  if (!bFrame(block, u"BCO", 4)) return 0;
  // The eleven extra characters must exist beyond the block position before bTakeMore takes them.
  if (block.m_iPos < 0 || static_cast<size_t>(block.m_iPos) + 11 > m_strScripts.size()) return 0;
  // The address is the text after the first four characters, without the last one.
  const std::u16string address = block.m_strText.substr(4, block.m_strText.size() - 5);
  bTakeMore(block, 11);
  const std::u16string more = block.m_strText.substr(block.m_strText.size() - 11);
  // The size is in hundredths of a percent; for example, 2500 with 'B' on a height of 1080 gives a
  // band from 810 to 1080.
  const int size = iDecimalValue(more.substr(0, 4));
  const SIZE screen = CConfiguration::oGetInstance()->GetScreenDataSize();
  const int w = static_cast<int>(screen.cx), h = static_cast<int>(screen.cy);
  tCellRect rect;
  // The fifth extra character picks the edge: B bottom, T top, L left, R right, F the whole
  // screen; any other value rejects the block.
  switch (more[4]) {
    case u'B': rect = {0, h - h * size / 10000, w, h, 0}; break;
    case u'T': rect = {0, 0, w, h * size / 10000, 0}; break;
    case u'L': rect = {0, 0, w * size / 10000, h, 0}; break;
    case u'R': rect = {w - w * size / 10000, 0, w, h, 0}; break;
    case u'F': rect = {0, 0, w, h, 0}; break;
    default: return 0;
  }
  // Only pages of the display folder are framed.
  if (!bLocalPageAddress(address)) {
    vLogMessage("Page band refused: the address is not a page of the display folder.");
    return 0;
  }
  vAppendFragment(CHtmlBuilder::oGetInstance()->sIFrameHtml(m_oTextState, rect, address), u"", u"");
  return 1;
}

int CScreenPlayer::iProcESS(tScriptBlock& block) {
  if (!bFrame(block, u"ESS", 10)) return 0;
  // Two four-digit values, at offsets 2 and 6, give the horizontal and vertical position.
  m_oTextState.vSetPixelPosPercent(iDecimalValue(block.m_strText.substr(2, 4)), iDecimalValue(block.m_strText.substr(6, 4)));
  return 1;
}

int CScreenPlayer::iProcShowT(tScriptBlock& block) {
  if (!bFrame(block, u"SHOWT", 10)) return 0;
  vFlushRun();
  return 1;
}

// ---- display settings ----

int CScreenPlayer::iProcDSL(tScriptBlock& block) {
  if (!bFrame(block, u"DSL", 5)) return 0;
  // The three digits at offset 2 become the application's language base.
  CAtmcApp::oGetInstance()->m_iLanguageBase = iDecimalValue(block.m_strText.substr(2, 3));
  return 1;
}

int CScreenPlayer::bChangeResolution(tScriptBlock& block) {
  if (!bFrame(block, u"CRS", 4)) return 0;
  m_bUtf8Text = 0;
  tScreenResolution resolution;
  resolution.vFromCode(sWideToUtf8(block.m_strText.substr(2)));
  const std::u16string code = sWide(resolution.pszCode);
  // The screen INI and the configuration are written only when the code changes; the form feed is
  // inserted in either case.
  if (code != m_oTextState.m_strResolution) {
    CConfiguration* conf = CConfiguration::oGetInstance();
    WritePrivateProfileStringA("Application", "CurrentResolution", resolution.pszCode, conf->m_strScreenIni.c_str());
    conf->m_strCurrentResolution = resolution.pszCode;
    vLogMessage("bChangeResolution:Application-Write Resolution-[%s].", resolution.pszCode);
    m_oTextState.m_strResolution = code;
  }
  vInsertAtBlock(block, u"\f");
  return 1;
}

int CScreenPlayer::iProcSDS(tScriptBlock& block) {
  if (!bFrame(block, u"SDS", 5)) return 0;
  const int n = iDecimalValue(block.m_strText.substr(2));
  // The loader's result is not checked, so the block succeeds even if no palette is loaded.
  bLoadDacPalette(n);
  vLogMessage("ESC-O function  DACFile=%d", n);
  return 1;
}

int CScreenPlayer::iProcSET(tScriptBlock& block) {
  if (!bFrame(block, u"SET", 7)) return 0;
  const int value = iDecimalValue(block.m_strText.substr(3, 4));
  // 'P' sets the effect time from the four digits at offset 3; '<' and '>' are accepted without
  // effect; any other letter returns 0.
  switch (block.m_strText[2]) {
    case u'P': m_oTextState.m_iEffectTime = value; return 1;
    case u'<':
    case u'>': return 1;
    default: return 0;
  }
}

// The screen player core, its page output, the text run buffer and the
// handlers of text, cursor, colour and character-set blocks.
#include "player/CScreenPlayer.h"

#include <cstdio>
#include <cstring>

#include "app/CAtmcApp.h"
#include "app/VistelLog.h"
#include "config/CConfiguration.h"
#include "config/tScreenRes.h"
#include "host/CReplaceKeys.h"
#include "html/CHtmlBuilder.h"
#include "player/CScreenCoordinator.h"
#include "player/CTextBlocks.h"
#include "player/PlayerIncludes.h"
#include "player/PlayerText.h"
#include "view/CCommonView.h"
#include "view/CExtendHtmlView.h"

// Log lines are narrow, so wide texts go in as UTF-8.
void vLogWide(const std::u16string& text) { vLogMessage("%s", sWideToUtf8(text).c_str()); }

namespace {

// Player and text run are made on first use. CScreenPlayer::oResetInstance replaces the player and
// resets the run.
CScreenPlayer* g_pPlayer = nullptr;
CTextRun* g_pTextRun = nullptr;

CConfiguration* Conf() { return CConfiguration::oGetInstance(); }
// Protocol 0 is the one this file calls HLX; it changes line endings, screen size and the blink
// check.
bool bHlx() { return Conf()->m_nProtocol == 0; }

// Block descriptions at the default level leave the texts of text blocks out.
std::u16string sLogDescription(const tScriptBlock& block) {
  // The full description is logged at DebugMode 1, for blocks without a definition, and for every
  // block other than the first definition's text blocks. Text blocks are otherwise logged by
  // length only, so their content stays out of the logs.
  if (Conf()->m_nDebugMode == 1 || !block.m_pDef || block.m_pDef != &g_aBlockDefs[0]) return block.sDescribe();
  return u"Script block[TXT\t|" + sWide(std::to_string(block.m_strText.size())) + u" characters]";
}

using Handler = int (CScreenPlayer::*)(tScriptBlock&);
// A block name and the member that handles it; iDispatch finds the row by name.
struct tDispatchRow {
  const char16_t* pszName;
  Handler handler;
};

// Block definition names are compared with these names without regard to ASCII case. The first
// matching row wins, so a later row with the same name is never reached.
const tDispatchRow kDispatch[] = {
    {u"TXT", &CScreenPlayer::iProcTXT},
    {u"WRT", &CScreenPlayer::iProcWRT},
    {u"FF", &CScreenPlayer::iProcFF},
    {u"INC", &CScreenPlayer::iProcINC},
    {u"SS", &CScreenPlayer::iProcSS},
    {u"TRK1", &CScreenPlayer::iProcTRK1},
    {u"EV", &CScreenPlayer::iProcEV},
    {u"DV", &CScreenPlayer::iProcDV},
    {u"CR", &CScreenPlayer::iProcCR},
    {u"PV", &CScreenPlayer::iProcPV},
    {u"BC", &CScreenPlayer::iProcBC},
    {u"DL", &CScreenPlayer::iProcDL},
    {u"SPC", &CScreenPlayer::iProcSPC},
    {u"SSC", &CScreenPlayer::iProcSSC},
    {u"LM", &CScreenPlayer::iProcLM},
    {u"SDM", &CScreenPlayer::iProcNone},
    {u"SL", &CScreenPlayer::iProcSL},
    {u"DP", &CScreenPlayer::iProcDP},
    {u"EDP", &CScreenPlayer::iProcEDP},
    {u"DCK", &CScreenPlayer::iProcNone},
    {u"PAE", &CScreenPlayer::iProcPAE},
    {u"TCC", &CScreenPlayer::iProcTCC},
    {u"CLK", &CScreenPlayer::iProcCLK},
    {u"TTA", &CScreenPlayer::iProcTTA},
    {u"TEA", &CScreenPlayer::iProcTEA},
    {u"BS", &CScreenPlayer::iProcBS},
    {u"LF", &CScreenPlayer::iProcLF},
    {u"US", &CScreenPlayer::iProcUS},
    {u"ANI", &CScreenPlayer::iProcANI},
    {u"DBC", &CScreenPlayer::iProcDBC},
    {u"SC", &CScreenPlayer::iProcSC},
    {u"ADL", &CScreenPlayer::iProcADL},
    {u"SFT", &CScreenPlayer::iProcSFT},
    {u"SCS", &CScreenPlayer::iProcSCS},
    {u"SFC", &CScreenPlayer::iProcSFC},
    {u"ICS", &CScreenPlayer::iProcICS},
    {u"SCR", &CScreenPlayer::iProcSCR},
    {u"DSL", &CScreenPlayer::iProcDSL},
    {u"CRS", &CScreenPlayer::bChangeResolution},
    {u"DPI", &CScreenPlayer::iProcDPI},
    {u"EDB", &CScreenPlayer::EnhancedDisplayBuffer},
    {u"MPG", &CScreenPlayer::iProcMPG},
    {u"ESS", &CScreenPlayer::iProcESS},
    {u"RPC", &CScreenPlayer::iProcRPC},
    {u"DDT", &CScreenPlayer::DisplayDateTime},
    {u"SET", &CScreenPlayer::iProcSET},
    {u"RBK", &CScreenPlayer::iProcRBK},
    {u"BCO", &CScreenPlayer::iProcBCO},
    {u"ShowT", &CScreenPlayer::iProcShowT},
    {u"UWL", &CScreenPlayer::iProcUWL},
    {u"SRS", &CScreenPlayer::iProcSRS},
    {u"SPR", &CScreenPlayer::iProcSPR},
    {u"SDS", &CScreenPlayer::iProcSDS},
    {u"STSC", &CScreenPlayer::iProcNone},
    {u"DTSCD", &CScreenPlayer::iProcNone},
    {u"TSCD", &CScreenPlayer::iProcNone},
    {u"DCI", &CScreenPlayer::iProcIgnored},
    {u"TNA", &CScreenPlayer::iProcIgnored},
    {u"TRA", &CScreenPlayer::iProcTRA},
    {u"FO", &CScreenPlayer::iProcIgnored},
    {u"FI", &CScreenPlayer::iProcIgnored},
    {u"USP", &CScreenPlayer::iProcIgnored},
    {u"DCV", &CScreenPlayer::iProcIgnored},
    {u"DFA", &CScreenPlayer::iProcIgnored},
    {u"DITSB", &CScreenPlayer::iProcIgnored},
    {u"DOTSB", &CScreenPlayer::iProcIgnored},
    {u"BCP", &CScreenPlayer::iProcIgnored},
    {u"DFA", &CScreenPlayer::iProcIgnored},
    {u"CHEQUE_IMAGE", &CScreenPlayer::iProcCHEQUE_IMAGE},
    {u"CHEQUE_CODELINE", &CScreenPlayer::iProcCHEQUE_CODELINE},
    {u"CHEQUE_AMOUNT", &CScreenPlayer::iProcCHEQUE_AMOUNT},
    {u"CHEQUE_VALUE", &CScreenPlayer::iProcCHEQUE_VALUE},
    {u"VT_SECOND_CHARSET", &CScreenPlayer::iProcVT_SECOND_CHARSET},
};
// Adding or removing a row means changing this count too.
static_assert(sizeof(kDispatch) / sizeof(kDispatch[0]) == 73);

// Only ASCII letters are folded.
bool bSameNoCase(const std::u16string& a, const std::u16string& b) { return sUpperAscii(a) == sUpperAscii(b); }

// vPlay replaces {base} with the module folder, so the scripts load from that folder's others
// directory.
const char16_t* kHeaderLines =
    u"<HEAD>\n"
    u"\t<SCRIPT TYPE=\"text/javascript\" SRC=\"{base}\\others\\global_default.js\"></SCRIPT>\n"
    u"\t<SCRIPT TYPE=\"text/javascript\" SRC=\"{base}\\others\\userdef_vars.js\"></SCRIPT>\n"
    u"\t<SCRIPT TYPE=\"text/javascript\" SRC=\"{base}\\others\\strftime.js\"></SCRIPT>\n"
    u"\t<SCRIPT TYPE=\"text/javascript\" SRC=\"{base}\\others\\blinks.js\"></SCRIPT>\n"
    u"\t<SCRIPT TYPE=\"text/javascript\" SRC=\"{base}\\others\\clock.js\"></SCRIPT>\n"
    u"\t<SCRIPT TYPE=\"text/javascript\" SRC=\"{base}\\others\\tta.js\"></SCRIPT>\n"
    u"\t<SCRIPT TYPE=\"text/javascript\" SRC=\"{base}\\others\\animation.js\"></SCRIPT>\n"
    u"\t<SCRIPT TYPE=\"text/javascript\" SRC=\"{base}\\others\\ddc_mpeg.js\"></SCRIPT>\n"
    u"\t<SCRIPT TYPE=\"text/javascript\" SRC=\"{base}\\others\\general.js\"></SCRIPT>\n"
    u"\t<meta http-equiv=\"content-type\"content=\"text/html; charset=UTF-8\"/> \n"
    u"</HEAD>\n";
// Ends inside the BGCOLOR attribute; callers append the colour and close the quote and the tag.
const char16_t* kBodyOpen = u"<BODY TOPMARGIN=\"0\" LEFTMARGIN=\"0\" RIGHTMARGIN=\"0\" BOTTOMMARGIN=\"0\" BGCOLOR=\"";

// The colours of BC codes k = 0 to 7: digit codes, letter codes.
const int kDigitColours[8] = {0x000000, 0x7F0000, 0x00FF00, 0xFFFF00, 0x00007F, 0x7F007F, 0x007F7F, 0xFFFFFF};
// Index k is the second character of a BC code. Example: code "B4" sets the foreground to
// kLetterColours[4], 0x0000FF; code "24" sets it to kDigitColours[4], 0x00007F.
const int kLetterColours[8] = {0x000000, 0xFF0000, 0x007F00, 0x7F7F00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0x7F7F7F};

// Three decimal digits from the position, kept to 0..255 by the mask. Example: "255" gives 255,
// but "300" gives 300 & 0xFF = 44.
int iComponent(const std::u16string& text, size_t at) { return iDecimalValue(text.substr(at, 3)) & 0xFF; }

}  // namespace

// ---- text run buffer ----

CTextRun* CTextRun::oGetInstance() {
  // The run collects consecutive characters of the same look so that one text element is built for
  // them instead of one per block.
  if (!g_pTextRun) g_pTextRun = new CTextRun();
  return g_pTextRun;
}

// Drops a pending run without turning it into HTML.
void CTextRun::vReset() {
  m_bPending = 0;
  m_oStart = tTextState();
  m_strText.clear();
}

// A pixel-positioned state with a known x keeps its cursor. Otherwise the cursor moves (mode 3) by
// the count of characters other than \n, \r and \v. Example: "AB\nC" moves it 3.
void CTextRun::vAdvance(tTextState& state, const std::u16string& text) {
  if (state.m_bPixelPos != 0 && state.m_iPixelX != -1) return;
  int n = 0;
  for (char16_t c : text)
    if (c != u'\n' && c != u'\r' && c != u'\v') ++n;
  state.vMoveCursor(3, n);
}

// The returned HTML is the run that had to end. Callers must append it, or that text is lost. The
// first text starts a run and returns nothing. Text that matches the run's start state is
// appended.
std::u16string CTextRun::sAdd(tTextState& state, const std::u16string& text) {
  if (!m_bPending) {
    m_oStart = state;
    m_strText = text;
    m_bPending = 1;
    vAdvance(state, text);
    return u"";
  }
  const tTextState& s = m_oStart;
  // Any change of colours, secondary set, left margin, maintenance flag, pixel position, the blink
  // bit (HLX only), or a row above the start breaks the run. A later row breaks it only when the
  // run did not start at the left margin. Example: a run begun at column 0 with margin 0 continues
  // across wrapped rows; one begun at column 5 breaks.
  const bool broken = state.m_crBack != s.m_crBack || state.m_crFore != s.m_crFore ||
                      state.m_chSecondarySet != s.m_chSecondarySet || state.m_iLeftMargin != s.m_iLeftMargin ||
                      state.m_bMaintenance != s.m_bMaintenance ||
                      (bHlx() && (state.m_uAttrib & 0x20) != (s.m_uAttrib & 0x20)) || state.m_iRow < s.m_iRow ||
                      state.m_iPixelX != s.m_iPixelX || state.m_iPixelY != s.m_iPixelY ||
                      (state.m_iRow > s.m_iRow && s.m_iCol != state.m_iLeftMargin);
  if (!broken) {
    vAdvance(state, text);
    m_strText += text;
    return u"";
  }
  // The old run is built with its own start state, then the new text starts a run from the current
  // state.
  std::u16string html = sFlush(state);
  m_oStart = state;
  m_strText = text;
  m_bPending = 1;
  vAdvance(state, text);
  return html;
}

// Returns nothing when no run is pending or its text is empty. Otherwise the HTML is built from
// the state at the run's start, and the current state's z-index goes back to 0.
std::u16string CTextRun::sFlush(tTextState& state) {
  if (!m_bPending || m_strText.empty()) return u"";
  m_bPending = 0;
  std::u16string text = m_strText;
  std::u16string html = CHtmlBuilder::oGetInstance()->sTextHtml(text, m_oStart);
  state.m_iZIndex = 0;
  return html;
}

// With no pending run nothing changes. The last character is removed, and a \v left in front of it
// goes too. When the run's text is already empty, its start moves back one place instead (mode 2).
void CTextRun::vBackspace() {
  if (!m_bPending) return;
  if (!m_strText.empty()) {
    m_strText.pop_back();
    if (!m_strText.empty() && m_strText.back() == u'\v') m_strText.pop_back();
  } else {
    m_oStart.vMoveCursor(2, 1);
  }
}

// ---- player core ----

CScreenPlayer* CScreenPlayer::oGetInstance() {
  // Created on first use; the constructor reads the protocol, so the configuration must be loaded
  // first.
  if (!g_pPlayer) g_pPlayer = new CScreenPlayer();
  return g_pPlayer;
}

// Besides a fresh player, the text state and the shared text run are reset so no old run leaks
// into the new player.
CScreenPlayer* CScreenPlayer::oResetInstance() {
  delete g_pPlayer;
  g_pPlayer = nullptr;
  CScreenPlayer* player = oGetInstance();
  player->m_oTextState = tTextState();
  CTextRun::oGetInstance()->vReset();
  return player;
}

// The HLX protocol gets 32 columns by 16 rows, the others 40 by 20. The single prefix entry lists
// the kind-3 block definitions with that prefix, and bNextBlock hands it to bReadBlock. Palette 0
// is loaded at start.
CScreenPlayer::CScreenPlayer() {
  const bool hlx = bHlx();
  m_iColumns = hlx ? 32 : 40;
  m_iRows = hlx ? 16 : 20;
  tPrefixEntry entry;
  entry.strPrefix = u"\x1B[";
  for (const tBlockDef& def : g_aBlockDefs)
    if (def.iKind == 3 && entry.strPrefix == def.pszPrefix) entry.rows.push_back(&def);
  m_aPrefixIndex.push_back(entry);
  if (Conf()->m_nIsUseBTNPercent == 1) vSetupButtonRows();
  bLoadDacPalette(0);
}

// Reads at m_oBlock-style positions in m_strScripts. While a marquee is open, its end position is
// passed as the read limit. In display mode 1, the first definition's text is upper-cased.
bool CScreenPlayer::bNextBlock(tScriptBlock& block) {
  if (!bReadBlock(m_strScripts, Conf()->m_nProtocol, &m_aPrefixIndex, m_bMarqueeOpen ? m_iMarqueeEnd : -1, block))
    return false;
  if (m_iDisplayMode == 1 && block.m_pDef == &g_aBlockDefs[0]) block.m_strText = sUpperAscii(block.m_strText);
  return true;
}

// Reads from another script, without the prefix index or a limit.
bool CScreenPlayer::bNextBlockIn(tScriptBlock& block, const std::u16string& script) {
  if (!bReadBlock(script, Conf()->m_nProtocol, nullptr, -1, block)) return false;
  if (m_iDisplayMode == 1 && block.m_pDef == &g_aBlockDefs[0]) block.m_strText = sUpperAscii(block.m_strText);
  return true;
}

// Plays from the block position left by the last run, so a play stopped by a pause carries on
// where it stopped. It stops at the end, when a block cannot be read (returning 0 with no page
// built), or after a block that set a delay or a movie wait.
int CScreenPlayer::vPlay() {
  CConfiguration* conf = Conf();
  m_bPageOpen = 0;
  m_bPlayDone = 0;
  // HLX scripts end lines with \r only: "\r\n" becomes "\r" first, then any remaining "\n" becomes
  // "\r".
  if (bHlx()) {
    m_strScripts = sReplaceAllW(m_strScripts, u"\r\n", u"\r");
    m_strScripts = sReplaceAllW(m_strScripts, u"\n", u"\r");
  }
  m_strPageScript.clear();
  while (m_oBlock.m_iPos < static_cast<int>(m_strScripts.size())) {
    m_oBlock.m_strText.clear();
    m_oBlock.m_pDef = nullptr;
    if (!bNextBlock(m_oBlock)) return 0;
    // An empty block is logged and skipped by one unit, so the loop cannot stand still.
    if (m_oBlock.m_strText.empty()) {
      vLogWide(m_oBlock.sDescribe());
      ++m_oBlock.m_iPos;
      continue;
    }
    const int r = iDispatch(m_oBlock);
    const std::u16string description = sLogDescription(m_oBlock);
    vLogWide(description);
    if (r == 0) vLogWide(u"Failed processing:[" + description + u"]");
    if (m_bDelay || m_bWaitMovie) break;
  }
  // The play counts as done only when the position reached the script's end; bPresent hands this
  // to the idle delay.
  if (m_oBlock.m_iPos >= static_cast<int>(m_strScripts.size())) m_bPlayDone = 1;
  conf->m_iTrimScreenLastText = 0;
  // The last run and the page flags are written on every path, page or not.
  vAppendFragment(CTextRun::oGetInstance()->sFlush(m_oTextState), u"", u"");
  bAppendPageFlags();
  // Without FF or EV the collected fragments stay in m_strHtml, and bPresent inserts them into the
  // shown page.
  if (!m_bPageOpen) return 1;

  const std::u16string colour = sColourText(conf->m_crBackground);
  const std::u16string escapedColour = CHtmlBuilder::sEscapeAttribute(colour);
  std::u16string header;
  std::u16string picture;
  // The header is picked in this order: maintenance picture in display mode 1; background picture,
  // through the filter unless it is raw, filters are off or IE is 10 or later; a script-less page
  // while paused; the plain page.
  if (m_iDisplayMode == 1 && !conf->m_strMaintBackgroundImage.empty()) {
    picture = sWide(conf->m_strMaintBackgroundImage);
    header = u"<HTML>\n" + std::u16string(kHeaderLines) + kBodyOpen + escapedColour +
             u"\" style=\"position:absolute; filter:progid:DXImageTransform.Microsoft.AlphaImageLoader(src='" +
             CHtmlBuilder::sEscapeAttribute(picture) + u"', sizingMethod='scale');\">\n";
  } else if (!conf->m_strBackgroundImage.empty()) {
    picture = CHtmlBuilder::sEscapeAttribute(sWide(conf->m_strBackgroundImage));
    if (!conf->m_bBackgroundImageRaw && conf->m_nDisableFilter == 0 && conf->m_nIEMajorVersion < 10)
      header = u"<HTML>\n" + std::u16string(kHeaderLines) + kBodyOpen + escapedColour +
               u"\" style=\"position:absolute; filter:progid:DXImageTransform.Microsoft.AlphaImageLoader(src='" +
               picture + u"', sizingMethod='scale');\">\n";
    else
      header = u"<HTML>\n" + std::u16string(kHeaderLines) + kBodyOpen + escapedColour +
               u"\" style=\"position:absolute\"> <img src='" + picture + u"'>\n";
  } else if (m_bDelay) {
    header = u"<HTML>\n" + std::u16string(kBodyOpen) + escapedColour + u"\">\n";
  } else {
    header = u"<HTML>\n" + std::u16string(kHeaderLines) + kBodyOpen + escapedColour + u"\">\n";
  }
  header = sReplaceAllW(header, u"{base}", sWide(conf->m_strModuleFolder));
  // The marker DIV goes at the end of the body.
  m_strHtml += u"<DIV ID=\"DYNAMIC_INSERT_HTML_FLAG_IFRAME\"></DIV>\n";
  // The body is taken out so that the header and content start come first. They push HTML, BODY
  // and DIV, and vCloseAllElements then closes DIV, BODY and HTML after the body.
  const std::u16string body = m_strHtml;
  m_strHtml.clear();
  vAppendFragment(header, u"HTML", u"BODY");
  vAppendFragment(CHtmlBuilder::oGetInstance()->sContentBeginHtml(colour), u"DIV", u"");
  vAppendFragment(body, u"", u"");
  vCloseAllElements();
  return 1;
}

// Returns the handler's result, or 0 for a block with no row. When a block reaches the marquee's
// end, the run is flushed and the two elements the marquee opened are closed.
int CScreenPlayer::iDispatch(tScriptBlock& block) {
  const std::u16string name = block.m_pDef ? block.m_pDef->pszName : u"";
  for (const tDispatchRow& row : kDispatch) {
    if (!bSameNoCase(name, row.pszName)) continue;
    const int r = (this->*row.handler)(block);
    if (m_bMarqueeOpen && block.m_iPos >= m_iMarqueeEnd) {
      vAppendFragment(CTextRun::oGetInstance()->sFlush(m_oTextState), u"", u"");
      m_bMarqueeOpen = 0;
      vCloseElement();
      vCloseElement();
    }
    return r;
  }
  vLogWide(u"Unrecognized script[" + name + u"]");
  return 0;
}

// A whole page is shown without scroll bars, from memory or through a file by configuration. A
// fragment is inserted at the AR_MARKER tag of the shown page. Both fail without a presenter.
bool CScreenPlayer::bShow(const std::u16string& html, bool page) {
  CCommonView* view = nullptr;
  if (!CScreenCoordinator::oGetInstance()->bFirstPresenter(&view)) return false;
  if (!page) return view->InsertDivToChildFrameByTag(u"AR_MARKER", html) != 0;
  view->vSetShowScrollBars(0);
  if (Conf()->m_nShowHtmlByMemery != 0) return view->ShowHtmlByMemory(html) != 0;
  return view->ShowHtmlByFile(html) != 0;
}

// An ADA default screen forward is checked first, then an HTML include, which discards what was
// built. Otherwise a page is shown whole, or fragments are inserted. m_strHtml is cleared on every
// path.
int CScreenPlayer::bPresent(const tScreenCommand& command) {
  CConfiguration* conf = Conf();
  if (bPlayAdaDefaultScreen(command)) return 1;
  if (m_bHtmlInclude) {
    m_bHtmlInclude = 0;
    m_strHtml.clear();
    return 1;
  }
  CScreenCoordinator* coordinator = CScreenCoordinator::oGetInstance();
  CCommonView* host = nullptr;
  if (m_bPageOpen) {
    if (!coordinator->bFirstPresenter(&host)) {
      vLogMessage("System too busy, not free presenter");
      m_strHtml.clear();
      return 0;
    }
    // An empty page is still shown, as a blank page in the current background colour.
    if (m_strHtml.empty()) m_strHtml = sBlankPage();
    // The first presenter goes to loading before the page is handed over; vLoadCompleted moves it
    // on when the view reports the load.
    coordinator->vSetFirstPresenterState(PRESENTER_LOADING);
    bShow(m_strHtml, true);
    m_bPageOpen = 0;
  } else if (!m_strHtml.empty()) {
    if (!coordinator->bFirstPresenter(&host)) {
      m_strHtml.clear();
      return 0;
    }
    bShow(m_strHtml, false);
    // Only the fragment path sets the load event for armed screen-end or script-end signals, and
    // it disarms both.
    if (conf->m_bSignalOnScreenEnd || conf->m_bSignalOnScriptEnd) {
      conf->m_bSignalOnScreenEnd = conf->m_bSignalOnScriptEnd = 0;
      if (conf->m_hHtmlLoadlCompleted) SetEvent(conf->m_hHtmlLoadlCompleted);
    }
  }
  // A pause at the very end of the script switches out to the coordinator's
  // named screen when it is over.
  if ((m_bDelay || m_bWaitMovie) && host)
    host->StartIdleDelay(static_cast<unsigned>(m_iDelayMs), m_bWaitMovie, m_bPlayDone);
  m_strHtml.clear();
  return 1;
}

// The first four bytes of the text field act as a flag. Only a screen-file command with flag 1 is
// diverted.
bool CScreenPlayer::bPlayAdaDefaultScreen(const tScreenCommand& command) {
  int32_t flag = 0;
  memcpy(&flag, command.acText, sizeof(flag));
  if (command.iCommand != SCREENCMD_SCREENFILE || flag != 1) return false;
  return bForwardAdaDefaultScreen();
}

// Nothing is forwarded without a configured default screen or in audio-screen mode 999. The
// language falls back to 0 as in vFillKeysFromScreen. The found file is forwarded as a nested
// screen-file command.
bool CScreenPlayer::bForwardAdaDefaultScreen() {
  CConfiguration* conf = Conf();
  CScreenCoordinator* coordinator = CScreenCoordinator::oGetInstance();
  if (conf->m_strAdaDefaultScreen.empty() || coordinator->m_iAudioScreenMode == 999) return false;
  const int language = CAtmcApp::oGetInstance()->m_iLanguageBase;
  tScreenRes res(conf->m_strAdaDefaultScreen, language, 0);
  if (!res.bFound && conf->m_nGoDefaultByLangeFirst == 1 && language != 0)
    res = tScreenRes(conf->m_strAdaDefaultScreen, 0, 0);
  if (!res.bFound) {
    vLogMessage("Audio guidance default screen %s not found.", conf->m_strAdaDefaultScreen.c_str());
    return false;
  }
  tScreenCommand file;
  file.vFromBytes(nullptr, 0);
  file.iCommand = SCREENCMD_SCREENFILE;
  file.iParam = CMDMODE_NESTED;
  bPutCommandText(file, kTextAt12, 513, sWide(res.strFilePath));
  coordinator->vForwardToFrame(file);
  return true;
}

// Plays only show-script commands, always from position 0 of the new text.
int CScreenPlayer::bPlayScriptText(const tScreenCommand& command) {
  if (command.iCommand != SCREENCMD_SHOWSCRIPT) return 0;
  m_strScripts.clear();
  m_oBlock.m_iPos = 0;
  // The text runs to its terminator, or over the whole field when there is none.
  m_strScripts = std::u16string(command.acText, std::char_traits<char16_t>::length(command.acText) <
                                                        sizeof(command.acText) / sizeof(char16_t)
                                                    ? std::char_traits<char16_t>::length(command.acText)
                                                    : sizeof(command.acText) / sizeof(char16_t));
  CReplaceKeys* keys = CReplaceKeys::oGetInstance();
  if (keys->m_bVoicePending) vPlayScreenVoice(m_strScripts);
  if (vPlay() == 0) return 0;
  CConfiguration* conf = Conf();
  vLogMessage("bPlayScriptText( %d,%s)", keys->m_bVoicePending, conf->m_strAdaDefaultScreen.c_str());
  // With a voice pending, a default screen name longer than one character, and audio mode not 999,
  // the built page is not presented.
  if (keys->m_bVoicePending && conf->m_strAdaDefaultScreen.size() > 1 &&
      CScreenCoordinator::oGetInstance()->m_iAudioScreenMode != 999)
    return 1;
  return bPresent(command);
}

// ---- page output ----

void CScreenPlayer::vAppendFragment(const std::u16string& html, const std::u16string& tag1,
                                    const std::u16string& tag2) {
  // Tags go onto the stack in the order given; vCloseElement closes them in reverse.
  if (!tag1.empty()) m_oTagStack.vPush(tag1);
  if (!tag2.empty()) m_oTagStack.vPush(tag2);
  // Inside a marquee, absolute positions are removed so the content moves with the band.
  m_strHtml += m_bMarqueeOpen ? sReplaceAllW(html, u"position:absolute;", u"") : html;
}

// Scripts are also collected in m_strPageScript, which vPlay clears at its start.
void CScreenPlayer::vAppendScript(const std::u16string& script) {
  vAppendFragment(u"\n<SCRIPT>\n" + script + u"</SCRIPT>\n\n", u"", u"");
  m_strPageScript += script;
}

// An empty pop adds no closing tag.
void CScreenPlayer::vCloseElement() {
  const std::u16string name = m_oTagStack.sPop();
  if (!name.empty()) m_strHtml += u"</" + name + u">\n";
}

void CScreenPlayer::vCloseAllElements() {
  while (!m_oTagStack.bEmpty()) vCloseElement();
}

// g_bIsDDC is 1 only for protocol 1. g_bBlinkOn is 1 only there and only when the current state
// has blink bit 0x20.
int CScreenPlayer::bAppendPageFlags() {
  const bool ddc = Conf()->m_nProtocol == 1;
  std::u16string script = sFormat("g_bIsDDC=%d;\n", ddc ? 1 : 0);
  script += ddc && (m_oTextState.m_uAttrib & 0x20) ? u"g_bBlinkOn=1;\n" : u"g_bBlinkOn=0;\n";
  vAppendScript(script);
  bSetColourCode(m_chColourCode);
  return 1;
}

// The value 0x0FFFFFFF written by BC code 80 and by SFC prints as 000000.
std::u16string CScreenPlayer::sBlankPage() const {
  const int back = m_oTextState.m_crBack == 0x0FFFFFFF ? 0 : m_oTextState.m_crBack;
  return sFormat("<HTML><BODY BGCOLOR=#\"%06X\"></BODY></HTML>", static_cast<unsigned>(back));
}

void CScreenPlayer::vResetScriptState() {
  m_bDelay = 0;
  m_bWaitMovie = 0;
  m_iDelayMs = 0;
  m_strScripts.clear();
  m_oBlock.m_iPos = 0;
}

void CScreenPlayer::vClearPending() { vResetScriptState(); }

// ---- colours ----

int CScreenPlayer::bLoadDacPalette(int number) {
  const std::string folder = Conf()->m_strModuleFolder + "\\reserved\\DDC\\";
  char name[32];
  snprintf(name, sizeof(name), "DAC%03d.dat", number);
  if (number == 0) memset(m_abDac, 0, sizeof(m_abDac));
  HANDLE file = CreateFileA((folder + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    file = CreateFileA((folder + "DAC000.dat").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                       nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD done = 0, total = 0;
  while (total < sizeof(m_abDac) &&
         ReadFile(file, m_abDac + total, static_cast<DWORD>(sizeof(m_abDac) - total), &done, nullptr) && done > 0)
    total += done;
  CloseHandle(file);
  return 1;
}

// Entry n is three bytes starting at 1 + 3n. Each byte is times 4 and masked. Example: n = 2 reads
// bytes 7, 8 and 9; a byte of 63 gives 252, and 64 gives 0.
bool CScreenPlayer::bDacColour(int n, int& colour) const {
  if (n < 0 || n > 255) return false;
  const int r = (m_abDac[1 + 3 * n] * 4) & 0xFF, g = (m_abDac[2 + 3 * n] * 4) & 0xFF,
            b = (m_abDac[3 + 3 * n] * 4) & 0xFF;
  colour = r << 16 | g << 8 | b;
  return true;
}

int CScreenPlayer::bSetColourCode(char16_t code) {
  m_chColourCode = code;
  return 1;
}

// Codes '1' to '5' set blink 0x20, reverse 0x10, both, 0x01 or 0x02; any other code clears the
// attributes. Example: going from '1' (0x20) to '3' (0x30) turns 0x10 on, so fore and back swap;
// '3' to '2' keeps 0x10 and swaps nothing.
int CScreenPlayer::bSetDisplayAttribute(char16_t code) {
  int value = 0;
  switch (code) {
    case u'1': value = 0x20; break;
    case u'2': value = 0x10; break;
    case u'3': value = 0x30; break;
    case u'4': value = 0x01; break;
    case u'5': value = 0x02; break;
    default: break;
  }
  if ((value & 0x10) != (m_oTextState.m_uAttrib & 0x10)) std::swap(m_oTextState.m_crFore, m_oTextState.m_crBack);
  m_oTextState.m_uAttrib = value;
  return 1;
}

// ---- handlers ----

bool CScreenPlayer::bFrame(const tScriptBlock& block, const char16_t* name, size_t minimum) const {
  if (!block.m_pDef) {
    vLogMessage("Unrecognized script block");
    return false;
  }
  if (std::u16string(block.m_pDef->pszName) != name) {
    vLogMessage("SWERR, mismatching processor");
    return false;
  }
  if (block.m_strText.size() < minimum) {
    vLogMessage("Script block too short");
    return false;
  }
  return true;
}

// Ends the pending run at a cursor jump so the next text starts an element at the new place.
void CScreenPlayer::vFlushRun() { vAppendFragment(CTextRun::oGetInstance()->sFlush(m_oTextState), u"", u""); }

// Appends the next n units of the script to the block and moves past them. Blocks whose full
// length shows only in their content use this. False, with nothing taken, when fewer than n units
// are left.
bool CScreenPlayer::bTakeMore(tScriptBlock& block, int n) {
  if (block.m_iPos < 0 || static_cast<size_t>(block.m_iPos) + static_cast<size_t>(n) > m_strScripts.size())
    return false;
  block.m_strText += m_strScripts.substr(static_cast<size_t>(block.m_iPos), static_cast<size_t>(n));
  block.m_iPos += n;
  return true;
}

// Display mode 1 turns text into character cells. Otherwise, when flagged, a block reaching the
// script's end is skipped once and the flag is cleared.
int CScreenPlayer::iProcTXT(tScriptBlock& block) {
  if (!bFrame(block, u"TXT", 1)) return 0;
  CConfiguration* conf = Conf();
  if (m_iDisplayMode == 1) {
    vAppendFragment(CHtmlBuilder::oGetInstance()->sCharCellsHtml(block.m_strText, m_oTextState), u"", u"");
    return 1;
  }
  if (conf->m_iTrimScreenLastText == 1 && block.m_iPos >= static_cast<int>(m_strScripts.size())) {
    vLogMessage("m_iTrimScreenLastText!");
    conf->m_iTrimScreenLastText = 0;
    return 1;
  }
  // With UTF-8 text on, the units are narrowed and decoded again as UTF-8.
  if (m_bUtf8Text == 1) block.m_strText = sUtf8ToWide(sWideToAnsi(block.m_strText));
  if (conf->m_nConvertText2UpperCase == 1) block.m_strText = sUpperAscii(block.m_strText);
  // Configured text colours apply only to this block; the state's own colours are put back
  // afterwards. The text goes straight into the page, not through the run buffer.
  const int fore = m_oTextState.m_crFore, back = m_oTextState.m_crBack;
  if (conf->m_nIsUseTextColor) m_oTextState.m_crFore = conf->m_crText;
  if (conf->m_nIsUseTextBackColor == 1) m_oTextState.m_crBack = conf->m_crTextBackground;
  m_strHtml += CHtmlBuilder::oGetInstance()->sTextHtml(block.m_strText, m_oTextState);
  if (conf->m_nIsUseTextBackColor == 1) m_oTextState.m_crBack = back;
  if (conf->m_nIsUseTextColor) m_oTextState.m_crFore = fore;
  return 1;
}

// Opens a new page and resets the text state, cheque index, tags and text blocks. The HTML is
// cleared after the flush, so the flushed run is dropped with everything else. The kept background
// sound is then re-added unless configured off.
int CScreenPlayer::iProcFF(tScriptBlock& block) {
  if (!bFrame(block, u"FF", 1)) return 0;
  CConfiguration* conf = Conf();
  m_bUtf8Text = 0;
  m_bPageOpen = 1;
  m_oTextState.vReinit();
  conf->m_nChequeIndex = -1;
  vCloseAllElements();
  vFlushRun();
  m_strHtml.clear();
  CTextBlocks::oGetInstance()->vClear();
  if (conf->m_nIsClearVoiceForClearScreen == 0 && !m_strBgSound.empty()) vAppendFragment(m_strBgSound, u"", u"");
  m_oTextState.m_iCol = m_oTextState.m_iRow = 0;
  m_oTextState.m_bPixelPos = 0;
  return 1;
}

// Cursor mode 0, then the run ends.
int CScreenPlayer::iProcCR(tScriptBlock& block) {
  if (!bFrame(block, u"CR", 1)) return 0;
  m_oTextState.vMoveCursor(0, 1);
  vFlushRun();
  return 1;
}

// Row and column come from the second and third characters, through iValueOfChar. Character
// positioning replaces pixel positioning.
int CScreenPlayer::iProcSS(tScriptBlock& block) {
  if (!bFrame(block, u"SS", 3)) return 0;
  m_oTextState.m_iRow = iValueOfChar(block.m_strText[1]);
  m_oTextState.m_iCol = iValueOfChar(block.m_strText[2]);
  m_oTextState.m_bPixelPos = 0;
  vFlushRun();
  return 1;
}

// The left margin is the two decimal digits after the prefix, at positions 2 and 3.
int CScreenPlayer::iProcLM(tScriptBlock& block) {
  if (!bFrame(block, u"LM", 5)) return 0;
  m_oTextState.m_iLeftMargin = iDecimalValue(block.m_strText.substr(2, 2));
  return 1;
}

// A single space stands in when no track 1 data was set, so the TRK1 element is still made.
int CScreenPlayer::iProcTRK1(tScriptBlock& block) {
  if (!bFrame(block, u"TRK1", 1)) return 0;
  std::u16string name = CAtmcApp::oGetInstance()->m_strTrack1;
  if (name.empty()) name = u" ";
  vAppendFragment(u"<DIV ID=\"TRK1\">" + CHtmlBuilder::oGetInstance()->sTextRunHtml(name, m_oTextState, 0) +
                      u"</DIV>\n",
                  u"", u"");
  return 1;
}

// Opens a page without clearing what was built so far.
int CScreenPlayer::iProcEV(tScriptBlock& block) {
  if (!bFrame(block, u"EV", 1)) return 0;
  m_bPageOpen = 1;
  return 1;
}

int CScreenPlayer::iProcDV(tScriptBlock& block) { return bFrame(block, u"DV", 1) ? 1 : 0; }

// The "\n" goes through the run buffer and is not counted by vAdvance; the cursor then moves by
// mode 1.
int CScreenPlayer::iProcWRT(tScriptBlock& block) {
  if (!bFrame(block, u"WRT", 2)) return 0;
  vAppendFragment(CTextRun::oGetInstance()->sAdd(m_oTextState, u"\n"), u"", u"");
  m_oTextState.vMoveCursor(1, 1);
  return 1;
}

// The cursor moves back before the character leaves the run. Adding empty text lets the run end
// and restart when the move broke it.
int CScreenPlayer::iProcBS(tScriptBlock& block) {
  if (!bFrame(block, u"BS", 1)) return 0;
  m_oTextState.vMoveCursor(2, 1);
  CTextRun* run = CTextRun::oGetInstance();
  run->vBackspace();
  vAppendFragment(run->sAdd(m_oTextState, u""), u"", u"");
  return 1;
}

int CScreenPlayer::iProcLF(tScriptBlock& block) {
  if (!bFrame(block, u"LF", 1)) return 0;
  m_oTextState.vMoveCursor(5, 1);
  vFlushRun();
  return 1;
}

int CScreenPlayer::iProcUS(tScriptBlock& block) {
  if (!bFrame(block, u"US", 1)) return 0;
  m_oTextState.vMoveCursor(4, 1);
  vFlushRun();
  return 1;
}

// The command is the text from position 5 without its last two units. ESC commands take NR, NC, or
// two digits a and b from 0 to 2 as cursor mode 6 + a + 3b. Example: "ESC12" gives 6 + 1 + 6 = 13.
int CScreenPlayer::iProcTCC(tScriptBlock& block) {
  if (!bFrame(block, u"TCC", 7)) return 0;
  const std::u16string cmd = block.m_strText.substr(5, block.m_strText.size() - 7);
  if (cmd.find(u"ESC") != std::u16string::npos && cmd.size() == 5) {
    const std::u16string p = cmd.substr(3, 2);
    if (p == u"NR") {
      m_oTextState.vMoveCursor(5, 1);
      return 1;
    }
    if (p == u"NC") {
      m_oTextState.vMoveCursor(3, 1);
      return 1;
    }
    const int a = iDecimalValue(cmd.substr(3, 1)), b = iDecimalValue(cmd.substr(4, 1));
    if (a < 3 && b < 3 && a >= 0 && b >= 0) {
      m_oTextState.vMoveCursor(6 + a + 3 * b, 1);
      return 1;
    }
    return 0;
  }
  // CLR removes a text row from the page: "-1" means the current row, otherwise the two digits.
  if (cmd.find(u"CLR") != std::u16string::npos && cmd.size() == 5) {
    const std::u16string digits = cmd.substr(3, 2);
    CTextBlocks::oGetInstance()->bRemoveRowFromPage(digits == u"-1" ? m_oTextState.m_iRow : iDecimalValue(digits));
    return 1;
  }
  // PVP stops the background sound, then looks up the resource "A" plus the three characters and
  // inserts it at DynamicSound. A missing resource still returns 1.
  if (cmd.find(u"PVP") != std::u16string::npos && cmd.size() == 6) {
    CCommonView* host = nullptr;
    if (!CScreenCoordinator::oGetInstance()->bFirstPresenter(&host)) {
      vLogMessage("Page not loaded but stop playing command recieved");
      return 1;
    }
    if (host->m_pHtmlHost) host->m_pHtmlHost->StopBackgroundSound();
    const tScreenRes res(sWideToUtf8(u"A" + cmd.substr(3, 3)), 0);
    if (!res.bFound) return 1;
    return bInsertDivByTag(host, u"DynamicSound",
                           CHtmlBuilder::oGetInstance()->sMediaHtml(res, m_oTextState, u"DynamicSound"))
               ? 1
               : 0;
  }
  vLogMessage("Unsupported TCC command:[%s]", sWideToUtf8(cmd).c_str());
  return 0;
}

// Accepted and logged, with no effect on the page.
int CScreenPlayer::iProcUWL(tScriptBlock& block) {
  if (!bFrame(block, u"UWL", 12)) return 0;
  vLogMessage("ESC-J function ignored");
  return 1;
}

// Checks the frame for the log but always returns 0.
int CScreenPlayer::iProcTTA(tScriptBlock& block) {
  bFrame(block, u"TTA", 7);
  return 0;
}

// With blink colours disabled, every BC block just resets to the configured colours.
int CScreenPlayer::iProcBC(tScriptBlock& block) {
  if (!bFrame(block, u"BC", 3)) return 0;
  CConfiguration* conf = Conf();
  tTextState& s = m_oTextState;
  if (conf->m_nDisableBlinkColor == 1) {
    s.m_crBack = conf->m_crBackground;
    s.m_crFore = conf->m_crForeground;
    return 1;
  }
  // The codes run from position 2 without the last unit and are separated by ';'. Pieces shorter
  // than two characters are skipped. Example: "24;31" sets the foreground to 0x00007F and the
  // background to 0x7F0000.
  const std::u16string codes = block.m_strText.substr(2, block.m_strText.size() - 3);
  size_t start = 0;
  while (start <= codes.size()) {
    size_t end = codes.find(u';', start);
    if (end == std::u16string::npos) end = codes.size();
    const std::u16string piece = codes.substr(start, end - start);
    start = end + 1;
    if (piece.size() < 2) continue;
    const char16_t a = piece[0], k = piece[1];
    const bool blinkAllowed = conf->m_nDisableBlink == 0;
    if (a == u'0' && k == u'0') {
      s.m_crBack = conf->m_crBackground;
      s.m_crFore = conf->m_crForeground;
      if (blinkAllowed) s.m_uAttrib &= ~0x20;
    } else if (a == u'1' && k == u'0') {
      if (blinkAllowed) s.m_uAttrib |= 0x20;
    } else if (a == u'1' && k == u'1') {
      if (blinkAllowed) s.m_uAttrib &= ~0x20;
    } else if (a == u'8' && k == u'0') {
      s.m_crBack = 0x0FFFFFFF;
    } else if (k >= u'0' && k <= u'7') {
      const int i = k - u'0';
      switch (a) {
        case u'2': s.m_crFore = kDigitColours[i]; break;
        case u'B': s.m_crFore = kLetterColours[i]; break;
        case u'3': s.m_crBack = kDigitColours[i]; break;
        case u'C': s.m_crBack = kLetterColours[i]; break;
        // Codes 6, F, 7 and G also store the colour as the configuration's default.
        case u'6': s.m_crFore = kDigitColours[i]; conf->vSetForeColour(s.m_crFore); break;
        case u'F': s.m_crFore = kLetterColours[i]; conf->vSetForeColour(s.m_crFore); break;
        case u'7': s.m_crBack = kDigitColours[i]; conf->vSetBackColour(s.m_crBack); break;
        case u'G': s.m_crBack = kLetterColours[i]; conf->vSetBackColour(s.m_crBack); break;
        default: break;
      }
    }
  }
  return 1;
}

// Selects the primary set from the third character and stops using the secondary one.
int CScreenPlayer::iProcSPC(tScriptBlock& block) {
  if (!bFrame(block, u"SPC", 3)) return 0;
  m_oTextState.m_chPrimarySet = block.m_strText[2];
  m_oTextState.m_bUseSecondarySet = 0;
  return 1;
}

// The secondary set is used at once only when the configuration says so.
int CScreenPlayer::iProcSSC(tScriptBlock& block) {
  if (!bFrame(block, u"SSC", 3)) return 0;
  m_oTextState.m_chSecondarySet = block.m_strText[2];
  if (Conf()->m_nSetIsUseSecondCharSet == 1) m_oTextState.m_bUseSecondarySet = 1;
  return 1;
}

// 'Z' takes 17 more units. The six three-digit components at positions 3 to 20 give the background
// RGB, then the foreground RGB. Otherwise characters 2 and 3 pick palette entries, and character 3
// also becomes the colour code.
int CScreenPlayer::iProcSC(tScriptBlock& block) {
  if (!bFrame(block, u"SC", 4)) return 0;
  CConfiguration* conf = Conf();
  if (block.m_strText[2] == u'Z') {
    if (!bTakeMore(block, 17)) {
      vLogMessage("Call Func-SelectColor FAIL- m_strScripts.GetLength() < 17.");
      return 0;
    }
    const std::u16string& t = block.m_strText;
    m_oTextState.m_crBack = iComponent(t, 3) << 16 | iComponent(t, 6) << 8 | iComponent(t, 9);
    m_oTextState.m_crFore = iComponent(t, 12) << 16 | iComponent(t, 15) << 8 | iComponent(t, 18);
  } else {
    m_oTextState.m_crBack = pPaletteEntry(block.m_strText.substr(2, 1)).crColour;
    m_oTextState.m_crFore = pPaletteEntry(block.m_strText.substr(3, 1)).crColour;
    m_chColourCode = block.m_strText[3];
  }
  if (conf->m_nDisableSeleteColorUseForDefault == 0) {
    conf->vSetForeColour(m_oTextState.m_crFore);
    conf->vSetBackColour(m_oTextState.m_crBack);
  }
  return 1;
}

// 'Z' takes 7 more units and reads the foreground's three components at positions 3, 6 and 9.
// Otherwise three digits pick a palette entry. Both paths set the background to 0x0FFFFFFF.
int CScreenPlayer::iProcSFC(tScriptBlock& block) {
  if (!bFrame(block, u"SFC", 5)) return 0;
  if (block.m_strText[2] == u'Z') {
    if (!bTakeMore(block, 7)) {
      vLogMessage("Call Func-SelectForeGroundColor FAIL- m_strScripts.GetLength() < 7");
      return 0;
    }
    const std::u16string& t = block.m_strText;
    m_oTextState.m_crBack = 0x0FFFFFFF;
    m_oTextState.m_crFore = iComponent(t, 3) << 16 | iComponent(t, 6) << 8 | iComponent(t, 9);
    return 1;
  }
  const int n = iDecimalValue(block.m_strText.substr(2, 3));
  int colour = 0;
  // Only entries 0 to 255 exist; another index leaves the colours as they are.
  if (!bDacColour(n, colour)) {
    vLogMessage("Colour entry %d is outside the colour table; the colours stay.", n);
    return 1;
  }
  m_oTextState.m_crBack = 0x0FFFFFFF;
  m_oTextState.m_crFore = colour;
  return 1;
}

// Both sets come from character 2 and the display attribute from character 3; UTF-8 text turns
// off.
int CScreenPlayer::iProcSCS(tScriptBlock& block) {
  if (!bFrame(block, u"SCS", 4)) return 0;
  m_bUtf8Text = 0;
  m_oTextState.m_chPrimarySet = m_oTextState.m_chSecondarySet = block.m_strText[2];
  bSetDisplayAttribute(block.m_strText[3]);
  return 1;
}

// Without a quote this works like SCS. With one, both sets come from the configured designator.
// The text is read from one unit before the position, and UTF007 and UTF008 markers are removed
// (UTF008 turns UTF-8 text on). The face runs to the next quote and three size digits follow.
int CScreenPlayer::iProcSFT(tScriptBlock& block) {
  if (!bFrame(block, u"SFT", 4)) return 0;
  CConfiguration* conf = Conf();
  m_bUtf8Text = 0;
  if (block.m_strText[2] != u'"') {
    m_oTextState.m_chPrimarySet = m_oTextState.m_chSecondarySet = block.m_strText[2];
    bSetDisplayAttribute(block.m_strText[3]);
    return 1;
  }
  const char16_t d = static_cast<char16_t>(static_cast<unsigned char>(conf->m_cCharsetNameForSelectFont));
  m_oTextState.m_chPrimarySet = m_oTextState.m_chSecondarySet = d;
  tScreenFont font(sWideToUtf8(m_oTextState.m_strResolution), d);
  std::u16string rest = block.m_iPos >= 1 && static_cast<size_t>(block.m_iPos) <= m_strScripts.size()
                            ? m_strScripts.substr(static_cast<size_t>(block.m_iPos - 1))
                            : std::u16string();
  int k = 0;
  size_t at = rest.find(u"UTF007");
  if (at != std::u16string::npos) {
    rest.erase(at, 6);
    ++k;
  }
  at = rest.find(u"UTF008");
  if (at != std::u16string::npos) {
    m_bUtf8Text = 1;
    rest.erase(at, 6);
    ++k;
  }
  const size_t q = rest.find(u'"');
  if (q == std::u16string::npos || q == 0) return 0;
  const std::u16string face = rest.substr(0, q);
  const int size = iDecimalValue(rest.substr(q + 1, 3));
  // A face from a script is taken only when it is one of the configured font faces.
  bool known = false;
  for (char16_t c : std::u16string(u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz#")) {
    const tScreenFont configured(sWideToUtf8(m_oTextState.m_strResolution), c);
    if (sWide(configured.strFace) == face || sWide(configured.strNumberFace) == face) {
      known = true;
      break;
    }
  }
  // Script faces are never written into the configuration file: a configured
  // face is already there, any other is refused.
  if (!known)
    vLogMessage("Select font: the face of the script is not a configured font face; the font is not changed.");
  else
    vLogMessage("Select font: configured face of size %d selected.", size);
  // Moves past face, quote, size and markers. Example: rest "Arial\"012" gives q = 5 and k = 0, so
  // the position moves 8, to just after the size. Each marker adds 6. This path returns 0.
  block.m_iPos += static_cast<int>(q) + 3 + 6 * k;
  vLogMessage("Call Func-SelectFont FAIL- m_strText.GetAt(2) = NULL.");
  return 0;
}

// In HLX the secondary set turns on and the position steps back one, so the next read takes the
// character again. Otherwise character 1 is shifted by range and added to the run. Example: 0x41
// becomes 0x61 and 0x35 becomes 0xA5; other values stay.
int CScreenPlayer::iProcVT_SECOND_CHARSET(tScriptBlock& block) {
  if (!bFrame(block, u"VT_SECOND_CHARSET", 2)) return 0;
  if (bHlx()) {
    m_oTextState.m_bUseSecondarySet = 1;
    --block.m_iPos;
    return 1;
  }
  char16_t c = block.m_strText[1];
  if (c >= 0x20 && c <= 0x2F) c = static_cast<char16_t>(c + 0x60);
  else if (c >= 0x30 && c <= 0x3F) c = static_cast<char16_t>(c + 0x70);
  else if (c >= 0x40 && c <= 0x5F) c = static_cast<char16_t>(c + 0x20);
  vAppendFragment(CTextRun::oGetInstance()->sAdd(m_oTextState, std::u16string(1, c)), u"", u"");
  return 1;
}

// Accepted and logged, with no effect.
int CScreenPlayer::iProcSRS(tScriptBlock& block) {
  if (!bFrame(block, u"SRS", 6)) return 0;
  vLogMessage("ESC-= function ignored");
  return 1;
}

// Accepted and logged, with no effect.
int CScreenPlayer::iProcSPR(tScriptBlock& block) {
  if (!bFrame(block, u"SPR", 5)) return 0;
  vLogMessage("ESC-N function ignored");
  return 1;
}

// Uses a minimum length per block name (5, 20, 6, else 0) only for frame-check logging, and
// returns 0 in every case.
int CScreenPlayer::iProcNone(tScriptBlock& block) {
  if (!block.m_pDef) return 0;
  const std::u16string name = block.m_pDef->pszName;
  const size_t minimum = name == u"STSC" || name == u"TSCD" ? 5 : name == u"DTSCD" ? 20 : name == u"SDM" ? 6 : 0;
  bFrame(block, name.c_str(), minimum);
  return 0;
}

// Logs the block's description and counts it as handled.
int CScreenPlayer::iProcIgnored(tScriptBlock& block) {
  vLogWide(u"No yet supported and ignored ->" + block.sDescribe() + u".");
  return 1;
}

// Logs the definition's name, or "?", and returns 0.
int CScreenPlayer::iProcNotAvailable(tScriptBlock& block) {
  vLogMessage("CScreenPlayer::iProc%s NOT AVAILABLE",
              block.m_pDef ? sWideToUtf8(block.m_pDef->pszName).c_str() : "?");
  return 0;
}

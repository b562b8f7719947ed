// The screen player: plays one screen script block by block into one HTML
// page (or fragments for the page shown) and hands it to the first presenter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "html/MediaRecords.h"
#include "player/ScriptGrammar.h"
#include "player/tScreenCommand.h"
#include "player/tTextState.h"

// Names of the open HTML elements, the innermost on top.
class CStringStack {
 public:
  void vPush(const std::u16string& name) { m_vec.push_back(name); }
  std::u16string sPop() {
    if (m_vec.empty()) return u"";
    std::u16string top = m_vec.back();
    m_vec.pop_back();
    return top;
  }
  bool bEmpty() const { return m_vec.empty(); }
  size_t size() const { return m_vec.size(); }

 private:
  std::vector<std::u16string> m_vec;
};

// Consecutive text written with the same attributes, handed out as one run.
class CTextRun {
 public:
  static CTextRun* oGetInstance();
  std::u16string sAdd(tTextState& state, const std::u16string& text);
  std::u16string sFlush(tTextState& state);
  void vAdvance(tTextState& state, const std::u16string& text);
  void vBackspace();
  // Drops what is pending (a new program state in tests and at start).
  void vReset();

  int m_bPending = 0;
  tTextState m_oStart;
  std::u16string m_strText;
};

class CScreenPlayer {
 public:
  static CScreenPlayer* oGetInstance();
  // A new player over the current configuration (a changed dialect takes effect).
  static CScreenPlayer* oResetInstance();
  virtual ~CScreenPlayer() = default;

  virtual int vPlay();
  virtual int bPresent(const tScreenCommand& command);
  int iDispatch(tScriptBlock& block);
  int bPlayScriptText(const tScreenCommand& command);
  int iPlayScreenFile(const tScreenCommand& command);
  int bContinuePlay(const tScreenCommand& command);
  void vSetDisplayMode(int mode);
  // The three row bands of the button-row layout.
  void vSetupButtonRows();
  // The pixel offset of the top of a text row in the button-row layout.
  int iButtonRowY(int row, int height) const;
  // Puts the file's script in front of the rest; a display-manager file
  // gives its page address instead (isAddress 1).
  int bReadScriptFile(const std::string& path, int& isAddress, std::u16string& address);
  // Puts an included screen's script in front of the rest; 0 when unreadable.
  int iIncludeText(const std::string& path, std::u16string& text, const std::u16string& resourceId, int number);
  // The page address of a display-manager text; false when it names none.
  static bool bGetDispmanUrl(const std::u16string& text, std::u16string& url);
  // Drops the played part of the script; the block position becomes 0.
  void vDropPlayed();
  // Inserts text into the script at the block's position.
  void vInsertAtBlock(const tScriptBlock& block, const std::u16string& text);
  // Renders each screen of the comma-separated list into one fragment of the
  // shared fill list, in list order.
  void vRenderIncludeList(const std::u16string& includeList);
  // The voice pass over a script: its texts become voice items of the shown
  // screen, whose voice is then spoken when due.
  void vPlayScreenVoice(const std::u16string& text);
  // With voice asked for and an audio-guidance default screen configured, that screen is
  // forwarded in place of the screen's page; true then.
  bool bPlayAdaDefaultScreen(const tScreenCommand& command);
  // Forwards the configured audio-guidance default screen as a screen file; false when
  // none is configured, the audio screen mode is 999 or it is not found.
  bool bForwardAdaDefaultScreen();
  // Removes the element from the current presenter's page: the view's result, 0 without
  // a presenter or an id.
  int iDeletePageElement(std::u16string id);
  // Adds the texts of an included screen, keyed by their cursor positions, as voice items.
  void vFillKeysFromInclude(const std::u16string& text, const std::u16string& name);
  // Whether the page is an include screen of resources.ini [HtmlInclude]; gives its base name
  // and value, and records its screen with voice due.
  bool bLookupHtmlScreen(const std::u16string& path, std::u16string& baseName, std::u16string& value);

  bool bNextBlock(tScriptBlock& block);
  bool bNextBlockIn(tScriptBlock& block, const std::u16string& script);

  // Page output.
  void vAppendFragment(const std::u16string& html, const std::u16string& tag1, const std::u16string& tag2);
  void vAppendScript(const std::u16string& script);
  void vCloseElement();
  void vCloseAllElements();
  int bAppendPageFlags();
  std::u16string sBlankPage() const;

  void vResetScriptState();
  // Empties the pending script, clears the pause and the pending block values.
  void vClearPending();

  int bLoadDacPalette(int number);
  int bSetColourCode(char16_t code);
  int bSetDisplayAttribute(char16_t code);
  // Colour of DAC entry n; false for an index outside 0..255.
  bool bDacColour(int n, int& colour) const;

  // Block handlers: 1 handled, 0 refused.
  int iProcTXT(tScriptBlock& block);
  int iProcFF(tScriptBlock& block);
  int iProcCR(tScriptBlock& block);
  int iProcSS(tScriptBlock& block);
  int iProcLM(tScriptBlock& block);
  int iProcTRK1(tScriptBlock& block);
  int iProcEV(tScriptBlock& block);
  int iProcDV(tScriptBlock& block);
  int iProcWRT(tScriptBlock& block);
  int iProcBS(tScriptBlock& block);
  int iProcLF(tScriptBlock& block);
  int iProcUS(tScriptBlock& block);
  int iProcTCC(tScriptBlock& block);
  int iProcUWL(tScriptBlock& block);
  int iProcTTA(tScriptBlock& block);
  int iProcBC(tScriptBlock& block);
  int iProcSPC(tScriptBlock& block);
  int iProcSSC(tScriptBlock& block);
  int iProcSC(tScriptBlock& block);
  int iProcSFC(tScriptBlock& block);
  int iProcSCS(tScriptBlock& block);
  int iProcSFT(tScriptBlock& block);
  int iProcVT_SECOND_CHARSET(tScriptBlock& block);
  int iProcSRS(tScriptBlock& block);
  int iProcSPR(tScriptBlock& block);
  int iProcNone(tScriptBlock& block);
  // Includes, buffers and templates.
  int iProcINC(tScriptBlock& block);
  int iProcICS(tScriptBlock& block);
  int iProcDBC(tScriptBlock& block);
  int EnhancedDisplayBuffer(tScriptBlock& block);
  int iProcTEA(tScriptBlock& block);
  int iProcPAE(tScriptBlock& block);
  // Pictures, sound, delays, clocks and bands.
  int iProcSL(tScriptBlock& block);
  int iProcDP(tScriptBlock& block);
  int iProcEDP(tScriptBlock& block);
  int iProcPV(tScriptBlock& block);
  int iProcDL(tScriptBlock& block);
  int iProcADL(tScriptBlock& block);
  int iProcCLK(tScriptBlock& block);
  int iProcANI(tScriptBlock& block);
  int iProcSCR(tScriptBlock& block);
  // Date and time, fills, rectangles and screen areas.
  int DisplayDateTime(tScriptBlock& block);
  int iProcRPC(tScriptBlock& block);
  int iProcTRA(tScriptBlock& block);
  int iProcRBK(tScriptBlock& block);
  int iProcBCO(tScriptBlock& block);
  int iProcESS(tScriptBlock& block);
  int iProcShowT(tScriptBlock& block);
  // Display settings.
  int iProcDSL(tScriptBlock& block);
  int bChangeResolution(tScriptBlock& block);
  int iProcSDS(tScriptBlock& block);
  int iProcSET(tScriptBlock& block);
  // Pictures, pages and movies of DDC.
  int iProcDPI(tScriptBlock& block);
  int iProcMPG(tScriptBlock& block);
  // Cheque fields of a deposit.
  int iProcCHEQUE_IMAGE(tScriptBlock& block);
  int iProcCHEQUE_CODELINE(tScriptBlock& block);
  int iProcCHEQUE_AMOUNT(tScriptBlock& block);
  int iProcCHEQUE_VALUE(tScriptBlock& block);
  int bLoadMaskText(std::u16string name, std::u16string& out);
  static std::u16string sFillMask(std::u16string value, std::u16string mask, bool removeBlanks);
  int iProcIgnored(tScriptBlock& block);
  // A block kind whose handler is not part of this program yet.
  int iProcNotAvailable(tScriptBlock& block);

  int m_iBandRow1 = 0, m_iBandRow2 = 0;
  double m_dBandStep1 = 0, m_dBandStep2 = 0, m_dBandStep3 = 0;
  int m_bPlayDone = 0;
  tMovieArea m_oMovie;
  std::u16string m_strScripts;
  std::u16string m_strHtml;
  std::u16string m_strPageScript;
  tTextState m_oTextState;
  CStringStack m_oTagStack;
  tScriptBlock m_oBlock;
  int m_bPageOpen = 0;
  int m_bDelay = 0;
  int m_bWaitMovie = 0;
  int m_iDelayMs = 0;
  int m_iColumns = 32;
  int m_iRows = 16;
  int m_iDisplayMode = 0;
  int m_bUtf8Text = 0;
  int m_iMarqueeEnd = 0;
  int m_bMarqueeOpen = 0;
  int m_bHtmlInclude = 0;
  char16_t m_chColourCode = u'0';
  uint8_t m_abDac[769] = {};
  std::vector<tPrefixEntry> m_aPrefixIndex;
  int m_iLanguageBase = 0;
  std::u16string m_strBgSound;
  int m_iIncludeCount = 0;

 private:
  CScreenPlayer();
  int iPictureBlock(const std::u16string& resource, int resourceClass, bool pageToCoordinator);
  // The buffer name of a DBC or EDB block: the code of its character, or its
  // three digits (two taken from the script); false with failLine logged.
  bool bBufferName(tScriptBlock& block, const char* failLine, std::string& name);
  // The shared checks of a handler: a row, its own name, the minimum length.
  bool bFrame(const tScriptBlock& block, const char16_t* name, size_t minimum) const;
  void vFlushRun();
  // Takes n more script characters at the block's position into the block.
  bool bTakeMore(tScriptBlock& block, int n);
  bool bShow(const std::u16string& html, bool page);
};

// Both logs with a wide text.
void vLogWide(const std::u16string& text);

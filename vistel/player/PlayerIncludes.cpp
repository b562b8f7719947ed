// Script text brought in from outside the command: screen files, includes,
// continuation after a pause, inserted screens, buffer contents and amount
// entry templates.
#include <cstring>

#include "XStringTools.h"
#include "app/CAtmcApp.h"
#include "app/VistelLog.h"
#include "config/CConfiguration.h"
#include "config/tScreenFont.h"
#include "config/tScreenRes.h"
#include "html/CHtmlBuilder.h"
#include "player/CScreenCoordinator.h"
#include "player/CScreenPlayer.h"
#include "player/FormatTemplates.h"
#include "view/CCommonView.h"
#include "player/PlayerIncludes.h"
#include "view/CCommonView.h"
#include "host/CReplaceKeys.h"
#include "view/PageFill.h"
#include "player/PlayerText.h"
#include "voice/OSpeech.h"

namespace {

CConfiguration* Conf() { return CConfiguration::oGetInstance(); }
// True when the configured protocol is 0; bContinuePlay, iProcINC and iProcTEA take extra steps
// only then.
bool bHlx() { return Conf()->m_nProtocol == 0; }

// Script texts go into the log only in the debug mode.
std::u16string sScriptForLog(const std::u16string& text) {
  if (Conf()->m_nDebugMode == 1) return text;
  // Outside debug mode only the length is logged, e.g. a 12-character script logs as <12
  // characters>.
  return sWide("<" + std::to_string(text.size()) + " characters>");
}

// Removes every line feed and keeps carriage returns, so CR LF line ends become a single CR.
std::u16string sStripLf(std::u16string text) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text)
    if (c != u'\n') out += c;
  return out;
}

bool bDigitChar(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

// The first character picks the kind and any later non-digit forces 2: "123" gives 1, "C12" gives
// 0, "A12", "1A2" and "c12" give 2, and "12" gives -1.
int iIncludeNameKind(const std::u16string& name) {
  if (name.size() < 3) return -1;
  int kind = bDigitChar(name[0]) ? 1 : name[0] == u'C' ? 0 : 2;
  for (size_t i = 1; i < name.size(); ++i)
    if (!bDigitChar(name[i])) return 2;
  return kind;
}

// Looks for <module folder>\script\000\<n>.txt. With a non-empty name and a non-zero player
// language base, a readable file that contains U+000E followed by the name counts as missing. An
// unreadable file still counts as present.
bool OverlayScriptScrnExist(int n, const std::u16string& name) {
  const std::string path = Conf()->m_strModuleFolder + "\\script\\000\\" + std::to_string(n) + ".txt";
  const bool exists = bPathExists(path);
  if (exists && !name.empty() && CScreenPlayer::oGetInstance()->m_iLanguageBase != 0) {
    std::u16string text;
    if (bReadTextFile(path, text) && text.find(u"\x0E" + name) != std::u16string::npos) {
      vLogMessage("OverlayScriptScrnExist[%d]l_strScript Find include _strResourceId [%s]. Error!!!!", n,
                  sWideToUtf8(u"\x0E" + name).c_str());
      return false;
    }
  }
  return exists;
}

// Tries the current application language first. A miss retries language 0 only with
// GoDefaultByLangeFirst set to 1 and a non-zero language, and the retry replaces the result only
// when it finds the screen. A double miss therefore returns the first, unfound lookup.
tScreenRes oLookUpScreen(int number) {
  const int language = CAtmcApp::oGetInstance()->m_iLanguageBase;
  tScreenRes res(number, language, 0);
  if (!res.bFound && Conf()->m_nGoDefaultByLangeFirst == 1 && language != 0) {
    tScreenRes base(number, 0, 0);
    if (base.bFound) res = base;
  }
  return res;
}

// Same two-step lookup as the numeric form, with the name passed as UTF-8.
tScreenRes oLookUpScreen(const std::u16string& name) {
  const int language = CAtmcApp::oGetInstance()->m_iLanguageBase;
  tScreenRes res(sWideToUtf8(name), language, 0);
  if (!res.bFound && Conf()->m_nGoDefaultByLangeFirst == 1 && language != 0) {
    tScreenRes base(sWideToUtf8(name), 0, 0);
    if (base.bFound) res = base;
  }
  return res;
}

// The prefix test ignores letter case and includes the trailing backslash: with module folder
// C:\App, C:\APP\page.htm passes while C:\App2\page.htm does not. Any ".." in the address fails,
// even inside a file name.
bool bLocalPageAddress(const std::u16string& address) {
  const std::string folder = sLower(Conf()->m_strModuleFolder + "\\");
  const std::string path = sWideToUtf8(address);
  if (path.find("..") != std::string::npos) return false;
  return sLower(path).rfind(folder, 0) == 0;
}

// ---- player: screen files and includes ----

void CScreenPlayer::vDropPlayed() {
  // Cuts the part already played: everything before m_oBlock.m_iPos, clamped to the script length,
  // with a negative position counted as 0. It then restarts the position at 0. Callers insert at
  // the front afterwards, so new text plays next, ahead of the unplayed rest.
  const size_t played = m_oBlock.m_iPos < 0 ? 0 : std::min(static_cast<size_t>(m_oBlock.m_iPos), m_strScripts.size());
  m_strScripts.erase(0, played);
  m_oBlock.m_iPos = 0;
}

void CScreenPlayer::vInsertAtBlock(const tScriptBlock& block, const std::u16string& text) {
  // Inserts at the given block's position, not the player's, clamped the same way as vDropPlayed,
  // so the text is read next from that block onward.
  const size_t at = block.m_iPos < 0 ? 0 : std::min(static_cast<size_t>(block.m_iPos), m_strScripts.size());
  m_strScripts.insert(at, text);
}

// All three markers must appear somewhere in the text. The URL is then the text between the first
// two double quotes anywhere in it, e.g. <DISPMAN DefaultURL="a.htm"></DISPMAN> gives a.htm. An
// empty pair gives an empty URL and true.
bool CScreenPlayer::bGetDispmanUrl(const std::u16string& text, std::u16string& url) {
  if (text.find(u"</DISPMAN>") == std::u16string::npos || text.find(u"<DISPMAN") == std::u16string::npos ||
      text.find(u"DefaultURL") == std::u16string::npos)
    return false;
  const size_t first = text.find(u'"');
  if (first == std::u16string::npos) return false;
  const size_t second = text.find(u'"', first + 1);
  if (second == std::u16string::npos) return false;
  url = text.substr(first + 1, second - first - 1);
  return true;
}

// Returns 0 only when the file cannot be read. For display-manager content only isAddress and
// address are set, and m_strScripts stays as it was. Otherwise the played part is dropped and the
// whole file goes in front of the unplayed rest.
int CScreenPlayer::bReadScriptFile(const std::string& path, int& isAddress, std::u16string& address) {
  isAddress = 0;
  vLogWide(u"_file&scripts:[" + sWide(path) + u"]-[" + sScriptForLog(m_strScripts) + u"].");
  std::u16string text;
  if (!bReadTextFile(path, text)) return 0;
  text = sStripLf(text);
  vLogWide(u"l_strScript:[" + sScriptForLog(text) + u"].");
  if (bGetDispmanUrl(text, address)) {
    isAddress = 1;
    vLogWide(u"HTML DefaultURL\uFF1A[" + address + u"].");
    return 1;
  }
  vDropPlayed();
  m_strScripts.insert(0, text);
  vLogWide(u"m_strScripts Added:[" + sScriptForLog(m_strScripts) + u"].");
  return 1;
}

// Unlike bReadScriptFile, this drops the played part before the self-include test. A refused
// include therefore still shortens m_strScripts, leaves text empty and returns 1.
int CScreenPlayer::iIncludeText(const std::string& path, std::u16string& text, const std::u16string& resourceId,
                                int number) {
  vLogWide(u"_file&scripts:[" + sWide(path) + u"]-[" + sScriptForLog(m_strScripts) + u"].");
  std::u16string file;
  if (!bReadTextFile(path, file)) return 0;
  file = sStripLf(file);
  vLogWide(u"l_strScript:[" + sScriptForLog(file) + u"].");
  vDropPlayed();
  // The test applies only when resourceId is not the decimal form of number. Name "1012" with
  // number 1012 skips it, while "012" raised to 1012 by a language base is checked for U+000E
  // followed by "012".
  if (!resourceId.empty() && resourceId != sWide(std::to_string(number)) &&
      file.find(u"\x0E" + resourceId) != std::u16string::npos) {
    vLogWide(u"l_strScript Find include _strResourceId [\x0E" + resourceId + u"]. return");
    return 1;
  }
  vLogWide(u"m_strScripts Before Added:[" + sScriptForLog(m_strScripts) + u"].");
  m_strScripts.insert(0, file);
  text = file;
  vLogWide(u"m_strScripts Added:[" + sScriptForLog(m_strScripts) + u"].");
  return 1;
}

// Handles only screen-file commands whose path exists. HTML and HTM files, in any letter case, go
// straight to the coordinator without resetting script state. Any other file is read as script and
// played; when it names a display-manager page, that page is shown only if bLocalPageAddress
// accepts it.
int CScreenPlayer::iPlayScreenFile(const tScreenCommand& command) {
  if (command.iCommand != SCREENCMD_SCREENFILE) return 0;
  CConfiguration* conf = Conf();
  CScreenCoordinator* coordinator = CScreenCoordinator::oGetInstance();
  const std::u16string path = sTextAt(command, kTextAt12, 513);
  const std::string narrow = sWideToUtf8(path);
  if (path.empty() || !bPathExists(narrow)) return 0;
  const size_t dot = path.rfind(u'.');
  const std::u16string extension = dot == std::u16string::npos ? u"" : sUpperAscii(path.substr(dot + 1));
  if (extension == u"HTML" || extension == u"HTM") {
    coordinator->vShowHtml(path, command);
    return 1;
  }
  vResetScriptState();
  int isAddress = 0;
  std::u16string address;
  if (!bReadScriptFile(narrow, isAddress, address)) return 0;
  if (isAddress) {
    if (!bLocalPageAddress(address)) {
      vLogMessage("Page address of a display-manager file refused: not a page of the display folder.");
      return 0;
    }
    coordinator->vShowHtml(address, command);
    return 1;
  }
  if (coordinator->m_bZeroScreenShown) {
    // Both prefixes go in front of the file text just prepended. When both conditions hold, the
    // form feed inserted next ends up ahead of this one.
    m_strScripts.insert(0, u"\f\x0F@@");
    vLogMessage("Add Clear Screen Command before Zero Screen Scripts");
  }
  if (conf->m_nInitialScreenState == 1) {
    m_strScripts.insert(0, u"\f");
    vLogMessage("Add Clear Screen Command before Zero Screen Scripts");
  }
  int32_t voice = 0;
  // The first four bytes of the command text are copied out as a 32-bit integer; memcpy avoids an
  // unaligned read. Only the value 1 starts the screen voice, and when bPlayAdaDefaultScreen
  // succeeds the normal play is skipped.
  memcpy(&voice, command.acText, sizeof(voice));
  if (voice == 1) {
    CReplaceKeys* keys = CReplaceKeys::oGetInstance();
    keys->iBeginVoice(path);
    OSpeech::oGetInstance()->iPlayScreenVoice(keys->m_iVoiceScreen, 0);
    if (bPlayAdaDefaultScreen(command)) return 1;
  }
  // A zero from vPlay ends here without presenting.
  if (vPlay() == 0) return 0;
  return bPresent(command);
}

// Voice items are collected under the screen name held by CReplaceKeys. The screen voice plays
// only when a voice is still pending afterwards.
void CScreenPlayer::vPlayScreenVoice(const std::u16string& text) {
  CReplaceKeys* keys = CReplaceKeys::oGetInstance();
  vFillKeysFromInclude(text, keys->m_strScreen);
  if (keys->m_bVoicePending) OSpeech::oGetInstance()->iPlayScreenVoice(keys->m_iVoiceScreen, 0);
}

// Nothing happens while the player's own script is empty, whatever text holds. Each SS or ESS
// block sets a position that the next TXT or ICS block uses for its voice item and then clears. A
// text without a preceding position therefore gets an empty one.
void CScreenPlayer::vFillKeysFromInclude(const std::u16string& text, const std::u16string& name) {
  if (m_strScripts.empty()) return;
  CReplaceKeys* keys = CReplaceKeys::oGetInstance();
  tScriptBlock block;
  std::u16string position;
  // The walk goes over the given text only; a pause of the player ends it.
  while (!m_bDelay && !m_bWaitMovie && block.m_iPos < static_cast<int>(text.size())) {
    block.m_strText.clear();
    block.m_pDef = nullptr;
    if (!bNextBlockIn(block, text)) return;
    if (block.m_strText.empty()) {
      vLogWide(block.sDescribe());
      // Stepping one character past an empty block keeps the walk from repeating the same
      // position.
      ++block.m_iPos;
      continue;
    }
    const std::u16string kind = block.m_pDef ? block.m_pDef->pszName : u"";
    if (kind == u"SS" || kind == u"ESS") {
      // The block's first character is dropped to leave the position text.
      position = block.m_strText.substr(1);
    } else if (kind == u"TXT" || kind == u"ICS") {
      std::u16string voice = block.m_strText;
      keys->iAddVoiceItem(name, position, voice, 0);
      position.clear();
    }
    vLogWide(block.sDescribe());
  }
}

// The base name is the file name without its folder and last extension. The folder ends at the
// last backslash, or at the last slash when there is no backslash. C:\pages\main.v2.htm gives
// main.v2, and a dot inside a folder name, as in C:\a.b\page, is ignored. A non-empty HtmlInclude
// entry sets the screen number by its decimal value and starts the voice.
bool CScreenPlayer::bLookupHtmlScreen(const std::u16string& path, std::u16string& baseName, std::u16string& value) {
  size_t slash = path.rfind(u'\\');
  if (slash == std::u16string::npos) slash = path.rfind(u'/');
  const size_t from = slash == std::u16string::npos ? 0 : slash + 1;
  const size_t dot = path.rfind(u'.');
  baseName = path.substr(from, dot == std::u16string::npos || dot < from ? std::u16string::npos : dot - from);
  value = sWide(sReadProfileText("HtmlInclude", sWideToUtf8(baseName).c_str(), "", Conf()->m_strResourcesIni));
  if (value.empty()) return false;
  CReplaceKeys* keys = CReplaceKeys::oGetInstance();
  keys->vSetScreen(iDecimalValue(value), path);
  keys->iBeginVoice(path);
  m_strHtml.clear();
  return true;
}

// Resumes play only for an idle-timeout command while the player waits on a delay or a movie. Both
// waits and the delay time are cleared, and the played part is dropped first.
int CScreenPlayer::bContinuePlay(const tScreenCommand& command) {
  if (command.iCommand != SCREENCMD_IDLETIMEOUT) return 0;
  if (!m_bDelay && !m_bWaitMovie) return 0;
  m_bDelay = m_bWaitMovie = 0;
  m_iDelayMs = 0;
  vDropPlayed();
  if (bHlx()) {
    // With protocol 0 two prefixes go in front, and the second insert lands first. That second
    // prefix takes the longer form only when fewer than 4 characters remain and the zero screen
    // has been shown.
    const bool shortRest = m_strScripts.size() < 4 && CScreenCoordinator::oGetInstance()->m_bZeroScreenShown;
    m_strScripts.insert(0, u"\x0F@@");
    m_strScripts.insert(0, shortRest ? u"\f\x0F@@" : u"\x0F@@");
  }
  if (vPlay() == 0) return 0;
  return bPresent(command);
}

// ---- include handlers ----

int CScreenPlayer::iProcINC(tScriptBlock& block) {
  // INC and ICS share m_iIncludeCount. The 101st include is skipped with 1 and the count restarts
  // at 0; since the skipped include is not inserted, a chain of includes stops there.
  if (!bFrame(block, u"INC", 4)) return 0;
  CConfiguration* conf = Conf();
  if (++m_iIncludeCount > 100) {
    m_iIncludeCount = 0;
    return 1;
  }
  std::u16string name;
  bool withBase = false;
  // A 4-character block holds a 3-character name after its first character and adds the language
  // base only when that base is at least 1000. A 6- or 7-character block holds a 4-character name
  // from index 2. Any other length fails with 0.
  switch (block.m_strText.size()) {
    case 4: name = block.m_strText.substr(1, 3); withBase = m_iLanguageBase >= 1000; break;
    case 6: name = block.m_strText.substr(2, 4); break;
    case 7: name = block.m_strText.substr(2, 4); break;
    default: return 0;
  }
  if (conf->m_nAlwaysAddLanguageBase == 1) withBase = true;
  const int kind = iIncludeNameKind(name);
  if (kind == -1) return 1;
  if (kind == 2) {
    // Names that are neither all digits nor C and digits are written back at the block position,
    // wrapped in an escape sequence, so the player reads them as a further block.
    vInsertAtBlock(block, u"\x1BP2" + name + u"\x1B\\");
    return 1;
  }
  CScreenCoordinator* coordinator = CScreenCoordinator::oGetInstance();
  if (kind == 1) {
    int n = iDecimalValue(name);
    if (bHlx()) {
      // With base 1000 and name "012", n becomes 1012. When script\000\1012.txt is missing or
      // includes its own name, n returns to 12.
      if (withBase) n += m_iLanguageBase;
      if (!OverlayScriptScrnExist(n, name) && withBase) n -= m_iLanguageBase;
    }
    tScreenRes res = oLookUpScreen(n);
    if (!res.bFound) {
      // The fallback to the base language goes by the name.
      if (conf->m_nGoDefaultByLangeFirst == 1 && CAtmcApp::oGetInstance()->m_iLanguageBase != 0) {
        // The retry uses the name with its leading zeros, e.g. "012", while oLookUpScreen retried
        // the number.
        tScreenRes base(sWideToUtf8(name), 0, 0);
        if (base.bFound) res = base;
      }
      if (!res.bFound) return 1;
    }
    if (res.nKind == tScreenRes::kPage) {
      // A page replaces all script: the text, the player position and the block position are
      // cleared before the coordinator shows it.
      m_strScripts.clear();
      m_oBlock.m_iPos = 0;
      block.m_iPos = 0;
      coordinator->vShowHtml(sWide(res.strFilePath), tScreenCommand{});
      return 1;
    }
    if (res.nKind != tScreenRes::kScript) return 1;
    std::u16string text, url;
    const int r = iIncludeText(res.strFilePath, text, name, n);
    // vDropPlayed reset m_oBlock.m_iPos to 0, so the block resumes at the front, where the
    // included text now stands.
    block.m_iPos = m_oBlock.m_iPos;
    // text stays empty when the include was refused or unread, so only included display-manager
    // content reaches these two branches. A refused page address leaves the included text in the
    // script; an accepted one clears the script and shows the page.
    if (bGetDispmanUrl(text, url) && !bLocalPageAddress(url)) {
      vLogMessage("Page address of a display-manager file refused: not a page of the display folder.");
    } else if (bGetDispmanUrl(text, url)) {
      m_strScripts.clear();
      m_oBlock.m_iPos = block.m_iPos = 0;
      coordinator->vShowHtml(url, tScreenCommand{});
    } else if (r == 1 && CReplaceKeys::oGetInstance()->m_bVoicePending) {
      vFillKeysFromInclude(text, name);
    }
    return r;
  }
  tScreenRes res = oLookUpScreen(name);
  if (!res.bFound) return 1;
  if (res.nKind == tScreenRes::kPage) {
    // Saves the script after the first occurrence of this block's text to script\000\, named by
    // m_nIncludeScreen as three digits, e.g. 7 gives 007.txt. If the text is not found, an empty
    // file is written.
    const size_t at = m_strScripts.find(block.m_strText);
    const std::u16string rest =
        at == std::u16string::npos ? std::u16string() : m_strScripts.substr(at + block.m_strText.size());
    char file[32];
    snprintf(file, sizeof(file), "%03d.txt", conf->m_nIncludeScreen);
    bWriteUtf8File(conf->m_strModuleFolder + "\\script\\000\\" + file, rest);
    m_oBlock.m_iPos = block.m_iPos = 0;
    m_strScripts.clear();
    vLogMessage("Include html filepath(%s) .", res.strFilePath.c_str());
    coordinator->vShowHtml(sWide(res.strFilePath), tScreenCommand{});
    m_bHtmlInclude = 1;
    return 1;
  }
  if (res.nKind != tScreenRes::kScript) return 1;
  std::u16string text;
  // No resource id is passed, so C-named includes skip the self-include test.
  const int r = iIncludeText(res.strFilePath, text, u"", 0);
  block.m_iPos = m_oBlock.m_iPos;
  return r;
}

// Shares the include count with iProcINC. The three characters from index 2 decide the path:
// digits look up by number, C and digits by name, and anything else is written back as an
// escape-sequence block. Only script resources are included; pages and misses return 1 with
// nothing added.
int CScreenPlayer::iProcICS(tScriptBlock& block) {
  if (!bFrame(block, u"ICS", 5)) return 0;
  if (++m_iIncludeCount > 100) {
    m_iIncludeCount = 0;
    return 1;
  }
  const std::u16string code = block.m_strText.substr(2, 3);
  const int kind = iIncludeNameKind(code);
  if (kind == 2 || kind == -1) {
    vInsertAtBlock(block, u"\x1BP2" + code + u"\x1B\\");
    return 1;
  }
  const tScreenRes res = kind == 1 ? oLookUpScreen(iDecimalValue(code)) : oLookUpScreen(code);
  if (!res.bFound || res.nKind != tScreenRes::kScript) return 1;
  std::u16string text;
  const int r = iIncludeText(res.strFilePath, text, u"", 0);
  block.m_iPos = m_oBlock.m_iPos;
  return r;
}

// ---- buffer contents ----

bool CScreenPlayer::bBufferName(tScriptBlock& block, const char* failLine, std::string& name) {
  // A non-digit at index 2 names the buffer by its character code in at least three digits, e.g. A
  // gives 065. A digit needs two more characters from bTakeMore, and the three digits form the
  // name, e.g. 123.
  const char16_t c = block.m_strText[2];
  if (!bDigitChar(c)) {
    char code[16];
    snprintf(code, sizeof(code), "%03d", static_cast<int>(c));
    name = code;
    return true;
  }
  if (!bTakeMore(block, 2)) {
    vLogMessage("%s", failLine);
    return false;
  }
  name = sWideToUtf8(block.m_strText.substr(2, 3));
  return true;
}

int CScreenPlayer::iProcDBC(tScriptBlock& block) {
  if (!bFrame(block, u"DBC", 3)) return 0;
  std::string name;
  if (!bBufferName(block, "Display Buffer FAIL- m_strScripts.GetLength() < 2.", name)) return 0;
  // GetBufferContent gets index 0 and false here, while EnhancedDisplayBuffer passes its template
  // number and true.
  const std::u16string value = CAtmcApp::oGetInstance()->GetBufferContent(name, 0, false);
  vAppendFragment(CHtmlBuilder::oGetInstance()->sTextRunHtml(value, m_oTextState, 0), u"", u"");
  return 1;
}

int CScreenPlayer::EnhancedDisplayBuffer(tScriptBlock& block) {
  if (!bFrame(block, u"EDB", 5)) return 0;
  CConfiguration* conf = Conf();
  std::string name;
  if (!bBufferName(block, "Call Func-EnhancedDisplayBuffer FAIL- m_strScripts.GetLength() < 2", name)) return 0;
  // The template id follows the name: behind three digits, or behind the one character.
  const std::u16string id = block.m_strText.substr(bDigitChar(block.m_strText[2]) ? 5 : 3, 2);
  const int number = iDecimalValue(id);
  std::u16string value = CAtmcApp::oGetInstance()->GetBufferContent(name, number, true);
  std::u16string pattern;
  // A one- or two-character id is padded with zeros, e.g. 7 gives 007.
  std::string file = sWideToUtf8(id);
  while (file.size() < 3) file.insert(0, "0");
  // The id becomes part of a file name: only letters and digits are looked up.
  if (bIsSafeResourceName(file) && file.find_first_of("-_.") == std::string::npos)
    bReadAnsiTextFile(conf->m_strModuleFolder + "\\script\\Templates\\" + file + ".txt", pattern);
  // An empty or unreadable template file, or an id refused above, falls back to the built-in
  // template for the number.
  if (pattern.empty()) pattern = sBuiltinBufferTemplate(number);
  FormatTemplates templates;
  templates.iParse(pattern);
  std::u16string formatted;
  templates.iFormat(value, &formatted);
  vAppendFragment(CHtmlBuilder::oGetInstance()->sTextRunHtml(formatted, m_oTextState, 0), u"", u"");
  // This path returns 0 as the failure paths do.
  return 0;
}

// ---- amount entry template and echo ----

int CScreenPlayer::iProcTEA(tScriptBlock& block) {
  // The screen number lies between index 5 and the last two characters; a 10-character block gives
  // the 3 characters from index 5. The template must be a script screen. It is read fresh from
  // file, and line feeds are removed only under protocol 0.
  if (!bFrame(block, u"TEA", 10)) return 0;
  CConfiguration* conf = Conf();
  const int n = iDecimalValue(block.m_strText.substr(5, block.m_strText.size() - 7));
  const tScreenRes res = oLookUpScreen(n);
  if (!res.bFound || res.nKind != tScreenRes::kScript) {
    vLogMessage("Amount Entry Template(%03d) doesn't exist", n);
    return 0;
  }
  std::u16string text;
  if (!bReadTextFile(res.strFilePath, text)) return 0;
  if (bHlx()) text = sStripLf(text);
  const size_t length = text.size();
  size_t start = 0, end = 0;
  bool inField = false, complete = false;
  // The last U+000F in the file is taken as the directive. The two characters after it are row and
  // column, and complete records that both exist.
  const size_t directive = text.rfind(u'\x0F');
  size_t i = 0;
  if (directive != std::u16string::npos) {
    complete = directive + 2 < length;
    // Scanning starts after the directive and its two characters, or at 0 without one.
    i = directive + 3;
  }
  while (i < length) {
    const char16_t c = text[i];
    // A vertical tab is skipped together with the character after it.
    if (c == u'\v') {
      i += 2;
      continue;
    }
    // The first * or 0 opens the field. From then on, end follows every scanned character, so the
    // field runs to the end of the text. start is the scan start, not the * itself.
    if ((c == u'*' || c == u'0') && !inField) {
      inField = true;
      end = i + 1;
      if (directive != std::u16string::npos) {
        // Row and column come from the directive characters through iValueOfChar; without a
        // directive the current cursor is used.
        m_oTextState.m_iEntryRow = iValueOfChar(text[directive + 1]);
        m_oTextState.m_iEntryCol = iValueOfChar(text[directive + 2]);
        start = directive + 3;
      } else {
        start = 0;
        m_oTextState.m_iEntryCol = m_oTextState.m_iCol;
        m_oTextState.m_iEntryRow = m_oTextState.m_iRow;
      }
    } else if (inField) {
      end = i + 1;
    }
    ++i;
  }
  // Without a field, the template passes only when a directive with both row and column exists.
  if (!inField && !complete) {
    vLogMessage("Template parse fails");
    return 0;
  }
  // That case leaves an empty field at the scan start, so the whole text counts as other data.
  if (!inField) start = end = std::min(length, directive == std::u16string::npos ? 0 : directive + 3);
  const std::u16string field = text.substr(start, end - start);
  std::u16string other;
  // The text outside the field plays in front of the unplayed rest only with
  // LoadAmountTemplateOtherData set to 1. Otherwise an empty text is inserted, and the field is
  // only logged.
  if (conf->m_nLoadAmountTemplateOtherData == 1) other = text.substr(0, start) + text.substr(end);
  vLogWide(u"None template:[" + sScriptForLog(other) + u"]");
  vLogWide(u"Template:[" + field + u"]");
  vDropPlayed();
  block.m_iPos = 0;
  m_strScripts.insert(0, other);
  return 1;
}

int CScreenPlayer::iProcPAE(tScriptBlock& block) {
  if (!bFrame(block, u"PAE", 5)) return 0;
  CConfiguration* conf = Conf();
  CScreenCoordinator* coordinator = CScreenCoordinator::oGetInstance();
  // The echo lies between index 3 and the last two characters. It is drawn at the entry position
  // kept by iProcTEA when both values are non-negative, with cursor advance off and the configured
  // text colour when enabled. The saved cursor, colours and advance setting are put back
  // afterwards.
  std::u16string echo = block.m_strText.substr(3, block.m_strText.size() - 5);
  tTextState& s = m_oTextState;
  const int advance = conf->m_bAdvanceCursor;
  conf->m_bAdvanceCursor = 0;
  const int col = s.m_iCol, row = s.m_iRow, back = s.m_crBack, fore = s.m_crFore;
  if (s.m_iEntryCol >= 0 && s.m_iEntryRow >= 0) {
    s.m_iCol = s.m_iEntryCol;
    s.m_iRow = s.m_iEntryRow;
  }
  if (conf->m_nIsUseTextColor) s.m_crFore = conf->m_crText;
  std::u16string fragment = CHtmlBuilder::oGetInstance()->sTextRunHtml(echo, s, 1);
  s.m_iCol = col;
  s.m_iRow = row;
  s.m_crBack = back;
  conf->m_bAdvanceCursor = advance;
  if (conf->m_nIsUseTextColor) s.m_crFore = fore;
  const std::u16string id = u"PAE" + coordinator->m_strScreenNumber;
  // The first four characters of the rendered run are replaced by an opening DIV tag. Its id is
  // PAE plus the screen number, escaped as an attribute.
  fragment = u"<DIV ID=\"" + CHtmlBuilder::sEscapeAttribute(id) + u"\"" + fragment.substr(std::min<size_t>(4, fragment.size()));
  // Only an echo made entirely of * or entirely of X, in either case, swaps the font. Every
  // escaped face name of the current primary set then becomes that of the configured password set,
  // or of set '1' when none is configured. "****" swaps; "X*" does not.
  if (conf->m_nResetCharSetForDisplayPassword != 0 && !echo.empty()) {
    const std::u16string upper = sUpperAscii(echo);
    const bool stars = upper.find_first_not_of(u'*') == std::u16string::npos;
    const bool crosses = upper.find_first_not_of(u'X') == std::u16string::npos;
    if (stars || crosses) {
      const char16_t to =
          conf->m_strCharSetForDisplayPassword.empty() ? u'1' : static_cast<char16_t>(conf->m_strCharSetForDisplayPassword[0]);
      const tScreenFont current = CHtmlBuilder::oFont(s.m_chPrimarySet), password = CHtmlBuilder::oFont(to);
      if (!current.strFace.empty())
        fragment = sReplaceAllW(fragment, CHtmlBuilder::sEscapeAttribute(sWide(current.strFace)),
                                CHtmlBuilder::sEscapeAttribute(sWide(password.strFace)));
      vLogMessage("[DEBUG] Reset CharSet For Display Password: %c -> %c", static_cast<char>(s.m_chPrimarySet),
                  static_cast<char>(to));
    }
  }
  CCommonView* host = nullptr;
  // Without a first presenter the echo is not shown, but the block still succeeds.
  if (!coordinator->bFirstPresenter(&host)) return 1;
  const size_t lead = echo.find_first_not_of(u" \t\r\n");
  echo = lead == std::u16string::npos ? u"" : echo.substr(lead);
  // The trimmed echo is first tried as the tag of an existing element. Only when that fails is the
  // element list reset to this id and a new DIV inserted.
  if (!bChangeDivByTag(host, echo)) {
    coordinator->m_vecPageElementIds.clear();
    coordinator->m_vecPageElementIds.push_back(sWideToUtf8(id));
    bInsertDivByTag(host, id, fragment);
  }
  return 1;
}

// ---- page scripts ----

std::string sJsonString(const std::u16string& text) {
  const std::string utf8 = sWideToUtf8(text);
  std::string json = "\"";
  for (char c : utf8) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (u < 0x20 || c == '<' || c == '>' || c == '&' || c == '\'') {
      char escape[8];
      snprintf(escape, sizeof(escape), "\\u%04x", u);
      json += escape;
    } else {
      json += c;
    }
  }
  return json + "\"";
}

bool bChangeDivByTag(CCommonView* view, const std::u16string& tag) {
  // A missing view counts as a successful change, so iProcPAE inserts nothing for it.
  if (!view) return true;
  return view->ChangeDivToChildFrame(tag) != 0;
}

bool bInsertDivByTag(CCommonView* view, const std::u16string& tag, const std::u16string& html) {
  // True whenever a view is given; the result of the page call is not read.
  if (!view) return false;
  view->InsertDivToChildFrameByTag(tag, html);
  return true;
}

void CScreenPlayer::vRenderIncludeList(const std::u16string& includeList) {
  CReplaceKeys* keys = CReplaceKeys::oGetInstance();
  // Each comma-separated name is rendered as given, without trimming. Empty renders are skipped,
  // and the others join the fill list with both numbers 0.
  for (const XStringToolsW& name : XStringToolsW(includeList).Split(u",")) {
    std::u16string fragment = sRenderScreenFragment(name);
    if (!fragment.empty()) keys->m_vecFillList.push_back(tFillEntry{0, 0, std::move(fragment)});
  }
}

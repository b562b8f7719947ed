// Screens played by number and by name, with their fallbacks, the zero-screen
// state and the page display of HTML screens.
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "app/CAtmcApp.h"
#include "app/VistelLog.h"
#include "config/CConfiguration.h"
#include "config/tScreenRes.h"
#include "player/CScreenCoordinator.h"
#include "view/CCommonView.h"
#include "host/CReplaceKeys.h"
#include "player/PlayerText.h"
#include "platform/path.h"
#include "voice/OSpeech.h"

namespace {

CConfiguration* Conf() { return CConfiguration::oGetInstance(); }

// An empty text also passes, so callers test for emptiness separately.
bool bAllDigits(const std::u16string& text) {
  for (char16_t c : text)
    if (c < u'0' || c > u'9') return false;
  return true;
}

// Pads to at least three characters: 7 gives "007", 1234 stays "1234" and -5 gives "-05".
std::string s03d(int n) {
  char text[24];
  snprintf(text, sizeof(text), "%03d", n);
  return text;
}

// Whether the reserved C screen replaces the screen found.
bool bTakeCScreen(const tScreenRes& r, const tScreenRes& c) {
  if (!c.bFound) return false;
  // With m_nReadReservedOrder 1, any C screen that was found wins. Otherwise a C screen of
  // reserved kind is used only when the regular screen is missing, and a C screen of any other
  // kind replaces it.
  if (Conf()->m_nReadReservedOrder == 1) return true;
  return c.nKind != tScreenRes::kReserved || !r.bFound;
}

// Wraps the text in a nested show-script command, written at offset 0 with 4097 as the limit, and
// hands it to the frame.
void vForwardScript(CScreenCoordinator* coordinator, const std::u16string& text) {
  tScreenCommand script;
  script.vFromBytes(nullptr, 0);
  script.iCommand = SCREENCMD_SHOWSCRIPT;
  script.iParam = CMDMODE_NESTED;
  bPutCommandText(script, 0, 4097, text);
  coordinator->vForwardToFrame(script);
}

void vForwardScreenFile(CScreenCoordinator* coordinator, const std::string& path, int32_t flag) {
  tScreenCommand file;
  file.vFromBytes(nullptr, 0);
  file.iCommand = SCREENCMD_SCREENFILE;
  file.iParam = CMDMODE_NESTED;
  // The flag fills the first four bytes of acText. The path is written separately at kTextAt12,
  // with 513 as its limit.
  memcpy(file.acText, &flag, sizeof(flag));
  bPutCommandText(file, kTextAt12, 513, sWide(path));
  coordinator->vForwardToFrame(file);
}

void vWriteLastScreen(const std::string& value) {
  CConfiguration* conf = Conf();
  // When m_nCMDVistel is set, neither the ini file nor m_strLastScreen changes.
  if (conf->m_nCMDVistel) return;
  // The ini entry is written before the in-memory copy is updated.
  WritePrivateProfileStringA("Application", "LastScreen", value.c_str(), conf->m_strScreenIni.c_str());
  conf->m_strLastScreen = value;
}

}  // namespace

// Logs only when the zero screen was shown, but it always resets the player's script state, clears
// the flag and returns true.
bool CScreenCoordinator::bLeaveZeroScreen() {
  if (m_bZeroScreenShown) vLogMessage("Views: stop idle timer if started.");
  CScreenPlayer::oGetInstance()->vResetScriptState();
  m_bZeroScreenShown = 0;
  return true;
}

void CScreenCoordinator::vPlayScreenNumber(const tScreenCommand& command) {
  CConfiguration* conf = Conf();
  CScreenPlayer* player = CScreenPlayer::oGetInstance();
  const int language = CAtmcApp::oGetInstance()->m_iLanguageBase;
  // Offset 12 holds the screen number, offset 8 the flag and offset 16 a mode. With flag 1, speech
  // stops and the screen is registered with the keys. Modes 3 and 6 skip the C-screen
  // substitution.
  int n = iIntAt(command, 12);
  const int32_t flag = iIntAt(command, 8);
  const int mode = iIntAt(command, 16);
  tScreenRes r(n, language, 0);
  // The include counter restarts for every screen played.
  player->m_iIncludeCount = 0;
  // Example: protocol 0, number 3, mode 0 and a screen that is not a page make the code look up
  // "C03" with language 0.
  if (conf->m_nProtocol == 0 && r.nKind != tScreenRes::kPage && mode != 3 && mode != 6 && n >= 1 && n <= 6) {
    char name[8];
    snprintf(name, sizeof(name), "C%02d", n);
    tScreenRes c(std::string(name), 0, 0);
    if (bTakeCScreen(r, c)) {
      vLogMessage("try to use [%s]!", name);
      r = c;
    }
  }
  // The number without the language offset; none when it falls outside the numbers.
  const int64_t unshifted = static_cast<int64_t>(n) - player->m_iLanguageBase;
  // Example: with m_iLanguageBase 1000, a missing 1003 is retried as 3. The range check keeps the
  // subtraction from wrapping in the int cast.
  if (!r.bFound && unshifted >= INT32_MIN && unshifted <= INT32_MAX) {
    const int reducedNumber = static_cast<int>(unshifted);
    vLogMessage("Cannot find [%d] , try to use [%d]..", n, reducedNumber);
    tScreenRes reduced(reducedNumber, language, 0);
    if (reduced.bFound) {
      vLogMessage("Cannot find [%d] , try to use [%d]", n, reducedNumber);
      r = reduced;
      // From here on, the reduced number is the one written as LastScreen, compared with the zero
      // screen and shown.
      n = reducedNumber;
    }
  }
  // The language-0 retry uses n, which is the reduced number only when that lookup succeeded.
  if (!r.bFound && conf->m_nGoDefaultByLangeFirst == 1 && language != 0) {
    tScreenRes fallback(n, 0, 0);
    if (fallback.bFound) r = fallback;
  }
  CReplaceKeys* keys = CReplaceKeys::oGetInstance();
  keys->m_bVoicePending = 0;
  if (flag == 1) OSpeech::oGetInstance()->vStop();
  vWriteLastScreen(std::to_string(n));
  // The zero screen is compared as a three-digit name, or "010" when none is configured. By
  // default, number 10 is therefore the zero screen.
  const bool zero = s03d(n) == (conf->m_strZeroScreen.empty() ? "010" : conf->m_strZeroScreen);
  // The zero screen is left when any other screen plays, and on every screen under protocol 1.
  if ((m_bZeroScreenShown && !zero) || conf->m_nProtocol == 1) bLeaveZeroScreen();
  if (zero) {
    m_bZeroScreenShown = 1;
    CAtmcApp::oGetInstance()->m_strTrack1.clear();
  }
  if (r.bFound) {
    // Only whether the screen has any text is asked here; the file is played by its own command.
    std::u16string text;
    bReadTextFile(r.strFilePath, text);
    // A screen whose file yields no text is handled like a missing one.
    if (text.empty()) r.bFound = 0;
  }
  if (!r.bFound) {
    m_strScreenNumber.clear();
    // A missing screen is played as a script of a form feed followed by the three-digit number,
    // for example "\f007".
    vForwardScript(this, u"\f" + sWide(s03d(n)));
    return;
  }
  // Only non-nested commands record the screen number. Nested ones keep the previous value.
  if (command.iParam != CMDMODE_NESTED) m_strScreenNumber = sWide(s03d(n));
  if (r.nKind == tScreenRes::kScript || r.nKind == tScreenRes::kReserved) {
    // Script and reserved screens are registered with the keys only when the flag is 1. They are
    // always forwarded to the frame as a nested screen-file command.
    if (flag == 1) keys->vSetScreen(n, sWide(r.strFilePath));
    vForwardScreenFile(this, r.strFilePath, flag);
  } else if (r.nKind == tScreenRes::kPage) {
    // Pages are always registered with the keys but start voice only when the flag is 1.
    keys->vSetScreen(n, sWide(r.strFilePath));
    if (flag == 1) keys->iBeginVoice(sWide(r.strFilePath));
    vShowHtml(sWide(r.strFilePath), command);
  } else {
    vForwardScript(this, u"\f" + sWide(s03d(n)));
    m_strScreenNumber.clear();
    vLogMessage("Unsupported resource type[%d] played as a script", r.nKind);
  }
}

void CScreenCoordinator::vPlayScreenName(const tScreenCommand& command) {
  CConfiguration* conf = Conf();
  CScreenPlayer* player = CScreenPlayer::oGetInstance();
  const int language = CAtmcApp::oGetInstance()->m_iLanguageBase;
  // The name is read at kTextAt12, up to 512 characters. substituted follows the name finally
  // used, which may be a C name or a reduced number.
  const std::u16string s = sTextAt(command, kTextAt12, 512);
  const int32_t flag = iIntAt(command, 8);
  std::u16string substituted = s;
  tScreenRes r(sWideToUtf8(s), language, 0);
  player->m_iIncludeCount = 0;
  // Only the exact names "001" to "006" map to C01 to C06, by dropping the first digit.
  if (conf->m_nProtocol == 0 && r.nKind != tScreenRes::kPage &&
      (s == u"001" || s == u"002" || s == u"003" || s == u"004" || s == u"005" || s == u"006")) {
    const std::u16string cName = u"C" + s.substr(1);
    tScreenRes c(sWideToUtf8(cName), 0, 0);
    if (bTakeCScreen(r, c)) {
      vLogMessage("try to use [%s]!", sWideToUtf8(cName).c_str());
      r = c;
      substituted = cName;
    }
  }
  if (!r.bFound) {
    vLogMessage("Cannot find [%s]..", sWideToUtf8(s).c_str());
    // Only names of one to nine digits are reduced, which keeps iDecimalValue in range. For
    // example, "1003" with language base 1000 becomes "003". substituted takes the reduced name
    // even when that lookup fails.
    if (bAllDigits(s) && !s.empty() && s.size() <= 9) {
      const std::u16string reducedName = sWide(s03d(iDecimalValue(s) - player->m_iLanguageBase));
      substituted = reducedName;
      tScreenRes reduced(sWideToUtf8(reducedName), language, 0);
      vLogMessage("try to use [%s]..", sWideToUtf8(reducedName).c_str());
      if (reduced.bFound) {
        vLogMessage("try to use [%s]!", sWideToUtf8(reducedName).c_str());
        r = reduced;
      }
    }
  }
  // The language-0 retry uses the name as requested, not the reduced one.
  if (!r.bFound && conf->m_nGoDefaultByLangeFirst == 1 && language != 0) {
    tScreenRes fallback(sWideToUtf8(s), 0, 0);
    if (fallback.bFound) r = fallback;
  }
  CReplaceKeys* keys = CReplaceKeys::oGetInstance();
  keys->m_bVoicePending = 0;
  if (flag == 1) OSpeech::oGetInstance()->vStop();
  // LastScreen records the requested name, not the substituted one.
  vWriteLastScreen(sWideToUtf8(s));
  const std::string zeroName = conf->m_strZeroScreen.empty() ? "010" : conf->m_strZeroScreen;
  if ((m_bZeroScreenShown && sWideToUtf8(s) != zeroName) || conf->m_nProtocol == 1) bLeaveZeroScreen();
  if (bAllDigits(s) && !s.empty() && s.size() <= 9 && s03d(iDecimalValue(s)) == zeroName) m_bZeroScreenShown = 1;
  // The screen number is cleared before every play by name, then set again only for non-nested
  // commands that found a screen.
  m_strScreenNumber.clear();
  if (!r.bFound) {
    // A missing screen is played as a form feed followed by the requested name.
    vForwardScript(this, u"\f" + s);
    conf->m_iTrimScreenLastText = 0;
    return;
  }
  if (command.iParam != CMDMODE_NESTED) m_strScreenNumber = substituted;
  if (r.nKind == tScreenRes::kScript || r.nKind == tScreenRes::kReserved) {
    if (flag == 1) keys->vSetScreenByName(substituted, sWide(r.strFilePath));
    vForwardScreenFile(this, r.strFilePath, flag);
  } else if (r.nKind == tScreenRes::kPage) {
    conf->m_iTrimScreenLastText = 0;
    keys->vSetScreenByName(substituted, sWide(r.strFilePath));
    if (flag == 1) keys->iBeginVoice(sWide(r.strFilePath));
    vShowHtml(sWide(r.strFilePath), command);
  } else {
    conf->m_iTrimScreenLastText = 0;
    vForwardScript(this, u"\f" + substituted);
    vLogMessage("Unsupported resource type[%d] played as a script", r.nKind);
  }
}

void CScreenCoordinator::vShowHtml(const std::u16string& path, const tScreenCommand& command) {
  CConfiguration* conf = Conf();
  const std::string narrow = sWideToUtf8(path);
  SYSTEMTIME t;
  GetLocalTime(&t);
  char line[64];
  // A timestamped line goes to the debugger output, and the bare path goes to the screen log.
  snprintf(line, sizeof(line), "%02d-%02d-%02d:%03d -> ", t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
  OutputDebugStringA((line + narrow + "\n").c_str());
  vWriteScreenLog((narrow + "\n").c_str());
  CCommonView* view = nullptr;
  // Without a free presenter nothing is shown, and view stays null.
  if (!bFirstPresenter(&view)) {
    vLogMessage("System too busy, not free presenter");
    return;
  }
  CReplaceKeys* keys = CReplaceKeys::oGetInstance();
  if (keys->m_bVoicePending == 1) {
    // The pending voice screen is spoken before the page is checked or loaded.
    OSpeech::oGetInstance()->iPlayScreenVoice(keys->m_iVoiceScreen, 0);
    // With voice guidance the audio-guidance default screen is played in place of the page.
    if (CScreenPlayer::oGetInstance()->bForwardAdaDefaultScreen()) return;
  }
  const bool web = narrow.rfind("http://", 0) == 0 || narrow.rfind("https://", 0) == 0;
  if (!web) {
    // Only page files of the program folder are shown.
    const std::string file = sWideToAnsi(path);
    const std::string module = conf->m_strModuleFolder + "\\";
    // The path must be longer than the folder plus its backslash, start with it ignoring case,
    // contain no "..", and exist.
    if (file.size() <= module.size() || platform::CompareNoCase(file.substr(0, module.size()), module) != 0 ||
        file.find("..") != std::string::npos || !bPathExists(file)) {
      vLogMessage("Page file %s refused: not a page of the program folder.", file.c_str());
      return;
    }
  }
  // The presenter is marked as loading before the page is filled.
  vSetFirstPresenterState(PRESENTER_LOADING);
  std::u16string baseName, includeList;
  // Only when the player knows the page are its includes filled into the view and the keys'
  // previous screen restored.
  if (CScreenPlayer::oGetInstance()->bLookupHtmlScreen(path, baseName, includeList)) {
    view->FillHtmlFile(path, includeList);
    // The WebView2 view turns the listed screens into voice items while it composes.
    if (view->m_pEdgeHost) vFillKeysFromScreens(includeList);
    keys->vRestorePreviousScreen();
  }
  vLogMessage("Navigate2(%s)", narrow.c_str());
  // A screen command without voice leaves the voice flag cleared.
  const bool screenCommand = command.iCommand == SCREENCMD_SETSCREENNUMBER || command.iCommand == SCREENCMD_SNAPSHOT ||
                             command.iCommand == SCREENCMD_SETSCREENNAME || command.iCommand == SCREENCMD_HTMLFILE;
  if (screenCommand && iIntAt(command, 8) != 1) keys->m_bVoicePending = 0;
  // In-memory display is used only for local files with m_nShowHtmlByMemery 1. Web addresses
  // always take the named-file and URL route.
  if (conf->m_nShowHtmlByMemery == 1 && !web) {
    view->ShowHtmlFileByMemory(path);
  } else {
    view->FillNamedHtmlFile(path);
    vShowHtmlUrl(path);
  }
  // Both flags are cleared only on the paths that reach the display, not on the early returns
  // above.
  CScreenPlayer::oGetInstance()->m_bPageOpen = 0;
  conf->m_bSignalOnScreenEnd = 0;
}

void CScreenCoordinator::vAudioGuidance(const tScreenCommand& command) {
  OSpeech* speech = OSpeech::oGetInstance();
  CReplaceKeys* keys = CReplaceKeys::oGetInstance();
  // Offset 8 selects the action and offset 12 holds a number. The text at offset 4, up to 4094
  // characters, is words to speak, a file, print audio data or a screen number.
  const int sub = iIntAt(command, 8), value = iIntAt(command, 12);
  const std::u16string text = sTextAt(command, 4, 4094);
  // Used only by case 6. An empty text means the current voice screen. A text that is not numeric
  // reads as 0.
  const int screen = text.empty() ? keys->m_iVoiceScreen : iDecimalValue(text);
  switch (sub) {
    case 0: speech->iVolumeDown(); break;
    case 1: speech->iVolumeUp(); break;
    case 2:
      speech->vStop();
      speech->iPlayText(text);
      break;
    case 3: speech->iResetSettings(); break;
    case 4: speech->iPlayScreenVoice(value, 0); break;
    case 5:
      speech->vStop();
      speech->iResetSettings();
      // Resets speech and plays voice screen 3000, then records 3000 as the current voice screen.
      speech->iPlayScreenVoice(3000, 0);
      keys->m_iVoiceScreen = 3000;
      break;
    case 6:
      speech->vStop();
      speech->iPlayScreenVoice(screen, value);
      break;
    case 7: speech->iSelectEngine(value); break;
    case 8: speech->vStop(); break;
    case 9: speech->vStorePrintAudioData(text); break;
    case 10: speech->iPlayTextFile(text); break;
    // Unknown sub-commands are ignored.
    default: break;
  }
}

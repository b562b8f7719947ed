// The voice guidance over the text-to-speech library.
#include "voice/OSpeech.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "app/CAtmcApp.h"
#include "app/VistelLog.h"
#include "config/CConfiguration.h"
#include "config/tScreenRes.h"
#include "host/CReplaceKeys.h"
#include "html/CHtmlBuilder.h"
#include "player/CScreenPlayer.h"
#include "player/PlayerIncludes.h"
#include "player/PlayerText.h"
#include "player/ScriptGrammar.h"

namespace {

// The one instance, created on first use by oGetInstance and deleted and recreated by
// oResetInstance.
OSpeech* g_pSpeech = nullptr;

// A fill region runs from the begin marker to the next end marker; filling keeps both markers and
// replaces only what lies between them.
const std::u16string kFillBegin = u"<!--fill begin-->";
const std::u16string kFillEnd = u"<!--fill end-->";

CConfiguration* Conf() { return CConfiguration::oGetInstance(); }
int iLanguage() { return CAtmcApp::oGetInstance()->m_iLanguageBase; }

// Only A to Z change, so the result has the same length as the input and an index found in the
// lowered copy is valid in the original.
std::u16string sLowerAscii(std::u16string text) {
  for (char16_t& c : text)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return text;
}

// Returns an empty text when every character is in the set, e.g. "  12 \r\n" gives "12" and " \t"
// gives "".
std::u16string sTrimBlanks(const std::u16string& text, const char16_t* set = u" \t\r\n") {
  const size_t a = text.find_first_not_of(set);
  if (a == std::u16string::npos) return u"";
  return text.substr(a, text.find_last_not_of(set) - a + 1);
}

// Every piece between the separators, empty ones included.
std::vector<std::u16string> vSplitAt(const std::u16string& text, char16_t separator) {
  // "a,,b" gives {"a", "", "b"}, a trailing separator adds a final empty piece, and an empty text
  // gives one empty piece.
  std::vector<std::u16string> out;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(separator, start);
    out.push_back(text.substr(start, at == std::u16string::npos ? std::u16string::npos : at - start));
    if (at == std::u16string::npos) break;
    start = at + 1;
  }
  return out;
}

// A configured list such as "0100, 0200" becomes {"0100", "0200"}.
std::vector<std::u16string> vSplitList(const std::string& text) {
  std::vector<std::u16string> out = vSplitAt(sWide(text), u',');
  for (std::u16string& piece : out) piece = sTrimBlanks(piece);
  return out;
}

// Each marker becomes a space rather than nothing, so words on either side of a region are not run
// together when spoken.
std::u16string sMarkers(std::u16string text) {
  text = sReplaceAllW(text, kFillBegin, u" ");
  return sReplaceAllW(text, kFillEnd, u" ");
}

// Zero-padded to four digits: 31 gives "0031" and 3100 stays "3100".
std::string s04d(int n) {
  char text[24];
  snprintf(text, sizeof(text), "%04d", n);
  return text;
}

// Spoken texts carry transaction values: only their length is logged at the default level.
std::string sForLog(const std::u16string& text) {
  if (Conf()->m_nDebugMode == 1) return sWideToUtf8(text);
  return "<" + std::to_string(text.size()) + " characters>";
}

// ok reports only whether the file exists; a missing file gives an empty text.
std::u16string sReadText(const std::string& path, bool* ok = nullptr) {
  std::u16string text;
  const bool exists = bPathExists(path);
  if (exists) bReadTextFile(path, text);
  if (ok) *ok = exists;
  return text;
}

}  // namespace

OSpeech* OSpeech::oGetInstance() {
  if (!g_pSpeech) {
    g_pSpeech = new OSpeech();
    // The settings are loaded once, right after construction, and not on later calls.
    g_pSpeech->iResetSettings();
  }
  return g_pSpeech;
}

OSpeech* OSpeech::oResetInstance() {
  // Any pointer obtained earlier refers to the deleted object after this call.
  delete g_pSpeech;
  g_pSpeech = nullptr;
  return oGetInstance();
}

OSpeech::OSpeech() {
  CConfiguration* conf = Conf();
  // The engine's current rate and volume are read first, so a configured value that is refused
  // leaves the member at the engine's value.
  m_oVocarn.iProcSpeech(VOCARN_GET_RATE, &m_iRate);
  m_oVocarn.iProcSpeech(VOCARN_GET_VOLUME, &m_iVolume);
  int volume = conf->m_nVolume;
  // The unsigned cast also turns a negative volume into a value above 100, so only 0 to 100 is
  // sent, and the member changes only when the engine returns 0.
  if (volume != m_iVolume && static_cast<unsigned>(volume) <= 100 && m_oVocarn.iProcSpeech(VOCARN_SET_VOLUME, &volume) == 0)
    m_iVolume = volume;
  int rate = conf->m_nRate;
  if (rate != m_iRate && m_oVocarn.iProcSpeech(VOCARN_SET_RATE, &rate) == 0) m_iRate = rate;
}

int OSpeech::iResetSettings() {
  CConfiguration* conf = Conf();
  m_iEngine = 1;
  m_iRate = conf->m_nRate;
  m_iVolume = conf->m_nVolume;
  // The source lists are parsed only while empty, so later calls keep the lists from the first
  // call.
  if (m_vSourceIDs.empty() && !conf->m_strSourceID.empty()) m_vSourceIDs = vSplitList(conf->m_strSourceID);
  if (m_vBalanceSourceIDs.empty() && !conf->m_strBalanceSourceID.empty())
    m_vBalanceSourceIDs = vSplitList(conf->m_strBalanceSourceID);
  // Exactly one configured engine selects single-engine mode.
  m_bOneEngine = conf->m_vecEngines.size() == 1 ? 1 : 0;
  return 0;
}

void OSpeech::vStop() { m_oVocarn.iProcSpeech(VOCARN_STOP, nullptr); }

int OSpeech::iVolumeUp() {
  // The step comes from the configuration: volume 95 with offset 10 gives 105, so 16 is returned
  // and the volume stays 95; an offset of 0 returns 0 without calling the engine.
  const int v = m_iVolume + Conf()->m_nVolumeOffset;
  if (v == m_iVolume) return 0;
  if (v < 0 || v > 100) return 16;
  int value = v;
  // The member follows the engine only when the engine accepts the new value.
  if (m_oVocarn.iProcSpeech(VOCARN_SET_VOLUME, &value) != 0) return 16;
  m_iVolume = v;
  return 0;
}

int OSpeech::iVolumeDown() {
  const int v = m_iVolume - Conf()->m_nVolumeOffset;
  if (v == m_iVolume) return 0;
  if (v < 0 || v > 100) return 16;
  int value = v;
  if (m_oVocarn.iProcSpeech(VOCARN_SET_VOLUME, &value) != 0) return 16;
  m_iVolume = v;
  return 0;
}

int OSpeech::iSelectEngine(int n) {
  // Engine 0 means all engines: the engine sections are not filtered and engine 1 is the default.
  if (n == 0) {
    m_bOneEngine = 0;
    m_iEngine = 1;
    return 0;
  }
  // A number above the count of configured engines is refused with 16 and changes nothing.
  if (n > static_cast<int>(Conf()->m_vecEngines.size())) return 16;
  m_bOneEngine = 1;
  m_iEngine = n;
  return 0;
}

void OSpeech::vKeepEngineSections(std::u16string& text, int engine, int oneEngine) {
  if (oneEngine != 1) return;
  // Markers are found case-insensitively in the lowered copy, and the kept text is cut from the
  // original at the same positions.
  std::u16string lower = sLowerAscii(text), original = text;
  const std::u16string marker = sWide("[engine" + std::to_string(engine) + "]");
  std::u16string kept;
  bool any = false;
  while (true) {
    const size_t at = lower.find(marker);
    if (at == std::u16string::npos) break;
    lower.erase(0, at);
    original.erase(0, at);
    // The search starts past this marker's length, so the marker itself is not found again; the
    // section ends at the next "[engine" marker of any number.
    const size_t next = lower.find(u"[engine", marker.size());
    any = true;
    if (next == std::u16string::npos) {
      kept += original;
      break;
    }
    kept += original.substr(0, next);
    lower.erase(0, next);
    original.erase(0, next);
  }
  // E.g. "[Engine1]hi[engine2]yo" with engine 2 gives "[engine2]yo"; without a marker for the
  // engine the text is left whole.
  if (any) text = kept;
}

std::u16string OSpeech::sMarkup(const std::u16string& text) const {
  CConfiguration* conf = Conf();
  std::u16string s = text;
  vKeepEngineSections(s, m_iEngine, m_bOneEngine);
  // A text with no engine marker left is spoken by the current engine, e.g. "Hello" becomes
  // "[Engine1]Hello".
  if (s.find(u"[Engine") == std::u16string::npos && s.find(u"[ENGINE") == std::u16string::npos &&
      s.find(u"[engine") == std::u16string::npos)
    s = sWide("[Engine" + std::to_string(m_iEngine) + "]") + s;
  // Marker i+1 becomes a voice tag naming the i-th configured engine, in three spellings:
  // "[Engine1]", "[engine1]" and "[ENGINE1]"; other mixes of case are left as they are.
  for (size_t i = 0; i < conf->m_vecEngines.size(); ++i) {
    const std::u16string tag = u"<voice required='name=" + sWide(conf->m_vecEngines[i]) + u"'>";
    const std::u16string m = sWide("[Engine" + std::to_string(i + 1) + "]");
    s = sReplaceAllW(s, m, tag);
    s = sReplaceAllW(s, sLowerAscii(m), tag);
    s = sReplaceAllW(s, sUpperAscii(m), tag);
  }
  const std::u16string pause = sFormat("<silence msec='%d'/>", conf->m_nRepeatWaitTime);
  std::u16string u = s;
  // A repetition count of 3 gives s, pause, s, pause, s; a count of 0 or 1 gives s once.
  for (int i = 1; i < conf->m_nRepetition; ++i) u += pause + s;
  return u;
}

int OSpeech::iPlayText(const std::u16string& text) {
  const std::u16string u = sMarkup(text);
  // Any speech in progress is stopped, so a new guidance text interrupts the old one.
  vStop();
  vLogMessage("ADA Play:%s", sForLog(u).c_str());
  return m_oVocarn.iPlay(u.c_str());
}

int OSpeech::iPlayTextFile(const std::u16string& path) {
  // Speech is stopped even when the file is missing and 0 is returned.
  vStop();
  bool ok = false;
  const std::u16string text = sReadText(sWideToUtf8(path), &ok);
  if (!ok) return 0;
  return iPlayText(text);
}

// ---- fill regions ----

void OSpeech::vFillRegions(std::u16string& text, const std::vector<std::u16string>& values) {
  std::u16string rest = text, out;
  // Values are used in order, one per region; filling stops when the values run out or no complete
  // region remains, and the regions left over keep their text.
  for (const std::u16string& v : values) {
    const size_t b = rest.find(kFillBegin);
    if (b == std::u16string::npos) break;
    // The end marker is searched from the start of the rest, so an end marker before the next
    // begin marker stops filling.
    const size_t e = rest.find(kFillEnd);
    if (e == std::u16string::npos || e < b) break;
    // Each value passes through the keyword replacements first, e.g. "A<!--fill begin-->x<!--fill
    // end-->B" with {"5"} gives "A<!--fill begin-->5<!--fill end-->B" when no keyword matches.
    out += rest.substr(0, b + kFillBegin.size()) + OSpeech::oGetInstance()->sReplaceKeywords(v) + kFillEnd;
    rest.erase(0, e + kFillEnd.size());
  }
  text = out + rest;
}

// Empties every complete region in order, keeping its markers, and stops at the first region
// without a following end marker.
void OSpeech::vClearRegions(std::u16string& text) {
  std::u16string rest = text, out;
  while (true) {
    const size_t b = rest.find(kFillBegin);
    if (b == std::u16string::npos) break;
    const size_t e = rest.find(kFillEnd);
    if (e == std::u16string::npos || e < b) break;
    out += rest.substr(0, b + kFillBegin.size()) + kFillEnd;
    rest.erase(0, e + kFillEnd.size());
  }
  text = out + rest;
}

std::u16string OSpeech::sReplaceKeywords(const std::u16string& value) const {
  // The section is read again on every call; the zeroed buffer makes an empty or missing section
  // end the loop at once.
  char pairs[8192] = {};
  GetPrivateProfileSectionA("ReplaceKeywords", pairs, sizeof(pairs), Conf()->m_strVoiceIni.c_str());
  std::u16string out = value;
  // The section comes back as key=value entries each ended by a null character, with an empty
  // entry at the end.
  for (const char* line = pairs; *line; line += strlen(line) + 1) {
    const std::string entry = line;
    const size_t eq = entry.find('=');
    // Entries without '=' or with an empty key are skipped; pairs apply in section order, so a
    // later pair also sees the text of earlier replacements.
    if (eq == std::string::npos || eq == 0) continue;
    out = sReplaceAllW(out, sWide(entry.substr(0, eq)), sWide(entry.substr(eq + 1)));
  }
  return out;
}

// ---- files ----

std::string OSpeech::sVoiceFolder() const {
  char lang[16];
  // E.g. language 1 gives "<module folder>\voice\001\".
  snprintf(lang, sizeof(lang), "%03d", iLanguage());
  return Conf()->m_strModuleFolder + "\\voice\\" + lang + "\\";
}

bool OSpeech::bFindVoiceFile(std::string& path, int screen) const {
  // A .xml voice file is preferred to a .txt one; path is cleared when neither exists.
  for (const char* ext : {".xml", ".txt"}) {
    path = sVoiceFolder() + s04d(screen) + ext;
    if (bPathExists(path)) return true;
  }
  path.clear();
  return false;
}

bool OSpeech::bFindKeyVoiceFile(std::string& path, int key, int screen) const {
  // Only the low byte of key counts; a zero byte means no key suffix.
  const signed char c = static_cast<signed char>(key & 0xFF);
  std::string suffix;
  if (c != 0) {
    // A negative byte goes to U+FF00 plus the byte, e.g. 0x81 gives U+FF81, and ASCII stays as it
    // is, e.g. 'A' gives suffix "-A".
    const char16_t wide = static_cast<char16_t>(c < 0 ? 0xFF00 + static_cast<unsigned char>(c) : c);
    suffix = "-" + sWideToUtf8(std::u16string(1, wide));
  }
  char three[24];
  snprintf(three, sizeof(three), "%03d", screen);
  // E.g. screen 25 with key 'A' tries 0025-A then 025-A, each with .xml, .txt and .wav; for
  // screens from 1000 up both names are the same.
  for (const std::string& name : {s04d(screen), std::string(three)})
    for (const char* ext : {".xml", ".txt", ".wav"}) {
      path = sVoiceFolder() + name + suffix + ext;
      if (bPathExists(path)) return true;
    }
  path.clear();
  return false;
}

bool OSpeech::bScreenScript(int screen, std::u16string& text) const {
  // 3100 and 3111 are not screens but the scratch text and the saved scratch text, and they are
  // always found, even when empty.
  if (screen == 3100 || screen == 3111) {
    text = screen == 3100 ? m_strScratch : m_strScratchSaved;
    return true;
  }
  const tScreenRes res = oLookUpScreen(screen);
  if (!res.bFound || res.nKind != tScreenRes::kScript) return false;
  text.clear();
  return bReadTextFile(res.strFilePath, text);
}

bool OSpeech::bInList(const std::vector<std::u16string>& list, int screen) const {
  // Entries are compared by decimal value, so "0100" and "100" both match screen 100.
  for (const std::u16string& entry : list)
    if (iDecimalValue(entry) == screen) return true;
  return false;
}

bool OSpeech::bGetParamSource(int screen, int& source) const {
  // The key is the four-digit screen number in the voice XML configuration; an empty value means
  // the screen has no parameter source.
  const std::string value =
      sReadProfileText("audioID_ParamSourceID", s04d(screen).c_str(), "", Conf()->m_strVoiceXmlIni);
  if (value.empty()) return false;
  source = iAtoi(value);
  return true;
}

void OSpeech::vTakeParamSource(int screen, int& saved) {
  saved = 0;
  int source = 0;
  if (!bGetParamSource(screen, source)) return;
  std::u16string text;
  if (!bScreenScript(source, text)) return;
  // A non-empty scratch text is moved aside and 3111 reported, so the caller can put the saved
  // text into the fill list before the new one.
  if (!m_strScratch.empty()) {
    m_strScratchSaved = m_strScratch;
    saved = 3111;
  }
  m_strScratch = text;
}

bool OSpeech::bResolveSourceScreen(int& screen, int& saved) {
  saved = 0;
  // A screen outside the source list keeps its number; only its parameter source may replace the
  // scratch text.
  if (!bInList(m_vSourceIDs, screen)) {
    vTakeParamSource(screen, saved);
    return false;
  }
  std::u16string text;
  if (!bScreenScript(screen, text)) return false;
  // The script holds SO followed by three digits naming the screen to voice, and the rest of the
  // script becomes the scratch text, e.g. "\x0E205Amount" gives screen 205 and scratch "Amount".
  const size_t so = text.find(u'\x0E');
  if (so == std::u16string::npos || so + 3 >= text.size() + 0 || text.size() - so - 1 < 3) return false;
  screen = iDecimalValue(text.substr(so + 1, 3));
  const std::u16string rest = text.substr(so + 4);
  // An empty rest leaves the scratch text as it was.
  if (!rest.empty()) {
    if (!m_strScratch.empty()) {
      m_strScratchSaved = m_strScratch;
      saved = 3111;
    }
    m_strScratch = rest;
  }
  return true;
}

std::u16string OSpeech::sNamedVoice(const std::u16string& name, const std::u16string* value) const {
  std::string padded = sWideToUtf8(name);
  // Names failing the resource check give an empty text; others are padded to four characters,
  // e.g. "12" becomes "0012".
  if (!bIsSafeResourceName(padded)) return u"";
  while (padded.size() < 4) padded.insert(0, "0");
  for (const char* ext : {".xml", ".txt"}) {
    const std::string path = sVoiceFolder() + padded + ext;
    if (bPathExists(path)) {
      std::u16string text = sReadText(path);
      // With a value only the first region is filled; all markers are then removed outright, not
      // turned into spaces.
      if (value) vFillRegions(text, {*value});
      text = sReplaceAllW(text, kFillBegin, u"");
      return sReplaceAllW(text, kFillEnd, u"");
    }
  }
  return u"";
}

void OSpeech::vParseVoiceData(const std::u16string& item, std::vector<std::u16string>& values,
                              std::vector<std::u16string>& extras) const {
  std::u16string body = item;
  const size_t st = body.find(u"\x1B\\");
  // The body ends at the string terminator ESC backslash when there is one.
  if (st != std::u16string::npos) body.erase(st);
  const std::vector<std::u16string> parts = vSplitAt(body, u';');
  std::u16string extra;
  // The first two parts are skipped; e.g. "a;b;Pay \x0E0012" gives the value "Pay " followed by
  // the voice text of 0012.
  for (size_t i = 2; i < parts.size(); ++i) {
    std::u16string part = parts[i];
    const size_t so = part.find(u'\x0E');
    if (so != std::u16string::npos) {
      const std::u16string name = part.substr(so + 1);
      const size_t quote = name.find(u'"');
      if (quote == std::u16string::npos) {
        part = part.substr(0, so) + sNamedVoice(name);
      } else {
        // name"value": the named voice text filled with the value, which
        // also goes to the numbered variants.
        std::u16string value = name.substr(quote + 1);
        value = value.substr(0, value.find(u'"'));
        part = part.substr(0, so) + sNamedVoice(name.substr(0, quote), &value);
        extra = value;
      }
    }
    values.push_back(part);
    if (!extra.empty()) extras.push_back(extra);
  }
}

void OSpeech::vScreenValues(int m, std::vector<std::u16string>& values, std::vector<std::u16string>& extras) const {
  std::u16string script;
  // A screen that is not found is tried again with the player's language base subtracted.
  if (!bScreenScript(m, script)) {
    vLogMessage("GetScreenAllText Cannot find [%d]..", m);
    const int m2 = m - CScreenPlayer::oGetInstance()->m_iLanguageBase;
    vLogMessage("GetScreenAllText try to use [%d]..", m2);
    if (!bScreenScript(m2, script)) return;
    vLogMessage("try to use [%d]!", m2);
  }
  CParseBlock parser;
  std::vector<tParsedItem> items;
  // Protocol 0 parses in mode 1, any other protocol in mode 2.
  parser.Parse(items, Conf()->m_nProtocol == 0 ? 1 : 2, script);
  std::vector<std::u16string> texts;
  for (const tParsedItem& item : items) {
    // Plain text items count only for the scratch screens, and only when the screen has no voice
    // data values.
    if (item.m_oDef.iId == 1 && (m == 3100 || m == 3111)) texts.push_back(item.m_strText);
    if (item.m_oDef.iId == 10) vParseVoiceData(item.m_strText, values, extras);
  }
  if (values.empty()) values = texts;
}

std::u16string OSpeech::sFilledVoice(int screen, const std::u16string& list) {
  std::string path;
  if (!bFindVoiceFile(path, screen)) return u"";
  std::u16string text = sReadText(path);
  // Old contents of the file's regions are dropped before filling; a file without regions is
  // returned without looking at the list.
  vClearRegions(text);
  if (text.find(kFillBegin) == std::u16string::npos) return text;
  std::vector<std::u16string> values, extras;
  int last = 0;
  // List pieces are screen numbers; blank ones are skipped, and values add up in list order, e.g.
  // "3111,3100, 0205" takes the saved scratch, the scratch, then screen 205.
  for (const std::u16string& piece : vSplitAt(list, u','))
    if (!sTrimBlanks(piece).empty()) {
      last = iDecimalValue(piece);
      vScreenValues(last, values, extras);
    }
  vFillRegions(text, values);
  // Only the last screen in the list gets its numbered variants recorded.
  vFillNumberedVariants(last, extras);
  return text;
}

static std::string sNumberedVariant(const std::string& voicePath, size_t k) {
  // The four-character extension is replaced, e.g. "...\0205.txt" with k 3 gives "...\0205-3.txt".
  return voicePath.substr(0, voicePath.size() - 4) + "-" + std::to_string(k) + ".txt";
}

void OSpeech::vFillNumberedVariants(int screen, const std::vector<std::u16string>& extras) {
  std::string path;
  // Only a .txt voice file has variants; a screen whose voice file is .xml keeps any values
  // recorded before.
  if (!bFindVoiceFile(path, screen) || path.size() < 4 || path.compare(path.size() - 4, 4, ".txt") != 0) return;
  // Variants 1 to 8 are emptied, those with an extra value take it.
  std::vector<std::u16string> values(std::max<size_t>(8, extras.size()));
  std::copy(extras.begin(), extras.end(), values.begin());
  m_mapVariantValues[screen] = std::move(values);
}

void OSpeech::vFillVariantText(int screen, const std::string& path, std::u16string& text) const {
  const auto it = m_mapVariantValues.find(screen);
  std::string voicePath;
  if (it == m_mapVariantValues.end() || !bFindVoiceFile(voicePath, screen)) return;
  // path matches a variant only by the exact .txt name built from the screen's voice file; any
  // other key voice file is left unfilled.
  for (size_t k = 1; k <= it->second.size(); ++k)
    if (path == sNumberedVariant(voicePath, k)) {
      // Only the first region of a variant takes its value.
      vFillRegions(text, {it->second[k - 1]});
      return;
    }
}

void OSpeech::vCollectVoiceOver(int s, std::u16string& text, int top, std::vector<int>& visited, int source) {
  // A screen already visited is skipped, which ends include cycles.
  for (int v : visited)
    if (v == s) return;
  visited.push_back(s);
  std::u16string voice;
  // Included screens have their regions filled from their parameter source, or from themselves
  // when searching sub-screens is configured; the top screen's voice is read unfilled.
  if (s != top) {
    // The screen that serves as the top screen's parameter source contributes neither voice nor
    // includes.
    if (s == source) return;
    int param = 0;
    std::u16string list;
    if (bGetParamSource(s, param)) list = sFormat("%03d", param);
    else if (Conf()->m_nSearchADAFromSubScreen == 1) list = sFormat("%d", s);
    voice = sFilledVoice(s, list);
  } else {
    std::string path;
    if (bFindVoiceFile(path, s)) voice = sReadText(path);
  }
  text += voice;
  std::u16string script;
  if (!bScreenScript(s, script)) return;
  CParseBlock parser;
  std::vector<tParsedItem> items;
  parser.Parse(items, Conf()->m_nProtocol == 0 ? 1 : 2, script);
  for (const tParsedItem& item : items) {
    // Include items carry three digits from the second character on; the included screen is that
    // number plus the player's language base.
    if (item.m_oDef.iId != 3 || item.m_strText.size() < 4) continue;
    const std::u16string digits = item.m_strText.substr(1, 3);
    if (iIncludeNameKind(digits) != 1) continue;
    const int t = iDecimalValue(digits) + CScreenPlayer::oGetInstance()->m_iLanguageBase;
    // Reaching the top screen again ends the walk over this script's includes.
    if (t == top) break;
    vCollectVoiceOver(t, text, top, visited, source);
  }
}

// ---- the voice of a screen ----

int OSpeech::iPlayScreenVoice(int screen, int key) {
  CConfiguration* conf = Conf();
  CReplaceKeys* keys = CReplaceKeys::oGetInstance();
  vLogMessage("ADA PlayScreenNum:%d(%s)", screen, sWideToUtf8(keys->m_strScreen).c_str());
  // Screen 0 means the screen number held by the key replacement object.
  if (screen == 0) screen = iDecimalValue(keys->m_strScreen);
  // Balance road: the balance screen's regions take the text handed over by the source screen.
  if (bInList(m_vBalanceSourceIDs, screen)) {
    std::u16string script;
    bool voiceData = false;
    if (screen >= 0 && bScreenScript(screen, script)) {
      CParseBlock parser;
      std::vector<tParsedItem> items;
      parser.Parse(items, conf->m_nProtocol == 0 ? 1 : 2, script);
      for (const tParsedItem& item : items)
        if (item.m_oDef.iId == 10) voiceData = true;
    }
    if (!voiceData) {
      std::string path;
      if (!bFindVoiceFile(path, screen)) return 0;
      std::u16string text = sReadText(path);
      vClearRegions(text);
      // The single scratch text fills the first region, other regions stay empty, and the markers
      // become spaces.
      vFillRegions(text, {m_strScratch});
      return iPlayText(sMarkers(text));
    }
  }
  const int requested = screen;
  int saved = 0;
  bResolveSourceScreen(screen, saved);
  int n = screen + CScreenPlayer::oGetInstance()->m_iLanguageBase;
  // The language-shifted number is used only when its script file exists under script\000.
  if (!bPathExists(conf->m_strModuleFolder + "\\script\\000\\" + std::to_string(n) + ".txt")) n = screen;
  // E.g. n 205 gives "3100, 0205"; a saved scratch gives "3111,3100, 0205", and an overlay "0300"
  // appends ",0300".
  std::u16string list = sWide(s04d(3100) + ", " + s04d(n));
  if (saved > 0) list = sWide(s04d(saved) + ",") + list;
  const std::string overlay = sReadProfileText("VoiceOverlay", s04d(n).c_str(), "", conf->m_strVoiceIni);
  if (!overlay.empty()) list += sWide("," + overlay);
  // A shifted screen's voice file also serves under the number asked for.
  std::string shifted;
  if (n != requested && requested >= 0 && bFindVoiceFile(shifted, n)) {
    const std::string target = sVoiceFolder() + s04d(requested) + ".txt";
    // The copy replaces an existing file of the requested number; failure is only logged.
    if (!CopyFileA(shifted.c_str(), target.c_str(), FALSE)) vLogMessage("Voice file of %d not copied.", n);
  }
  std::u16string text;
  // Voice-over processing collects the screen's voice with all included screens, and is used only
  // without a key.
  if (conf->m_nProcessVOinVG == 1 && key == 0) {
    int source = 0;
    bGetParamSource(n, source);
    std::vector<int> visited;
    vCollectVoiceOver(n, text, n, visited, source);
  } else {
    std::string path, voicePath;
    if (!bFindKeyVoiceFile(path, key, n)) return 0;
    // The key voice file is filled from the list only when it is the screen's own voice file;
    // other key files take the values recorded for the numbered variants.
    if (bFindVoiceFile(voicePath, n) && voicePath == path) {
      text = sFilledVoice(n, list);
    } else {
      if (!bPathExists(path)) return 0;
      bReadAnsiTextFile(path, text);
      vFillVariantText(n, path, text);
    }
  }
  text = sMarkers(text);
  // The handed-over texts are used once and cleared after each screen's voice.
  m_strScratch.clear();
  m_strScratchSaved.clear();
  std::u16string print;
  // A pending print audio text is spoken before the screen's voice and is consumed.
  if (bTakePrintAudioData(print)) text = print + text;
  // Old and new keys are paired by index, up to the shorter array.
  const size_t pairs = std::min(keys->m_aOldKeys.size(), keys->m_aNewKeys.size());
  for (size_t i = 0; i < pairs; ++i)
    text = sReplaceAllW(text, sAnsiToWide(keys->m_aOldKeys[i]), sAnsiToWide(keys->m_aNewKeys[i]));
  return iPlayText(text);
}

// ---- print audio text ----

void OSpeech::vStorePrintAudioData(const std::u16string& list) {
  std::vector<std::u16string> items = vSplitAt(list, u',');
  // Removes the first quoted item after position from and gives its text without quotes, so a
  // value used to fill a region is not spoken again as an item.
  auto takeQuoted = [&items](size_t from, std::u16string& value) {
    value.clear();
    for (size_t k = from; k < items.size(); ++k) {
      if (items[k].find(u'"') == std::u16string::npos) continue;
      value = sTrimBlanks(items[k], u"\"");
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(k));
      return true;
    }
    return false;
  };
  std::u16string S, M;
  bool more = true;
  for (size_t i = 0; i < items.size(); ++i) {
    std::u16string T;
    bool plain = false;
    // A quoted item is literal text; an unquoted one names a voice file, and a name that fails the
    // check or has no file gives an empty text.
    if (items[i].find(u'"') != std::u16string::npos) {
      T = sTrimBlanks(sTrimBlanks(items[i], u" "), u"\"");
      plain = true;
    } else {
      const std::string name = sWideToUtf8(items[i]);
      if (bIsSafeResourceName(name) && bPathExists(sVoiceFolder() + name + ".txt")) {
        T = sReadText(sVoiceFolder() + name + ".txt");
        const size_t b = T.find(kFillBegin);
        plain = !(b != std::u16string::npos && T.find(kFillEnd, b) != std::u16string::npos);
      }
    }
    // Trailing line breaks and spaces are stripped three rounds, so a mixed tail such as " \r\n
    // \r\n" is removed.
    for (int k = 0; k < 3; ++k) {
      while (!T.empty() && (T.back() == u'\r' || T.back() == u'\n')) T.pop_back();
      while (!T.empty() && T.back() == u' ') T.pop_back();
    }
    if (i == 0) {
      const size_t p = sLowerAscii(T).find(u"[engine");
      if (p != std::u16string::npos) {
        // The first item's engine marker is kept as nine characters, e.g. "[engine2]"; without
        // one, engine 1 is prefixed.
        M = T.substr(p, 9);
      } else {
        T = u"[engine1]\r\n" + T;
        M = u"[engine1]";
      }
    } else if (!M.empty()) {
      // Later items lose that marker in its exact spelling and any line breaks it leaves at their
      // start.
      T = sReplaceAllW(T, M, u"");
      const size_t lead = T.find_first_not_of(u"\r\n");
      T = lead == std::u16string::npos ? u"" : T.substr(lead);
    }
    if (!plain && more) {
      std::u16string R;
      while (true) {
        const size_t b = T.find(kFillBegin);
        if (b == std::u16string::npos) break;
        const size_t e = T.find(kFillEnd, b);
        if (e == std::u16string::npos) break;
        std::u16string v;
        // Once no quoted value remains, this region is emptied and later items are no longer
        // filled.
        if (!takeQuoted(i + 1, v)) more = false;
        R += T.substr(0, b + kFillBegin.size()) + v + kFillEnd;
        T.erase(0, e + kFillEnd.size());
      }
      T = R + T;
    }
    S += u" " + T;
  }
  const size_t lead = S.find_first_not_of(u' ');
  S = lead == std::u16string::npos ? u"" : S.substr(lead);
  // An empty result keeps any earlier pending text.
  if (!S.empty()) m_strPrintAudio = S;
}

bool OSpeech::bTakePrintAudioData(std::u16string& text) {
  // The text is handed out once, then cleared.
  if (m_strPrintAudio.empty()) return false;
  text = m_strPrintAudio;
  m_strPrintAudio.clear();
  return true;
}

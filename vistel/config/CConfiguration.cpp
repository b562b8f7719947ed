// The display configuration object and the reading of its keys.
#include "config/CConfiguration.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/VistelLog.h"
#include "config/tScreenFont.h"
#include "config/tScreenRes.h"

// Touch-key rectangles indexed by letter minus 'A'. vLoadTouchKeys fills A to D and F to I, so
// index 4 is never read from the file.
tRect g_aTouchKeyRects[9];

namespace {

// Created on the first oGetInstance call; replaced, but never freed, by oResetInstance.
CConfiguration* g_pConfiguration = nullptr;

const char kApp[] = "Application";
const char kScreenMode[] = "screen_mode";
const char kDouble[] = "DoubleScreen_mode";
const char kMaint[] = "Maintenance";
const char kPercent[] = "ScreenPercent";
const char kTouch[] = "TouchKeyPosition";
const char kSpeech[] = "Speech";

// Returns the text before the last backslash: "C:\a\b.exe" gives "C:\a"; a path without a
// backslash gives an empty string.
std::string sFolderOf(const std::string& path) {
  const size_t cut = path.rfind('\\');
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// A short screen name: read as a number and written with three digits.
std::string sNormaliseName(const std::string& text, bool emptyWhenNotPositive) {
  // Text of three or more characters is kept as is. Shorter text goes through iAtoi: "7" gives
  // "007", and "ab" gives "000", or empty when emptyWhenNotPositive is set.
  if (text.size() >= 3) return text;
  const int value = iAtoi(text);
  if (emptyWhenNotPositive && value <= 0) return {};
  return platform::FormatWindows("%03d", value);
}

bool bFraction(const std::string& text, double& out) {
  char* end = nullptr;
  out = strtod(text.c_str(), &end);
  // Accepts only a value in [0, 1) with at least one character parsed: "0.375" passes, "1" and
  // "abc" fail, and trailing text after the number is ignored.
  return end != text.c_str() && out >= 0.0 && out < 1.0;
}

}  // namespace

// ---- single object --------------------------------------------------------------

CConfiguration* CConfiguration::oGetInstance() {
  if (!g_pConfiguration) {
    char file[260] = {};
    // The buffer is zeroed and one byte less than its size is passed, so the last byte stays zero
    // even when the path is cut.
    GetModuleFileNameA(nullptr, file, 259);
    g_pConfiguration = new CConfiguration(file);
    g_pConfiguration->vLoad();
  }
  return g_pConfiguration;
}

// Earlier objects are kept in a vector that is never freed. The font and resolution defaults are
// rebuilt only after the new object is installed and loaded.
CConfiguration* CConfiguration::oResetInstance(const std::string& programFile) {
  // The object is never freed while the program runs; an earlier one stays
  // valid for whoever still holds it.
  static auto* s_earlier = new std::vector<CConfiguration*>();
  if (g_pConfiguration) s_earlier->push_back(g_pConfiguration);
  g_pConfiguration = new CConfiguration(programFile);
  g_pConfiguration->vLoad();
  tScreenFont::vRebuildDefault();
  tScreenRes::vRebuildDefault();
  return g_pConfiguration;
}

CConfiguration::CConfiguration(const std::string& programFile) : m_cursor(this) {
  m_strModuleFolder = sFolderOf(programFile);
  // The VARNEL folder is a sibling of the module folder: module folder "C:\app\bin" gives
  // "C:\app\VARNEL\".
  m_strVarnelFolder = sFolderOf(m_strModuleFolder) + "\\VARNEL\\";
  m_strScreenIni = m_strModuleFolder + "\\screen.ini";
  m_strResourcesIni = m_strModuleFolder + "\\resources.ini";
  m_strRearSettlementIni = m_strModuleFolder + "\\reserved\\RearSettlement.ini";
  m_strVoiceIni = m_strModuleFolder + "\\voice\\voice.ini";
  m_strVoiceXmlIni = m_strModuleFolder + "\\voice\\voice_xml.ini";
  m_strChequeInfoFile = bPathExists("C:\\WOSA\\ScreenChequeInfo.txt")
                            ? "C:\\WOSA\\ScreenChequeInfo.txt"
                            : sFolderOf(m_strModuleFolder) + "\\VARNEL\\ScreenChequeInfo.txt";
  memset(&m_tChequeInfo, 0, sizeof(m_tChequeInfo));
  // A manual-reset event, created unsignalled, under a fixed name, so other processes opening that
  // name share it.
  m_hHtmlLoadlCompleted = CreateEventA(nullptr, TRUE, FALSE, "KIB_APP_HTML_LOAD_COMPLETED");
}

// ---- readers ------------------------------------------------------------------

std::string CConfiguration::sReadText(const char* section, const char* key, const char* defaultValue) const {
  return sReadProfileText(section, key, defaultValue, m_strScreenIni);
}

int CConfiguration::iReadInt(const char* section, const char* key, int defaultValue) const {
  return static_cast<int>(GetPrivateProfileIntA(section, key, defaultValue, m_strScreenIni.c_str()));
}

// The current colour, as six hex digits, is the default, so a missing key or text that is not hex
// keeps it. For example, 0x00FF00 is passed as "00FF00", and "FF0000" in the file gives 0xFF0000.
void CConfiguration::vReadColour(const char* section, const char* key, int& colour) const {
  const std::string current = platform::FormatWindows("%06X", colour);
  const std::string text = sReadText(section, key, current.c_str());
  unsigned value = 0;
  if (sscanf(text.c_str(), "%x", &value) == 1) colour = static_cast<int>(value);
}

std::string sReadProfileText(const char* section, const char* key, const char* defaultValue, const std::string& file) {
  char value[1020] = {};
  // Values longer than the buffer are cut by the API.
  GetPrivateProfileStringA(section, key, defaultValue, value, sizeof(value), file.c_str());
  return value;
}

// ---- load ---------------------------------------------------------------------

void CConfiguration::vLoad() {
  vLoadScreenChequeInfo(&m_tChequeInfo, m_strChequeInfoFile.c_str());
  vLoadApplicationKeys();
  // Must follow vLoadApplicationKeys, which reads the code page and the screen names it rewrites.
  vNormaliseScreenNames();
  vLoadColoursAndImages();
  vLoadDoubleScreen();
  vLoadTextAndRearKeys();

  m_nPresentMonitor = iReadInt(kApp, "PresentMonitor", 0);
  m_strInitResolution = sReadText(kApp, "InitResolution", "05");
  m_nDisableMoreLineFeed = iReadInt(kApp, "DisableMoreLineFeed", 0);
  m_nDisableFilter = iReadInt(kApp, "DisableFilter", 1);
  m_nDisableMenu = iReadInt(kScreenMode, "DisableMenu", 1);
  m_nDisableCursor = iReadInt(kScreenMode, "DisableCursor", 1);
  m_nDisplayTopMode = iReadInt(kScreenMode, "DisplayTopMode", 1);
  m_nDebugMode = iReadInt(kScreenMode, "DebugMode", 0);
  m_nDisableTaskbar = iReadInt(kScreenMode, "DisableTaskbar", 1);

  m_strCurrentResolution = m_strInitResolution;
  // Every load writes the startup resolution back to screen.ini as the current one.
  WritePrivateProfileStringA(kApp, "CurrentResolution", m_strCurrentResolution.c_str(), m_strScreenIni.c_str());
  vLogMessage("vInitialize: Application-Write Resolution-[%s].", m_strCurrentResolution.c_str());

  m_nDisableNavigationSounds = iReadInt(kApp, "DisableNavigationSounds", 1);
  if (m_nDisableNavigationSounds == 1) vDisableNavigationSounds();
  vLoadVoice();

  // Debug mode forces the menu, top-mode, cursor and taskbar flags to 0 whatever the file says;
  // this has to come after they are read.
  if (m_nDebugMode == 1) {
    m_nDisableMenu = 0;
    m_nDisplayTopMode = 0;
    m_nDisableCursor = 0;
    m_nDisableTaskbar = 0;
  }

  vLoadRearKeypad();

  m_nHtmlOffsetX = iReadInt(kApp, "HtmlOffsetX", 0);
  m_nHtmlOffsetY = iReadInt(kApp, "HtmlOffsetY", 0);
  m_nTouchKeyOffsetX = iReadInt(kApp, "TouchKeyOffsetX", 0);
  m_nTouchKeyOffsetY = iReadInt(kApp, "TouchKeyOffsetY", 0);
  m_nGlobalOffsetX = iReadInt(kApp, "GlobalOffsetX", 0);
  m_nGlobalOffsetY = iReadInt(kApp, "GlobalOffsetY", 0);
  const std::string charsetName = sReadText(kApp, "CharsetNameForSelectFont", "#");
  // An empty value in the file leaves the field as it was.
  if (!charsetName.empty()) m_cCharsetNameForSelectFont = charsetName[0];
  m_nIsUseLoalFontSizeForSelectFont = iReadInt(kApp, "IsUseLoalFontSizeForSelectFont", 0);
  m_nAlwaysAddLanguageBase = iReadInt(kApp, "AlwaysAddLanguageBase", 0);
  m_nAlwaysDisplayTextUpImage = iReadInt(kApp, "AlwaysDisplayTextUpImage", 0);
  m_iWaitLoadInitialScreenTime = iReadInt(kApp, "WaitLoadInitialScreenTime", 10000);
  m_nTouchKeyIsEnable = iReadInt(kTouch, "IsEnable", 0);
  // Must follow the IsEnable read, because vLoadTouchKeys returns at once when it is 0.
  vLoadTouchKeys();
  m_nNoSoftReturnText = iReadInt(kApp, "NoSoftReturnText", 0);
  m_nBrowserType = iReadInt(kApp, "BrowserType", 0);
  m_strEdgeHttpHead = sReadText(kApp, "EdgeHttpHead", "https://");
  // Needs m_nBrowserType read first; only browser type 1 loads controls.
  vLoadCustomControls();
  m_nDisableRecvKeyDownMsg = iReadInt(kApp, "DisableRecvKeyDownMsg", 0);
}

void CConfiguration::vLoadApplicationKeys() {
  m_nProtocol = iReadInt(kApp, "Protocol", 0);
  m_strLastScreen = sReadText(kApp, "LastScreen", "003");
  m_strZeroScreen = sReadText(kApp, "ZeroScreen", "010");
  m_nReadHtmlTxtOrder = iReadInt(kApp, "ReadHtmlTxtOrder", 1);
  m_nReadLocalScreenTxtOrder = iReadInt(kApp, "ReadLocalScreenTxtOrder", 1);
  m_nHtmlHaveIDDirct = iReadInt(kApp, "HtmlHaveIDDirct", 1);
  m_nReadReservedOrder = iReadInt(kApp, "ReadReservedOrder", 0);
  m_nGoDefaultByLangeFirst = iReadInt(kApp, "GoDefaultByLangeFirst", 0);
  m_strAdaDefaultScreen = sReadText(kApp, "AdaDefaultScreen", "0");
  m_nIncludeScreen = iReadInt(kApp, "IncludeScreen", 989);
  m_nAlwaysAddLanguageBase = iReadInt(kApp, "AlwaysAddLanguageBase", 0);
  m_nCMDVistel = iReadInt(kApp, "CMDVistel", 0);
  // 0 stands for the system ANSI code page and is replaced in vNormaliseScreenNames.
  m_nCodePage = iReadInt(kApp, "CodePage", 0);
  m_nShowHtmlToSleepTimes = iReadInt(kApp, "ShowHtmlToSleepTimes", 0);
  m_nShowHtmlByMemery = iReadInt(kApp, "ShowHtmlByMemery", 0);
  // Script text settings.
  m_nDisableBlinkColor = iReadInt(kApp, "DisableBlinkColor", 0);
  m_nDisableBlink = iReadInt(kApp, "DisableBlink", 1);
  m_nISPraseNumber = iReadInt(kApp, "ISPraseNumber", 0);
  m_nISPraseSpace = iReadInt(kApp, "ISPraseSpace", 0);
  m_nSetIsUseSecondCharSet = iReadInt(kApp, "SetIsUseSecondCharSet", 0);
  m_nShowCharOneByOne = iReadInt(kApp, "ShowCharOneByOne", 0);
  m_nDisableSeleteColorUseForDefault = iReadInt(kApp, "DisableSeleteColorUseForDefault", 0);
  m_nConvertText2UpperCase = iReadInt(kApp, "ConvertText2UpperCase", 0);
  m_nLoadAmountTemplateOtherData = iReadInt(kApp, "LoadAmountTemplateOtherData", 1);
  m_nIgnoreBlankEscapeSequence = iReadInt(kApp, "IgnoreBlankEscapeSequence", 0);
  m_nIsClearVoiceForClearScreen = iReadInt(kApp, "IsClearVoiceForClearScreen", 1);
  m_nDisableTouchFDKKey = iReadInt(kApp, "DisableTouchFDKKey", 0);
}

void CConfiguration::vNormaliseScreenNames() {
  if (m_nCodePage == 0) m_nCodePage = static_cast<int>(GetACP());
  // The default "0" becomes an empty name because its value is not positive.
  m_strAdaDefaultScreen = sNormaliseName(m_strAdaDefaultScreen, true);
  m_strZeroScreen = sNormaliseName(m_strZeroScreen, false);
  m_strLastScreen = sNormaliseName(m_strLastScreen, false);
  // Any value other than 2 is turned into 1.
  if (m_nReadHtmlTxtOrder != 2) m_nReadHtmlTxtOrder = 1;
  if (m_nReadLocalScreenTxtOrder != 2) m_nReadLocalScreenTxtOrder = 1;
}

void CConfiguration::vLoadColoursAndImages() {
  vReloadColours();
  vReadColour(kMaint, "ForegroundColor", m_crMaintForeground);
  vReadColour(kMaint, "BackgroundColor", m_crMaintBackground);
  const std::string image = sReadText(kApp, "BackgroundImage", "");
  const std::string maintImage = sReadText(kMaint, "BackgroundImage", "");
  m_nIsOffset = iReadInt(kApp, "IsOffset", 0);
  m_nOffsetY = iReadInt(kApp, "OffsetY", 0);

  // The pictures are file names in the image folder, nothing else.
  m_strBackgroundImage.clear();
  if (!image.empty()) {
    std::string name = image;
    const std::vector<std::string> parts = vSplit(image, "|");
    // Only "name|RAW" or "name|raw", with exactly two parts, strips the suffix and sets the raw
    // flag; "bg.bmp|RAW" gives "bg.bmp".
    if (parts.size() == 2 && (parts[1] == "RAW" || parts[1] == "raw")) {
      name = parts[0];
      m_bBackgroundImageRaw = 1;
    }
    const std::string path = m_strModuleFolder + "\\image\\" + name;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // The path is kept only for an accepted name that points to an existing entry that is not a
    // folder; otherwise the field stays empty.
    if (bIsSafeResourceName(name) && attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
      m_strBackgroundImage = path;
  }
  // The maintenance image is checked only by name; whether the file exists is not checked here.
  m_strMaintBackgroundImage =
      !maintImage.empty() && bIsSafeResourceName(maintImage) ? m_strModuleFolder + "\\image\\" + maintImage : "";
}

void CConfiguration::vReloadColours() {
  // Each colour keeps its current value when its key is missing, since vReadColour passes it as
  // the default.
  vReadColour(kApp, "ForegroundColor", m_crForeground);
  vReadColour(kApp, "BackgroundColor", m_crBackground);
  m_nIsUseTextBackColor = iReadInt(kApp, "IsUseTextBackColor", 0);
  vReadColour(kApp, "TextBackgroundColor", m_crTextBackground);
  m_nIsUseTextColor = iReadInt(kApp, "IsUseTextColor", 0);
  vReadColour(kApp, "TextColor", m_crText);
}

void CConfiguration::vLoadDoubleScreen() {
  m_nMainScreenWidth = iReadInt(kDouble, "MainScreenWidth", 800);
  m_nMainScreenHeight = iReadInt(kDouble, "MainScreenHeight", 600);
  m_nSubScreenWidth = iReadInt(kDouble, "SubScreenWidth", 800);
  m_nSubScreenHeight = iReadInt(kDouble, "SubScreenHeight", 600);
  m_nSubOffsetX = iReadInt(kDouble, "SubOffsetX", 0);
  m_nSubOffsetY = iReadInt(kDouble, "SubOffsetY", 0);
  m_nScreenDataWidth = iReadInt(kDouble, "ScreenDataWidth", 0);
  m_nScreenDataHeight = iReadInt(kDouble, "ScreenDataHeight", 0);
  // Double screen is turned on by the flag or by any positive sub offset; nothing here turns it
  // back off.
  if (iReadInt(kDouble, "isDoubleScreen", 0) == 1 || m_nSubOffsetX > 0 || m_nSubOffsetY > 0) {
    m_bDoubleScreen = 1;
    m_nDoubleScreenSubWidth = m_nSubScreenWidth;
  }
}

void CConfiguration::vLoadTextAndRearKeys() {
  m_nResetCharSetForDisplayPassword = iReadInt(kApp, "ResetCharSetForDisplayPassword", 0);
  m_strCharSetForDisplayPassword = sReadText(kApp, "CharSetForDisplayPassword", "1");
  m_nMaintOffsetX = iReadInt(kMaint, "OffsetX", 0);
  m_nMaintOffsetY = iReadInt(kMaint, "OffsetY", 0);
  // Key names are used as spelt in the file.
  m_nMaintColumns = iReadInt(kMaint, "Colomun", 40);
  m_nMaintRows = iReadInt(kMaint, "Row", 20);
  m_nIsUseBTNPercent = iReadInt(kPercent, "IsUseBTNPercent", 0) == 1 ? 1 : 0;
  if (m_nIsUseBTNPercent == 1) {
    double before = 0, between = 0, after = 0;
    // All three fractions must pass or none is applied, and the short-circuit stops reading at the
    // first failure. For example, BetweenBTNPercent=1.0 keeps all three earlier values.
    if (bFraction(sReadText(kPercent, "BeforBTNPercent", "0.375"), before) &&
        bFraction(sReadText(kPercent, "BetweenBTNPercent", "0.625"), between) &&
        bFraction(sReadText(kPercent, "AfterBTNPercent", "0.0"), after)) {
      m_dBeforBTNPercent = before;
      m_dBetweenBTNPercent = between;
      m_dAfterBTNPercent = after;
    }
  }
}

void CConfiguration::vLoadVoice() {
  const char* ini = m_strVoiceIni.c_str();
  auto readInt = [ini](const char* key, int defaultValue) {
    return static_cast<int>(GetPrivateProfileIntA(kSpeech, key, defaultValue, ini));
  };
  m_nRate = readInt("Rate", 0);
  m_nVolume = readInt("Volume", 75);
  m_nVolumeOffset = readInt("VolumeOffset", 10);
  // Stored one higher: a key value of 2 gives 3.
  m_nRepetition = readInt("Repetition", 0) + 1;
  m_nRepeatWaitTime = readInt("RepeatWaitTime", 2);
  // Seconds to milliseconds: 2 gives 2000. RepeatWaitTime gets the same conversion further down.
  m_nInsertTextWaitTime = readInt("InsertTextWaitTime", 2) * 1000;
  int engines = readInt("EngineCount", 1);
  // A count of zero or less becomes 1, so at least one engine name is read.
  if (engines <= 0) engines = 1;
  m_strSourceID = sReadProfileText(kSpeech, "sourceID", "", m_strVoiceIni);
  m_nProcessVOinVG = readInt("ProcessVOinVG", 0);
  m_strBalanceSourceID = sReadProfileText(kSpeech, "BalanceSourceID", "", m_strVoiceIni);
  m_nSearchADAFromSubScreen = readInt("SearchADAFromSubScreen", 1);
  m_nRepeatWaitTime *= 1000;
  m_vecEngines.clear();
  // A count beyond what a voice.ini can hold is cut to the keys it could name.
  if (engines > 1000) engines = 1000;
  // Keys Engine1 up to EngineN, each with the fixed default name.
  for (int n = 1; n <= engines; ++n)
    m_vecEngines.push_back(
        sReadProfileText(kSpeech, platform::FormatWindows("Engine%d", n).c_str(), "Microsoft Sam", m_strVoiceIni));
}

void CConfiguration::vLoadRearKeypad() {
  for (int i = 0; i < 14; ++i) {
    // Indexes 0 to 9 are the digit keys, 10 is C, 11 is Cancel, 12 is E and 13 is CL;
    // bGetTouchPinKey depends on this order.
    const std::string name = i < 10    ? platform::FormatWindows("Nnumber_Key_%d", i)
                             : i == 10 ? "Nnumber_Key_C"
                             : i == 11 ? "Cancel_Key"
                             : i == 12 ? "Nnumber_Key_E"
                                       : "Nnumber_Key_CL";
    const std::vector<std::string> parts =
        vSplit(sReadProfileText("KEY_POS", name.c_str(), "", m_strRearSettlementIni), ",");
    // A value with fewer than four comma parts keeps the earlier rectangle, while the text below
    // is always replaced, with empty text when the key is missing.
    if (parts.size() >= 4)
      m_aKeypadRects[i] = tRect{iAtoi(parts[0]), iAtoi(parts[1]), iAtoi(parts[2]), iAtoi(parts[3])};
    m_aKeypadTexts[i] = sReadProfileText("KEY_DIV", name.c_str(), "", m_strRearSettlementIni);
  }
}

void CConfiguration::vLoadCustomControls() {
  // Every control is reset and the count set to 0 before the browser-type check, so other browser
  // types end with no controls.
  for (tCustomControl& control : m_aCustomControls) control = tCustomControl{};
  m_nCustomControlCount = 0;
  if (m_nBrowserType != 1) return;
  // Values are "name|clsid|iid"; missing numbers are skipped, not counted.
  for (int n = 1; n <= 100; ++n) {
    const std::string value = sReadText("CustomControl", platform::FormatWindows("Control_%d", n).c_str(), "");
    if (value.empty()) continue;
    const std::vector<std::string> parts = vSplit(value, "|");
    if (parts.size() < 3) continue;
    const std::string name = sTrim(parts[0]);
    // A name that does not fit the 31 characters of the field is skipped.
    if (name.empty() || name.size() > 31) continue;
    tCustomControl control;
    if (!bGuidFromText(parts[1], control.clsid) || !bGuidFromText(parts[2], control.iid)) continue;
    const std::u16string wide = sAnsiToWide(name);
    // Checked again because the ANSI-to-wide conversion can change the length.
    if (wide.size() > 31) continue;
    std::copy(wide.begin(), wide.end(), control.szName);
    m_aCustomControls[m_nCustomControlCount++] = control;
  }
}

// Sets the key's default value to an empty string; nothing happens when the key cannot be opened.
void CConfiguration::vDisableNavigationSounds() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "AppEvents\\Schemes\\Apps\\Explorer\\Navigating\\.current", 0, KEY_SET_VALUE,
                    &key) == ERROR_SUCCESS) {
    const BYTE empty[1] = {0};
    RegSetValueExA(key, nullptr, 0, REG_SZ, empty, 1);
    RegCloseKey(key);
  }
}

// ---- geometry -----------------------------------------------------------------

void CConfiguration::vSelectSubScreen() {
  // Rereads the sub-screen geometry and turns double screen on whatever isDoubleScreen says.
  m_nSubScreenWidth = iReadInt(kDouble, "SubScreenWidth", 800);
  m_nSubScreenHeight = iReadInt(kDouble, "SubScreenHeight", 600);
  m_nSubOffsetX = iReadInt(kDouble, "SubOffsetX", 0);
  m_nSubOffsetY = iReadInt(kDouble, "SubOffsetY", 0);
  m_nDoubleScreenSubWidth = m_nSubScreenWidth;
  m_bDoubleScreen = 1;
}

void CConfiguration::vLoadTouchKeys() {
  if (m_nTouchKeyIsEnable == 0) return;
  static const char kLetters[] = "ABCDFGHI";
  for (const char* letter = kLetters; *letter; ++letter) {
    const std::string key = std::string("Pos_") + *letter;
    // vRectFromText clears the rectangle first, so a missing key leaves it empty. Letter 'I' gives
    // index 8, the last of the nine.
    vRectFromText(sReadText(kTouch, key.c_str(), ""), g_aTouchKeyRects[*letter - 'A']);
  }
}

SIZE CConfiguration::GetScreenSize() const {
  if (m_bDoubleScreen) return SIZE{m_nSubScreenWidth, m_nSubScreenHeight};
  return SIZE{m_nMainScreenWidth, m_nMainScreenHeight};
}

SIZE CConfiguration::GetScreenDataSize() const {
  // Used only when both sizes are set: a width of 1024 with a height of 0 falls back to the screen
  // size.
  if (m_nScreenDataWidth != 0 && m_nScreenDataHeight != 0) return SIZE{m_nScreenDataWidth, m_nScreenDataHeight};
  return GetScreenSize();
}

bool CConfiguration::bIsZeroScreen(int screenNumber) const {
  // Compares the three-digit form: 10 gives "010", which matches a zero screen stored as "010".
  return platform::FormatWindows("%03d", screenNumber) == m_strZeroScreen;
}

// Mode 1 answers only the Cancel rectangle, with '%'. Mode 2 maps 0 to 9 to digits, C to '%', E to
// '!' and CL to '@', and does not test Cancel; the first rectangle in index order wins. Other
// modes return false.
bool CConfiguration::bGetTouchPinKey(int x, int y, char& key) const {
  if (m_nKeypadMode == 1) {
    if (!m_aKeypadRects[11].bContains(x, y)) return false;
    key = '%';
    return true;
  }
  if (m_nKeypadMode != 2) return false;
  static const char kKeys[] = "0123456789%";
  for (int i = 0; i <= 10; ++i) {
    if (m_aKeypadRects[i].bContains(x, y)) {
      key = kKeys[i];
      return true;
    }
  }
  if (m_aKeypadRects[12].bContains(x, y)) key = '!';
  else if (m_aKeypadRects[13].bContains(x, y)) key = '@';
  else return false;
  return true;
}

void vRectFromText(const std::string& text, tRect& rect) {
  rect = tRect{};
  const std::vector<std::string> parts = vSplit(sReplaceAll(text, " ", ""), ",");
  if (parts.size() < 4) return;
  const int x = iAtoi(parts[0]), y = iAtoi(parts[1]), w = iAtoi(parts[2]), h = iAtoi(parts[3]);
  // Text is x,y,width,height with spaces removed: "10, 20, 30, 40" gives left 10, top 20, right
  // 40, bottom 60. Fewer than four parts leaves the rectangle empty.
  rect = tRect{x, y, static_cast<int32_t>(static_cast<int64_t>(x) + w), static_cast<int32_t>(static_cast<int64_t>(y) + h)};
}

int iHitTestTouchKeyRects(int x, int y) {
  // Returns the first index whose rectangle holds the point, or -1 when none does.
  for (int i = 0; i < 9; ++i)
    if (g_aTouchKeyRects[i].bContains(x, y)) return i;
  return -1;
}

// Braces are removed and the text upper-cased, then 11 comma-separated hex numbers are read; fewer
// parts return false, and extra parts are ignored. Narrowing keeps the low bits: 0x12345 for data2
// gives 0x2345.
bool bGuidFromText(const std::string& text, tGuid& guid) {
  std::string cleaned;
  for (char c : sUpper(text))
    if (c != '{' && c != '}') cleaned += c;
  const std::vector<std::string> parts = vSplit(cleaned, ",");
  if (parts.size() < 11) return false;
  uint32_t values[11];
  for (int i = 0; i < 11; ++i) {
    std::string part = parts[static_cast<size_t>(i)];
    // Removes every leading '0' or 'X' character, not just one prefix: "0X00FF" gives "FF", and
    // "000" gives "", which reads as 0.
    part.erase(0, part.find_first_not_of("0X") == std::string::npos ? part.size() : part.find_first_not_of("0X"));
    uint32_t value = 0;
    for (char c : part) {
      const char* digit = strchr("0123456789ABCDEF", c);
      // strchr also matches the terminator, so a zero character has to be caught on its own. Any
      // character that is not a hex digit makes the part all ones, and the result is still true.
      if (!digit || !c) {
        value = 0xFFFFFFFFu;
        break;
      }
      value = value * 16 + static_cast<uint32_t>(digit - "0123456789ABCDEF");
    }
    values[i] = value;
  }
  guid.data1 = values[0];
  guid.data2 = static_cast<uint16_t>(values[1]);
  guid.data3 = static_cast<uint16_t>(values[2]);
  for (int i = 0; i < 8; ++i) guid.data4[i] = static_cast<uint8_t>(values[3 + i]);
  return true;
}

// ---- cursor override ------------------------------------------------------------

void CConfiguration::CCursor::vSave() {
  // Only the first call saves the configured DisableCursor, so repeated show and hide calls keep
  // that first value until restore.
  if (m_bOverride) return;
  m_nSavedDisableCursor = m_pOwner->m_nDisableCursor;
  m_pOwner->m_nDisableCursor = 0;
  m_bOverride = 1;
}

void CConfiguration::CCursor::vShowCursor() {
  vSave();
  // ShowCursor moves a display counter; looping until it reaches 0 or above shows the cursor
  // however many hides came before.
  while (ShowCursor(TRUE) < 0) {
  }
}

void CConfiguration::CCursor::vHideCursor() {
  vSave();
  while (ShowCursor(FALSE) >= 0) {
  }
}

void CConfiguration::CCursor::vRestoreCursor() {
  // Without an active override nothing changes; otherwise the visibility that matches the saved
  // flag is restored, and then the flag itself.
  if (!m_bOverride) return;
  if (m_nSavedDisableCursor) {
    while (ShowCursor(FALSE) >= 0) {
    }
  } else {
    while (ShowCursor(TRUE) < 0) {
    }
  }
  m_pOwner->m_nDisableCursor = m_nSavedDisableCursor;
  m_bOverride = 0;
}

// The display program's one settings object: paths from the program folder,
// the keys of screen.ini, voice.ini, reserved\RearSettlement.ini and the
// cheque list, and the run-time state that the shell and the screen player share.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "config/ScreenChequeInfo.h"

struct tRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool bContains(int x, int y) const { return left <= x && x < right && top <= y && y < bottom; }
};

struct tGuid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  uint8_t data4[8] = {};
};

struct tCustomControl {
  char16_t szName[32] = {};
  tGuid clsid;
  tGuid iid;
  void* pInterface = nullptr;
};

struct tTextCursor {
  int bActive = 0;
  int nColumn = 0;
  int nRow = 0;
  int nLength = 0;
};

// The touch-key areas of the function keys A to I (slot E never filled).
extern tRect g_aTouchKeyRects[9];

// A profile text of at most 1019 characters.
std::string sReadProfileText(const char* section, const char* key, const char* defaultValue, const std::string& file);
// Fills the rectangle from "x, y, w, h" (blanks dropped); all zeros with fewer parts.
void vRectFromText(const std::string& text, tRect& rect);
// The eleven-number GUID text of a custom control; false when it has fewer parts.
bool bGuidFromText(const std::string& text, tGuid& guid);
// Index of the first configured touch-key rectangle holding the point, or -1.
int iHitTestTouchKeyRects(int x, int y);

class CConfiguration {
 public:
  class CCursor {
   public:
    explicit CCursor(CConfiguration* owner) : m_pOwner(owner) {}
    virtual ~CCursor() = default;
    void vShowCursor();
    void vHideCursor();
    void vRestoreCursor();
    int m_bOverride = 0;
    int m_nSavedDisableCursor = 1;
    CConfiguration* m_pOwner;

   private:
    void vSave();
  };

  // The single object, created and loaded on first use.
  static CConfiguration* oGetInstance();
  // Replaces the single object by one for another program file (a Windows
  // path text), created and loaded at once; the default font and resource
  // records are built again from it. Used by start-up and tests.
  static CConfiguration* oResetInstance(const std::string& programFile);

  explicit CConfiguration(const std::string& programFile);
  CConfiguration(const CConfiguration&) = delete;
  CConfiguration& operator=(const CConfiguration&) = delete;

  void vLoad();
  void vReloadColours();
  void vSetForeColour(int colour) { m_crForeground = colour; }
  void vSetBackColour(int colour) { m_crBackground = colour; }
  void vSelectSubScreen();
  void vLoadTouchKeys();
  bool bIsZeroScreen(int screenNumber) const;
  // The rear keypad's character at a point in the current keypad mode: mode 1
  // only Cancel_Key (%), mode 2 the digits, C (%), E (!) and CL (@); false
  // when the keypad is off or no live key holds the point.
  bool bGetTouchPinKey(int x, int y, char& key) const;
  // The page size: ScreenDataWidth/Height when both are set, else the
  // sub-screen size in the double-screen layout, else the main screen size.
  SIZE GetScreenDataSize() const;
  SIZE GetScreenSize() const;

  // 1. Screen selection and script settings.
  int m_nProtocol = 0;
  std::string m_strLastScreen;
  std::string m_strZeroScreen;
  int m_nReadLocalScreenTxtOrder = 1;
  int m_nHtmlHaveIDDirct = 1;
  int m_nReadHtmlTxtOrder = 1;
  int m_nReadReservedOrder = 0;
  int m_nDisableBlinkColor = 0;
  int m_nDisableBlink = 1;
  // 2.
  int m_nDisableMenu = 1;
  int m_nDisableCursor = 1;
  int m_nDisplayTopMode = 1;
  int m_nDisableMoreLineFeed = 0;
  // 3.
  std::string m_strInitResolution;
  std::string m_strCurrentResolution;
  // 4.
  int m_nGoDefaultByLangeFirst = 0;
  int m_nDisableTaskbar = 1;
  int m_nShowHtmlToSleepTimes = 0;
  // 5.
  int m_nIEMajorVersion = 0;
  // 6.
  int m_nShowHtmlByMemery = 0;
  int m_nISPraseNumber = 0;
  int m_nISPraseSpace = 0;
  int m_nSetIsUseSecondCharSet = 0;
  int m_nShowCharOneByOne = 0;
  int m_nDisableSeleteColorUseForDefault = 0;
  // 7. Paths.
  std::string m_strModuleFolder;
  std::string m_strVarnelFolder;
  std::string m_strScreenIni;
  std::string m_strRearSettlementIni;
  std::string m_strResourcesIni;
  std::string m_strVoiceIni;
  std::string m_strVoiceXmlIni;
  // 8. Colours of customer screens.
  int m_crForeground = 0xFFFFFF;
  int m_crBackground = 0x000060;
  int m_crTextBackground = 0xFFFFFFF;
  int m_nIsUseTextBackColor = 0;
  int m_crText = 0x000000;
  int m_nIsUseTextColor = 0;
  // 9.
  std::string m_strBackgroundImage;
  std::string m_strMaintBackgroundImage;
  int m_bBackgroundImageRaw = 0;
  // 10. Geometry.
  int m_nMainScreenWidth = 800;
  int m_nMainScreenHeight = 600;
  int m_nSubScreenWidth = 800;
  int m_nSubScreenHeight = 600;
  int m_nDoubleScreenSubWidth = 0;
  int m_bDoubleScreen = 0;
  int m_nScreenDataWidth = 0;
  int m_nScreenDataHeight = 0;
  // 11.
  int m_nResetCharSetForDisplayPassword = 0;
  std::string m_strCharSetForDisplayPassword;
  // 12. Rear area.
  int m_crMaintForeground = 0xFFFFFF;
  int m_crMaintBackground = 0x000060;
  int m_nMaintOffsetX = 0;
  int m_nMaintOffsetY = 0;
  int m_nOffsetY = 0;
  int m_nMaintColumns = 40;
  int m_nMaintRows = 20;
  // 13.
  int m_bAdvanceCursor = 1;
  // 14.
  int m_nPresentMonitor = 0;
  int m_nIsOffset = 0;
  // 15. Voice.
  int m_nRate = 0;
  int m_nVolume = 75;
  int m_nVolumeOffset = 10;
  int m_nRepeatWaitTime = 2000;
  int m_nRepetition = 1;
  // The speech component's pause around an inserted text, in ms (file: seconds).
  int m_nInsertTextWaitTime = 2000;
  std::vector<std::string> m_vecEngines;
  // 16.
  int m_nIsUseBTNPercent = 0;
  double m_dBeforBTNPercent = 0.375;
  double m_dBetweenBTNPercent = 0.625;
  double m_dAfterBTNPercent = 0.0;
  // 17.
  int m_nDebugMode = 0;
  std::string m_strAdaDefaultScreen;
  // 18.
  int m_nAdaState = 0;
  // 19.
  int m_nIncludeScreen = 989;
  std::string m_strSourceID;
  std::string m_strBalanceSourceID;
  int m_nProcessVOinVG = 0;
  // 20.
  int m_nKeypadMode = 0;
  // 21. Rear keypad.
  tRect m_aKeypadRects[14];
  std::string m_aKeypadTexts[14];
  // 22.
  int m_nCodePage = 0;
  int m_nCMDVistel = 0;
  int m_nSearchADAFromSubScreen = 1;
  // 23.
  int m_bOldWindows = 0;
  // 24.
  int m_nDisableTouchFDKKey = 0;
  char16_t m_szTouchFdkKeys[36] = {};
  // 25.
  int m_nDisableFilter = 1;
  int m_nIsClearVoiceForClearScreen = 1;
  // 26.
  int m_bPageLoading = 0;
  // 27.
  int m_nGlobalOffsetX = 0;
  int m_nGlobalOffsetY = 0;
  // 28.
  std::vector<std::string> m_vecPaeDivIds;
  // 29.
  int m_bSignalOnScreenEnd = 0;
  int m_bSignalOnScriptEnd = 0;
  // 30.
  HANDLE m_hHtmlLoadlCompleted = nullptr;
  // 31.
  int m_nHtmlOffsetX = 0;
  int m_nHtmlOffsetY = 0;
  int m_nTouchKeyOffsetX = 0;
  int m_nTouchKeyOffsetY = 0;
  int m_nSubOffsetX = 0;
  int m_nSubOffsetY = 0;
  char m_cCharsetNameForSelectFont = '#';
  int m_nIsUseLoalFontSizeForSelectFont = 0;
  int m_nAlwaysAddLanguageBase = 0;
  int m_nAlwaysDisplayTextUpImage = 0;
  int m_iWaitLoadInitialScreenTime = 10000;
  // 32.
  int m_nInitialScreenState = 0;
  // 33.
  int m_nConvertText2UpperCase = 0;
  int m_nTouchKeyIsEnable = 0;
  int m_nLoadAmountTemplateOtherData = 1;
  // 34.
  int m_iTrimScreenLastText = 0;
  // 35.
  int m_nNoSoftReturnText = 0;
  int m_nBrowserType = 0;
  int m_nIgnoreBlankEscapeSequence = 0;
  std::string m_strEdgeHttpHead;
  // 36.
  tTextCursor m_tTextCursor;
  // 37.
  int m_nDisableRecvKeyDownMsg = 0;
  // 38.
  int m_nChequeIndex = -1;
  // 39.
  tScreenChequeInfo m_tChequeInfo;
  std::string m_strChequeInfoFile;
  // 40.
  tCustomControl m_aCustomControls[100];
  int m_nCustomControlCount = 0;
  // 41.
  CCursor m_cursor;
  // 42.
  int m_nDacFile = 0;
  int m_nDisableNavigationSounds = 1;

 private:
  std::string sReadText(const char* section, const char* key, const char* defaultValue) const;
  int iReadInt(const char* section, const char* key, int defaultValue) const;
  void vReadColour(const char* section, const char* key, int& colour) const;
  void vLoadApplicationKeys();
  void vNormaliseScreenNames();
  void vLoadColoursAndImages();
  void vLoadDoubleScreen();
  void vLoadTextAndRearKeys();
  void vLoadVoice();
  void vLoadRearKeypad();
  void vLoadCustomControls();
  void vDisableNavigationSounds();
};

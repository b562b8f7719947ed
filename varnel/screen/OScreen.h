// The screen object: presenter commands to the display program's front and
// rear windows, screens by number and name with the page waits, texts,
// cursor and control commands, audio-guidance commands and the screen files.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "aux/CUpdateHash.h"

// One presenter command (WM_COPYDATA 1025), 8,202 bytes: command, a field
// left 0, then 32-bit values at offsets 8, 12 and 16 and/or UTF-16 text.
#pragma pack(push, 1)
struct tScreenCommand {
  int32_t command;
  int32_t reserved;
  unsigned char payload[8194];

  // Clears all 8,202 bytes, then sets the command and the reserved field.
  void vReset(int code, int reservedValue);
  // A 32-bit value at a record offset (8, 12 or 16).
  void vSetInt(int offset, int32_t value);
  int32_t iGetInt(int offset) const;
  // The text's UTF-16 units at a record offset (8, 12 or 16), cut to the room
  // there, with the terminating zero unit.
  void vSetText(int offset, const char* text);
  char16_t* pUnits(int offset) { return reinterpret_cast<char16_t*>(payload + (offset - 8)); }
  // Units of room for text at an offset, without the terminating unit.
  static size_t uRoom(int offset) { return static_cast<size_t>((sizeof(tScreenCommand) - offset) / 2 - 1); }
};
#pragma pack(pop)
static_assert(sizeof(tScreenCommand) == 8202);
static_assert(offsetof(tScreenCommand, payload) == 8);

// The screen record exchanged with the control application, 4,520 bytes.
#pragma pack(push, 1)
struct tLastScreenRecord {
  char acText[4096];
  char acBufferName[128];
  int32_t iValue;
  int32_t iValue2;
  char acZero1[12];
  int32_t iValue3;
  char acZero2[272];
};
#pragma pack(pop)
static_assert(sizeof(tLastScreenRecord) == 4520);
static_assert(offsetof(tLastScreenRecord, iValue) == 4224);
static_assert(offsetof(tLastScreenRecord, iValue3) == 4244);

// The audio replay states shared with the reply execution and the headset
// guidance: 3 a reply carried the text, 1 spoken once, 2 screen remembered, 0 off.
struct tAudioReplay {
  int32_t iSpeechState = 0;
  char acSpeechText[512] = {};
  int32_t iVoiceFileState = 0;
  char acVoiceFile[1024] = {};
  char acVoiceBackup[1024] = {};
  // Both states off and the texts wiped.
  void vReset();
};
extern tAudioReplay g_tAudioReplay;

// Presenter command codes Varnel sends.
enum ScreenCommandCode : int32_t {
  SCREEN_SHOW_NUMBER = 0,
  SCREEN_PLAY_TEXT = 1,
  SCREEN_DISPLAY_MODE = 2,
  SCREEN_TRACK1 = 3,
  SCREEN_LANGUAGE = 7,
  SCREEN_ADA_SPEECH = 9,
  SCREEN_CHANGE_FOLLOWS = 10,
  SCREEN_SHOW_NAME = 11,
  SCREEN_CONTROL = 63,
  SCREEN_COMMAND_65 = 65,
  SCREEN_ADA_DYNAMIC_HINT = 66,
  SCREEN_ADA_SCREEN_VALUE = 67,
  SCREEN_REAR_SETTLEMENT = 69,
};

class OScreen {
 public:
  static constexpr ULONG_PTR COPYDATA_SCREEN_COMMAND = 1025;
  static constexpr ULONG_PTR kPresenterCommand = COPYDATA_SCREEN_COMMAND;
  static constexpr const char* kFrontTitle = "Vistel - Front";
  static constexpr const char* kRearTitle = "Vistel - Rear";

  static OScreen& GetInstance();
  virtual ~OScreen();

  // ---- presenter command channel ------------------------------------------------
  // Byte text to UTF-16 through the code page, at most room units and a zero unit.
  static void vWidenText(char16_t* destination, const char* text, size_t room);
  // One record to the display: non-zero delivered; 0 after the recovery.
  int iSendToDisplay(tScreenCommand& record, int target);
  // One attempt series; window receives the display window found.
  int iSendCopyData(tScreenCommand& record, int target, HWND* window);
  // 0 closes the rear display, 1 starts it ("REAR") and moves target 0 to it.
  intptr_t iSwitchRearDisplay(int action);
  // The first top-level window whose text equals title exactly, else 0.
  static HWND FindTopWindowByTitle(const char* title);

  // ---- screens --------------------------------------------------------------------
  int iShowScreen(int number, int waitMs, int flag);
  int iShowScreenName(const char* name, int waitMs, int flag);
  int iShowScreenNumber(int number, int flag, int audioValue);
  // A picture file of the display folder, shown by its name.
  int iShowImage(const char* file);
  int iResolveScreenNumber(int number, char* text);
  bool bNamedScreenToNumber(int& number);
  void vPrepareScreenChange();
  void vSendRearSettlementState();
  void vSendAudioScreenNumber(int value);
  void vCreateLoadEvent();
  int iEnterHtmlMode(const char* modeName);
  int iNotifyHtmlMode();
  // [Speech] sourceID of voice.ini: the language-independent screens.
  void vReadLanguageIndependentScreens(const char* voiceIni);

  // ---- texts, cursor and control ----------------------------------------------------
  void vSetLanguage(int index);
  void vSetDisplayMode(int mode, int clear);
  int vSendTrack1Data(const char* text);
  void vSetCursorPos(int x, int y);
  static char cColumnChar(int pixels);
  static char cRowChar(int pixels);
  void vClearScreen();
  int iShowTextAt(int x, int y, const char* text);
  int iShowPlainText(const char* text);
  void vSendPictureSequence(int number);
  int iShowDynamicText(const char* text, int* value, int bufferId, int value2, int value3);
  int iShowScriptText(const char* text);
  int iShowEnhancedText(const char* text);
  void vSendDynamicText(const char* text);
  void vSendText(const char* text);
  void vSendScreenControlText(int value, const char* text);
  void vClearScreenControlText();
  void vSendScreenControl();
  void vUnlockDisplay();
  void vLockDisplay();
  void vSendScreenControl8();
  void vSendScreenControl11();
  void vSendCommand65();
  void vNoOperation(int) {}
  bool bGetExitProcessFunctionFlag(int* out);
  bool bTakeExitZeroStateFlag(int* out);
  int iNotifyServerScreen(int value);
  void vNotifyServerScreenPath();
  int iResetServerScreenRecord(int value);
  int iSendServerScreenRecord();

  // ---- audio guidance ---------------------------------------------------------------
  int iAdaSpeechCmd(int type, int number, int value, int textFlag);
  int iAdaSpeechStr(int type, const char* text);
  void vStopAdaSpeech();
  void vSendAudioDynamicHint();
  void vSetAudioPrivacy(int on);
  int iInterpretAudioScreenUpdate(char* text);
  static bool bHasGroupSeparator(const char* text);
  static bool bHasControlChars(const char* text);
  int iWriteDirectAudioText(const char* text);

  // ---- screen data files --------------------------------------------------------------
  int iGetScreenData(int number, char* buffer);
  bool bGetScreenDirByScrName(int number, std::string& path);
  bool bGetDataFromFile(const char* path, char* buffer);
  bool bSetDataFromFile(const char* path, const char* text);
  int iWriteScreenFile(int number, const char* text);
  int iFillNestedHtml(int number, const char* text);
  int iSetZeroScreen();

  int32_t m_nLanguage = 0;
  int32_t m_bAudioPrivacy = 0;
  HANDLE m_hProcessCompleted = nullptr;
  tLastScreenRecord m_tLastScreen{};
  HANDLE m_hWaitEventCompleted = nullptr;
  HANDLE m_hWaitDeviceEventCompleted = nullptr;
  int32_t m_nDisplayMode = -1;
  int32_t m_nDefaultTarget = 1;
  HWND m_hLastWindow = nullptr;
  int32_t m_nAudioReplayScreen = 0;
  HANDLE m_hLoadCompleted = nullptr;
  // The release-file integrity checker around screens shown by name.
  CUpdateHash m_oUpdateHash;
  int32_t m_bHtmlMode = 0;
  // The display program this terminal started for the rear display.
  DWORD m_dwRearProcessId = 0;
  std::vector<int> m_vecLanguageIndependent;

 private:
  OScreen();
  // Command 1 with a byte text.
  void vSendPlayText(const char* text);
  void vSendControl(int subCode);
  bool bAudioPrivacyHolds();
  bool bScreensRequestedInAda();
  void vWaitProcessCompletedForever(const char* beginText);
  // The window's owner is a display program this terminal started.
  static bool bIsDisplayProgramWindow(HWND window);
};

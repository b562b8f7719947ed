// The screen controller: its named events of the display program and the
// presenter commands that start-up and the main window send.
#pragma once

#include <windows.h>

#include <cstdint>

// A presenter command to the display program (WM_COPYDATA 1025, 8,202 bytes).
#pragma pack(push, 1)
struct tScreenCommand {
  int32_t iCommand;
  int32_t iParam;
  char16_t acText[4097];
};
#pragma pack(pop)
static_assert(sizeof(tScreenCommand) == 8202);

class OScreen {
 public:
  static constexpr ULONG_PTR kPresenterCommand = 1025;
  // Created on first call, with the manual-reset events
  // "KIB_APP_HTML_PROCESS_COMPLETED", "KIB_APP_HTML_WAIT_EVENT_COMPLETED" and
  // "KIB_APP_HTML_WAIT_DEVICE_EVENT_COMPLETED".
  static OScreen& GetInstance();
  virtual ~OScreen() = default;

  // "KIB_APP_HTML_LOAD_COMPLETED"; marks and traces when it already existed.
  void vCreateLoadCompletedEvent();
  // The run folder as display record code 11 to the window "server_screen".
  void vReportRunFolder();
  // Buffer Current_Language_ID and presenter command 7 with the index as text.
  void vSetLanguage(int index);
  // Presenter command 63 with sub-code 11.
  void vSendScreenControl11();
  // Sends one presenter command to "Vistel - Front"; false when the window
  // is missing or does not take it in time.
  bool bSendCommand(int command, int param, const char* text);

  HANDLE m_hHtmlProcessCompleted = nullptr;
  HANDLE m_hHtmlWaitEventCompleted = nullptr;
  HANDLE m_hHtmlWaitDeviceEventCompleted = nullptr;
  HANDLE m_hHtmlLoadCompleted = nullptr;
  bool m_bLoadCompletedExisted = false;
  int m_iLanguage = 0;

 private:
  OScreen();

  // Called by the reply execution.
 public:
  int iShowScreen(int screen, int param2, int param3);
};

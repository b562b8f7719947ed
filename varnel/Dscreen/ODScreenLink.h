// The rear screen controller's link to the multi-monitor library: the
// library object, the answer text of the command being processed, the
// device rows, the operator dialog and every push to the screen.
//
// Pushes go out in order on a sender of their own, each followed by its
// pause before the next one is shown, so device threads and the start-up
// never wait for the screen.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "Dscreen/OHardwareInfo.h"
#include "OMScreenImp.h"

// Buffer the library writes each operator request XML into.
extern char g_szDScreenCmdBuf[OMScreenImp::kBufferSize];
// Set once the callbacks are registered.
extern int32_t g_bDScreenProcSet;

// The library's callbacks: a key for the library, and one operator command
// (its request XML in g_szDScreenCmdBuf).
char cOnScreenGetKey();
void vOnScreenCommand(int unused);

class ODScreenLink {
 public:
  using DialogProc = void (*)();
  static ODScreenLink& GetInstance();

  // Loads the description, ends the old screen programs, sets the rows'
  // fitted flags, registers the callbacks once; the library's 4-byte result
  // of the registration (0 when it was registered before).
  uint32_t dwInit();
  // The operator's maintenance on the rear screen; the library's result.
  int vDoMaintenance(int passwordTimeout);
  void vSetDevStatus(int row, int code, const tDevReturn* ret);
  // vSetDevStatus, then the row's two start-page messages when it is fitted.
  void vUpdateDevStatus(int row, int code, const tDevReturn* ret);
  // The normal status page; nothing during power-up and maintenance.
  void vSendSystemInfo(int wait);
  void vSendLockFlash(const char* cmd, const char* retContext, int sid, const char* retCode, const char* screenType);
  void vSendUnlockFlash(const char* cmd, const char* retContext, int sid);
  void vSendUnlockFlashSuccess(const char* cmd);

  // The operator's question: the answer text turns into the dialog, the
  // callback runs on the operator's answer.
  void vShowDialog(const char* cmd, const char* text, int unused, DialogProc proc, const char* retCode, int sid);
  // The operator answered the dialog (command code 2).
  void vProcFlashType2();
  // In a dialog callback: the operator pressed yes.
  bool bIsDialogYes();

  // The service state the status page reports for the terminal mode.
  static int iGetNetState(int unused);
  // The D0001 status body: the Info element with the fitted device rows,
  // the CashBox element (per unit, or per cassette type when CommonConfig.ini
  // [CashBoxInfo] CashBoxInfoMode is not 0), the CoinBox element when a coin
  // device gave units, and the DevDetail element (card capture count).
  std::string pszBuildStatusBody();
  static int iGetCashBoxInfoMode();
  // Each replaces out; rows: the CashBoxinfo rows built.
  void vGetInfoSection(int cashRows, std::string* out, int mode);
  static void vGetCashBoxSection(std::string* out, int* rows);
  static void vGetCashBoxTypeSection(std::string* out, int* rows);
  // "TYPE A" to "TYPE G" for 1 to 7, "TYPE H" for any other number.
  static void vGetCashBoxTypeName(int type, char* out);
  static void vGetCoinBoxSection(std::string* out);
  static void vGetDevDetailSection(std::string* out);

  // Shows a text on the rear screen, then keeps the next push back pauseMs.
  void vPush(const std::string& xml, int pauseMs);
  // Waits until every push so far was shown; false after waitMs.
  bool bWaitPushed(int waitMs);

  OMScreenImp m_oScreenImp;
  int32_t m_iCmdCode = 0;
  std::string m_strRetXml;
  OHardwareInfo m_oHardInfo;
  DialogProc m_pfnDlgProc = nullptr;
  std::string m_strDlgXml;
  std::mutex m_oStatusMutex;
  // [CDM] HopperMinCount1..8 and MinControl of the XFS configuration.
  int32_t m_aiHopperMinCount[8] = {};
  int32_t m_iMinControl = 0;

 private:
  ODScreenLink();
  ~ODScreenLink() = delete;
  void vSendDevInfo(int row);
  void vLoadHopperLimits();
  void vLockFrontScreen(bool lock);
  void vSendLoop();

  std::mutex m_mtxPush;
  std::condition_variable m_cvPush;
  std::deque<std::pair<std::string, int>> m_queue;
  bool m_bSending = false;
  std::thread m_sender;
};

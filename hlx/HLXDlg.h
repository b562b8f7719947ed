// The host link dialog "Protocol Window", its network thread and the line state.
#pragma once

#include <afxmt.h>
#include <afxwin.h>

#include <deque>

#include "CntrToTerm.h"
#include "HLXDefs.h"
#include "NetworkItf.h"
#include "TermToCntr.h"

extern HWND g_hHLXWnd;
extern HWND g_hVarnelWnd;
extern volatile int g_bHoldThreadIdle;

// The host-link lock: receives of the network thread against sends of the handlers.
CCriticalSection& HostLinkLock();
// Keeps the receives of the network thread and the dial-up thread apart (the
// network object's receive block is not shared).
CCriticalSection& ReceiveLock();
// The review lock of incoming and outgoing messages.
CMutex& HlxReviewLock();
HANDLE HoldDoneEvent();
HANDLE InServiceEvent();
HANDLE OutOfServiceEvent();
CCriticalSection& InServiceLock();
CCriticalSection& OutOfServiceLock();

#define IDD_HLX_DIALOG 102

class CHLXDlg : public CDialog {
 public:
  explicit CHLXDlg(CWnd* parent = nullptr);
  CHLXDlg(UINT templateId, CWnd* parent);
  ~CHLXDlg() override;

  BOOL OnInitDialog() override;
  void InitEnvironment();

  static DWORD WINAPI NetworkThread(LPVOID param);
  static DWORD WINAPI HoldMsgThread(LPVOID dialog);
  // 0 delivered, -1 no Varnel window, -2 three tries failed (always for CNTR_LINEDOWN).
  static int IPCSendMsg(HWND target, int code, void* data, int length);

  int GetPendingMsg(char* buf, int* len);
  void PushPendingMsg(const _DATA_BLOCK& block);
  void WriteIPCLog(const char* text);
  static void OnPipeLogText(int, const char* text, int);

  BOOL OnCopyData(CWnd* sender, COPYDATASTRUCT* data) override;
  BOOL OnCopyDataFrom(HWND sender, COPYDATASTRUCT* data);
  // Messages from Varnel are taken only from its window.
  static bool IsVarnelSender(HWND sender);

  static ONetworkItf* m_poNetwork;
  static HANDLE m_hEventConnect;

  CTermToCntr m_TermToCntr;
  CCntrToTerm m_CntrToTerm;

 protected:
  void OnOK() override {}
  void OnCancel() override {}
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  virtual void OnTermInService();
  virtual void OnTermOffline();
  virtual void OnTermOutOfService();
  virtual void OnTermMaintenance();
  virtual void OnTermExitMaintenance();
  virtual void OnTermAppDir(const char* folder);
  virtual void OnTermSendReady();
  virtual void OnTermTransReq(const void* record, int length);
  virtual void OnTermCassetteOperation(const void* record, int length);
  virtual void OnTermExitTransReq();
  virtual void OnTermDevFault(char device, char flag);
  virtual void OnTermCmdExecuteRet(const unsigned char* record, int length);
  virtual void OnTermEnterZeroState();
  virtual void OnTermExitZeroState();
  void StartHoldMsgThread();

 private:
  void Construct();

  CMutex m_mtxIPCLog;
  int m_nIPCLog = 1;
  char m_szCurDir[1024];
  std::string m_strRootDir;
  std::deque<_DATA_BLOCK*> m_dequePending;
  CMutex m_mtxPending;
  _DATA_BLOCK* m_block;
};

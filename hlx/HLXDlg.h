// The host link dialog "Protocol Window", its network thread and the line state.
#pragma once

#include <afxmt.h>
#include <afxwin.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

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

// Runs the passes over the held host messages on one kept thread, started by
// the first pass asked for. Each Start() taken while no pass runs
// (g_bHoldThreadIdle) asks for one more pass; passes run one after another.
class CHoldRunner {
 public:
  explicit CHoldRunner(CCntrToTerm& target) : m_target(target) {}
  ~CHoldRunner() { Stop(); }
  CHoldRunner(const CHoldRunner&) = delete;
  CHoldRunner& operator=(const CHoldRunner&) = delete;

  void Start();
  // Passes not yet begun are dropped. The thread is joined when no pass runs;
  // a pass that runs is left to end with the process.
  void Stop();

 private:
  void Loop();

  CCntrToTerm& m_target;
  std::mutex m_lock;
  std::condition_variable m_wake;
  int m_asked = 0;
  bool m_running = false;
  bool m_stop = false;
  std::thread m_thread;
};

class CHLXDlg : public CDialog {
 public:
  explicit CHLXDlg(CWnd* parent = nullptr);
  CHLXDlg(UINT templateId, CWnd* parent);
  ~CHLXDlg() override;

  BOOL OnInitDialog() override;
  void InitEnvironment();

  static DWORD WINAPI NetworkThread(LPVOID param);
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

 public:
  // Ends the held-message thread (at the program's end).
  void StopHoldMsgThread() { m_HoldRunner.Stop(); }

 private:
  void Construct();

  CMutex m_mtxIPCLog;
  int m_nIPCLog = 1;
  char m_szCurDir[1024];
  std::string m_strRootDir;
  std::deque<_DATA_BLOCK*> m_dequePending;
  CMutex m_mtxPending;
  _DATA_BLOCK* m_block;
  CHoldRunner m_HoldRunner{m_CntrToTerm};
};

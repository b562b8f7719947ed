// The host link dialog of the dial-up line: a permanent connection dialled
// at each connection cycle, or short connections dialled when a cardholder
// session begins and hung up after the terminal stayed idle.
#pragma once

#include "HLXDlg.h"

#define IDD_HLX_DIALUP_DIALOG 129

class CHLXDlg_Dialup : public CHLXDlg {
 public:
  explicit CHLXDlg_Dialup(CWnd* parent = nullptr);
  ~CHLXDlg_Dialup() override;

  // "rasdial /disconnect" three times, and the configured dial command.
  static void HangUp();
  static void Dial();
  static int IsConnected();
  static void SetConnected(int on);

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnTermInService() override;
  void OnTermOffline() override;
  void OnTermEnterZeroState() override;
  void OnTermExitZeroState() override;

 private:
  void StartIdleTimer();
  static DWORD WINAPI IdleTimerThread(LPVOID);
  static void StartConnection();
  static void StopConnection();
  static DWORD WINAPI ShortConnectThread(LPVOID);

  HANDLE m_hIdleTimerThread = nullptr;
};

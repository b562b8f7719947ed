// Varnel's hidden main window "ovarnel": it takes every WM_COPYDATA sent to
// Varnel and queues the host messages for the mode thread.
#pragma once

#include <afxwin.h>

#include <cstdint>

// The display program's record (5,144 bytes).
#pragma pack(push, 1)
struct tScreenAppMsg {
  int32_t iCode;
  int32_t iParam1;
  int32_t iParam2;
  int32_t iReserved;
  char acText[1032];
  char acLogText[4096];
};
#pragma pack(pop)
static_assert(sizeof(tScreenAppMsg) == 5144);

class OATMDlg : public CDialog {
 public:
  OATMDlg();
  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void OnCancel() override {}
  afx_msg BOOL OnCopyData(CWnd* sender, COPYDATASTRUCT* data) override;
  // The host link window found at initialisation (the only accepted sender
  // of host messages).
  HWND m_hProtocolWnd;

  // The three intake paths (public for tests).
  void vOnHostMessage(const COPYDATASTRUCT* data);
  void vOnScreenMessage(HWND sender, const tScreenAppMsg& msg);
  void vOnOtherMessage(const COPYDATASTRUCT* data);
  void vExitSequence();

 private:
  DECLARE_MESSAGE_MAP()
};

// Set by the exit sequence: the mode thread ends.
extern HANDLE g_hModeThreadStop;

// The link to the main application.
#include "app/CAtmcApp.h"

#include <afxwin.h>

#include <cstring>

#include "app/VistelLog.h"
#include "config/CConfiguration.h"
#include "config/tScreenRes.h"

namespace {

HWND hMainWindow() {
  CWnd* main = AfxGetMainWnd();
  return main ? main->GetSafeHwnd() : nullptr;
}

LRESULT lSend(HWND target, tScreenAppMsg& record, UINT flags, UINT timeoutMs) {
  COPYDATASTRUCT cds{0, sizeof(record), &record};
  DWORD_PTR result = 0;
  return SendMessageTimeoutA(target, WM_COPYDATA, reinterpret_cast<WPARAM>(hMainWindow()),
                             reinterpret_cast<LPARAM>(&cds), flags, timeoutMs, &result);
}

}  // namespace

CAtmcApp* CAtmcApp::oGetInstance() {
  static CAtmcApp* instance = new CAtmcApp();
  return instance;
}

int CAtmcApp::iSendKeyDown(char key) {
  tScreenAppMsg record;
  memset(&record, 0, sizeof(record));
  record.iCode = SCREENMSG_KEYDOWN;
  record.acData[0] = key;
  HWND target = FindWindowA(nullptr, kMainAppWindow);
  if (!target) return 0;
  return static_cast<int>(lSend(target, record, SMTO_NORMAL, 2000));
}

std::string CAtmcApp::sBufferFile(const std::string& name) const {
  return platform::FormatWindows("%s\\script\\Templates\\buffer_%s.txt",
                                 CConfiguration::oGetInstance()->m_strModuleFolder.c_str(), name.c_str());
}

std::u16string CAtmcApp::GetBufferContent(const std::string& name, int length, bool all) {
  // The name becomes part of a file name: only a plain name is asked for.
  if (!bIsSafeResourceName(name)) {
    vLogMessage("GetBufferContent(%s) REFUSED: NOT A BUFFER NAME.", name.c_str());
    return {};
  }
  tScreenAppMsg record;
  memset(&record, 0, sizeof(record));
  record.iCode = all ? SCREENMSG_GETBUFFERALL : SCREENMSG_GETBUFFER;
  record.iParam = length;
  // Names are held in the ANSI code page already; at most 1023 bytes go.
  memcpy(record.acData, name.data(), std::min(name.size(), sizeof(record.acData) - 1));

  // An answer left from an earlier request is never taken for this one.
  const std::string file = sBufferFile(name);
  DeleteFileA(file.c_str());
  HWND target = FindWindowA(nullptr, kMainAppWindow);
  if (!target) {
    vLogMessage("Failed GetBufferContent(%s) OnSendMessage.", name.c_str());
    return {};
  }
  if (!lSend(target, record, SMTO_BLOCK, 5000)) {
    vLogMessage("Failed GetBufferContent(%s) SendMessage: no answer.", name.c_str());
    return {};
  }
  Sleep(1);
  std::u16string text;
  bReadAnsiTextFile(file, text);
  return text;
}

void CAtmcApp::vSetScreenMode(int mode) {
  HWND main = hMainWindow();
  if (mode == 1) {
    vLogMessage("Enter Maintenance Mode.");
    ShowWindow(main, SW_HIDE);
    Sleep(1);
    ShowWindow(main, SW_HIDE);
    Sleep(1);
    ShowWindow(main, SW_MINIMIZE);
  } else {
    vLogMessage("Exit Maintenance Mode and Enter Screen Mode.");
    // Top-most and back: the window stands in front, not top-most.
    ShowWindow(main, SW_SHOW);
    Sleep(1);
    ShowWindow(main, SW_SHOWNORMAL);
  }
}

// The application object of the host link program.
#include "HLXApp.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Global.h"
#include "HLXDlg.h"
#include "HLXDlg_Dialup.h"

namespace {

CHLXDlg* g_pMainDlg = nullptr;

std::string ProgramFolder() {
  char path[1024] = "";
  GetModuleFileNameA(nullptr, path, sizeof(path));
  std::string p = path;
  size_t cut = p.rfind('\\');
  return cut == std::string::npos ? p : p.substr(0, cut);
}

}  // namespace

CHLXDlg* CHLXApp::MainDlg() { return g_pMainDlg; }
void CHLXApp::SetMainDlg(CHLXDlg* dlg) { g_pMainDlg = dlg; }

std::string MiniDumpFileName(const char* programFolder, const char* name) {
  std::string n = name ? name : "MiniDump";
  if (n.size() > 3000) n.resize(3000);
  for (char& c : n)
    if (strchr("\"*/:<>?\\|", c)) c = '#';
  SYSTEMTIME st;
  GetLocalTime(&st);
  char head[1200];
  snprintf(head, sizeof(head), "%s\\Log\\%04d%02d%02d_%02d%02d%02d_P%ld_T%ld_", programFolder ? programFolder : "",
           st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, static_cast<long>(GetCurrentProcessId()),
           static_cast<long>(GetCurrentThreadId()));
  return std::string(head) + n + ".dmp";
}

int WriteMiniDump(void*, HANDLE, const char*) {
  // No dump writer library here: the platform's crash report stands in (InstallDumpFilter).
  return 1;
}

LONG WINAPI DumpExceptionFilter(PEXCEPTION_POINTERS exceptionInfo) { return WriteMiniDump(exceptionInfo, nullptr, nullptr); }

void CHLXApp::InstallDumpFilter() {
  platform::InstallCrashReport(ProgramFolder() + "\\Log");
  SetUnhandledExceptionFilter(DumpExceptionFilter);
}

BOOL CHLXApp::InitInstance() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(CGlobal::OnUnhandledException);
  if (!CGlobal::ReadConnectionConfig()) return FALSE;
  if (!CHLXDlg::m_poNetwork) {
    CHLXDlg::m_poNetwork = CreateNetworkInstance();
    if (!CHLXDlg::m_poNetwork) {
      MessageBoxA(nullptr, "Create Network Instance failed.", "HLX", MB_OK);
      return FALSE;
    }
  }
  const tConnConfig& c = g_ConnConfig;
  CHLXDlg* dlg = nullptr;
  bool startThread = false;
  switch (c.nConnectionMode) {
    case 0:
    case 2:
    case 3:
      dlg = new CHLXDlg();
      m_pMainDlg = dlg;
      SetMainDlg(dlg);
      startThread = c.nIsNoConnectionHost == 0;
      break;
    case 1:
      // The dial-up dialog is not recorded as the LAN dialog.
      dlg = new CHLXDlg_Dialup();
      startThread = c.nDialupMode == 0 && c.nIsNoConnectionHost == 0;
      break;
    default: return FALSE;
  }
  m_pMainWnd = dlg;
  if (startThread) {
    HANDLE h = CreateThread(nullptr, 0, &CHLXDlg::NetworkThread, nullptr, 0, nullptr);
    if (h) CloseHandle(h);
  }
  CHLXDlg::m_poNetwork->vReserved1();
  dlg->DoModal();
  dlg->DestroyWindow();
  dlg->StopHoldMsgThread();
  // The network thread may still run: the dialog object stays until the process ends.
  return FALSE;
}

int CHLXApp::ExitInstance() {
  // The network thread runs until the process ends and uses the network
  // object: it is released by the process end.
  return CWinApp::ExitInstance();
}

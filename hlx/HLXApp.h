// The application object of the host link program.
#pragma once

#include <afxwin.h>

#include <string>

class CHLXDlg;

class CHLXApp : public CWinApp {
 public:
  CHLXApp() = default;
  BOOL InitInstance() override;
  int ExitInstance() override;

  static CHLXDlg* MainDlg();
  static void SetMainDlg(CHLXDlg* dlg);
  // The crash report of unhandled faults, in the program's Log folder.
  static void InstallDumpFilter();

  CHLXDlg* m_pMainDlg = nullptr;
};

// "%s\Log\%04d%02d%02d_%02d%02d%02d_P%ld_T%ld_%s.dmp" for the program folder and a name.
std::string MiniDumpFileName(const char* programFolder, const char* name);
// 0 when a debugger is attached, else 1 (as an exception filter).
int WriteMiniDump(void* exceptionInfo, HANDLE file, const char* name);
LONG WINAPI DumpExceptionFilter(PEXCEPTION_POINTERS exceptionInfo);

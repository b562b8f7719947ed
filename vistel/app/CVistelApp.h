// The display program's application: start-up of a front, rear or command
// instance, held single per kind, and the message loop.
#pragma once

#include <afxframe.h>

#include <string>
#include <vector>

class CMainFrame;
class CVistelEdgeView;
class CVistelView;

class CVistelApp : public CWinApp {
 public:
  CVistelApp();
  ~CVistelApp() override;
  // The program's arguments (after the program name).
  void vSetCommandLine(const std::vector<std::string>& arguments);
  BOOL InitInstance() override;
  // Ends the page host's engine with the program.
  int ExitInstance() override;
  // Creates the presenter view and starts its page host.
  void vCreatePresenterView();
  // The message loop; 0 at once when start-up made no main window.
  int Run();
  // The single-instance mutex of a kind: "Vistel-Front", "Vistel-Rear",
  // "CMDVistel-Front", "CMDVistel-Rear".
  static std::string sMutexName(bool cmdMode, bool rear);
  // Whether the first plain argument makes a rear instance.
  static bool bIsRearArgument(const std::vector<std::string>& arguments, bool cmdMode);

  HANDLE m_hMutex;
  CMainFrame* m_pFrame;
  CVistelEdgeView* m_pEdgeView = nullptr;
  CVistelView* m_pHtmlView = nullptr;

 private:
  std::vector<std::string> m_vecArguments;
};

extern CVistelApp theApp;

// The installed browser's major version times 1000 (9000 when unknown); the
// major version is kept in the configuration.
int iGetIEVersion();
void vSetBrowserEmulation();

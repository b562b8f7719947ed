// Start-up of the display program.
#include "app/CVistelApp.h"

#include "app/CMainFrame.h"
#include "app/VistelLog.h"
#include "config/CConfiguration.h"
#include "config/tScreenFont.h"
#include "config/tScreenRes.h"
#include "view/CVistelEdgeView.h"
#include "view/CVistelView.h"

// Starts one display program instance of a kind (front or rear, normal or command mode). It loads
// the configuration, refuses to run when a mutex of the same kind already exists, and sets the
// browser emulation value in the registry. It then loads and sizes the main frame and creates the
// presenter view. A 20 ms timer pumps the page events of whichever views are set. When start-up
// ends without a main window, Run returns 0 at once.
CVistelApp theApp;

namespace {
// The page's events reach the views on the user-interface thread.
constexpr UINT kPagePumpMs = 20;
void CALLBACK OnPagePump(HWND, UINT, UINT_PTR, DWORD) {
  // Either view pointer may be null; only those that are set are pumped.
  if (theApp.m_pEdgeView) theApp.m_pEdgeView->PumpPage(0);
  if (theApp.m_pHtmlView) theApp.m_pHtmlView->PumpPage(0);
}
}  // namespace

CVistelApp::CVistelApp() : CWinApp("Vistel"), m_hMutex(nullptr), m_pFrame(nullptr) {}

CVistelApp::~CVistelApp() {
  if (m_hMutex) CloseHandle(m_hMutex);
}

void CVistelApp::vSetCommandLine(const std::vector<std::string>& arguments) { m_vecArguments = arguments; }

std::string CVistelApp::sMutexName(bool cmdMode, bool rear) {
  // For example, cmdMode false and rear true give "Vistel-Rear".
  return std::string(cmdMode ? "CMDVistel" : "Vistel") + (rear ? "-Rear" : "-Front");
}

bool CVistelApp::bIsRearArgument(const std::vector<std::string>& arguments, bool cmdMode) {
  for (const std::string& argument : arguments) {
    // Arguments that start with "/" or "-" are skipped, and the first other argument decides:
    // {"/x","REAR"} gives true, while {"FRONT","REAR"} gives false. An empty argument is not
    // skipped, so it gives false.
    if (!argument.empty() && (argument[0] == '/' || argument[0] == '-')) continue;
    return argument == (cmdMode ? "CMDREAR" : "REAR");
  }
  return false;
}

BOOL CVistelApp::InitInstance() {
  std::string commandLine;
  // The arguments are joined with single spaces; this text then becomes the last screen of a
  // command instance.
  for (const std::string& argument : m_vecArguments) commandLine += (commandLine.empty() ? "" : " ") + argument;

  // The default records read the configuration first, as the static objects would.
  tScreenFont::oDefault();
  tScreenRes::oDefault();
  CConfiguration* conf = CConfiguration::oGetInstance();
  conf->vLoad();
  platform::InstallCrashReport(conf->m_strModuleFolder + "\\log");
  SetUnhandledExceptionFilter(lCrashFilter);

  // Any argument on a double-screen set-up turns this into a command-mode instance on the sub
  // screen.
  if (!commandLine.empty() && conf->m_bDoubleScreen) {
    conf->m_nCMDVistel = 1;
    conf->vSelectSubScreen();
    conf->m_strLastScreen = commandLine;
  }
  const bool cmdMode = conf->m_nCMDVistel != 0;
  const bool rear = bIsRearArgument(m_vecArguments, cmdMode);

  // One instance per kind: a front and a rear instance run side by side.
  const std::string mutexName = sMutexName(cmdMode, rear);
  SetLastError(0);
  // The creator of the named mutex owns it, and the handle is held until the destructor. A second
  // instance of the same name sees ERROR_ALREADY_EXISTS.
  m_hMutex = CreateMutexA(nullptr, TRUE, mutexName.c_str());
  if (m_hMutex && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(m_hMutex);
    m_hMutex = nullptr;
    vLogMessage("%s RUNS ALREADY: THIS INSTANCE ENDS.", mutexName.c_str());
    // TRUE is returned without a main window, so Run returns 0 and this instance ends quietly.
    return TRUE;
  }

  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof(version);
  // A major Windows version of 5 or lower, or a failed GetVersionExA, sets m_bOldWindows to 1 and
  // 0 respectively.
  conf->m_bOldWindows = GetVersionExA(&version) && version.dwMajorVersion <= 5 ? 1 : 0;
  vSetBrowserEmulation();

  m_pFrame = new CMainFrame();
  m_pFrame->m_bRear = rear;
  if (!m_pFrame->LoadFrame(CMainFrame::sWindowTitle(cmdMode, rear).c_str())) {
    delete m_pFrame;
    m_pFrame = nullptr;
    return FALSE;
  }
  m_pMainWnd = m_pFrame;
  vLogMessage("%s STARTED (%s PAGE HOST).", CMainFrame::sWindowTitle(cmdMode, rear).c_str(),
              conf->m_nBrowserType == 1 ? "WEBVIEW2" : "INTERNET EXPLORER");
  // vShowFullScreen returns true on every path, so this check does not end start-up.
  if (!m_pFrame->vShowFullScreen()) return FALSE;
  vCreatePresenterView();
  return TRUE;
}

void CVistelApp::vCreatePresenterView() {
  CConfiguration* conf = CConfiguration::oGetInstance();
  if (conf->m_nBrowserType == 1) {
    (new CVistelEdgeView())->OnInitialUpdate();
  } else {
    (new CVistelView())->OnInitialUpdate();
  }
  // The timer has no window, so OnPagePump is called through the message loop every 20 ms on this
  // thread.
  SetTimer(nullptr, 0, kPagePumpMs, OnPagePump);
}

int CVistelApp::ExitInstance() {
  delete m_pEdgeView;
  m_pEdgeView = nullptr;
  delete m_pHtmlView;
  m_pHtmlView = nullptr;
  return CWinApp::ExitInstance();
}

int CVistelApp::Run() {
  if (!m_pMainWnd) return 0;
  return AfxRunMessageLoop();
}

int iGetIEVersion() {
  int major = 9;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Internet Explorer", 0, KEY_QUERY_VALUE, &key) ==
      ERROR_SUCCESS) {
    auto read = [key](const char* name) {
      char text[260] = {};
      // The size leaves out one byte and the buffer starts zeroed, so the text stays terminated.
      DWORD size = sizeof(text) - 1;
      DWORD type = 0;
      if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS)
        return std::string();
      return std::string(text);
    };
    std::string text = read("svcVersion");
    // "svcVersion" is read first and "Version" only when it is missing or empty.
    if (text.empty()) text = read("Version");
    RegCloseKey(key);
    const size_t dot = text.find('.');
    // Only the digits before the first dot count: "11.0.9600" gives 11 and a return of 11000. Text
    // without a dot, or a major version below 1, keeps 9 and returns 9000.
    if (!text.empty() && dot != std::string::npos) {
      const int value = iAtoi(text.substr(0, dot));
      if (value >= 1) major = value;
    }
  }
  CConfiguration::oGetInstance()->m_nIEMajorVersion = major;
  return major * 1000;
}

void vSetBrowserEmulation() {
  const char* path = "SOFTWARE\\Microsoft\\Internet Explorer\\MAIN\\FeatureControl\\FEATURE_BROWSER_EMULATION";
  HKEY key = nullptr;
  // An existing key is opened first and created only when the open fails; when both fail, nothing
  // is written.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, 0xF, &key) != ERROR_SUCCESS &&
      RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return;
  const DWORD value = static_cast<DWORD>(iGetIEVersion());
  // The value is iGetIEVersion's result, such as 11000, written as a DWORD under the name
  // "Vistel.exe".
  RegSetValueExA(key, "Vistel.exe", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegCloseKey(key);
}

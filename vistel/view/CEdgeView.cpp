/*
 * Hosts the presenter page in a Chromium page host and connects the device controls to it.
 * OnInitialUpdate reads the control service names from controlConfig.ini, creates one control and,
 * for most families, one event sink per name, then starts the host and navigates to the main frame
 * page. When the child frame first loads, InitAllDevice runs once in the page; afterwards device
 * events reach the page either as scripts run through CallEdgeJavaScript or as web messages, and
 * text from the page comes back through OnWebMessage. Waits pump both window messages and the
 * controls, so events keep flowing while a script is pending.
 */
#include "view/CEdgeView.h"

#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include <afxwin.h>

#include "XStringTools.h"
#include "app/VistelLog.h"
#include "config/CConfiguration.h"
#include "platform/chromium_page_host.h"
#include "player/CScreenCoordinator.h"

namespace {

constexpr const char* kMainFramePage = "reserved/main_frame_edge.html";
// Timer id set on the main window after page init, with a 500 ms period.
constexpr UINT kFirstScreenTimer = 4400;

// The maker's COM objects and custom controls are not part of this
// platform: their creation fails as an unregistered class would.
HRESULT CoCreateInstance(const char* what) {
  vLogMessage("CoCreateInstance NOT AVAILABLE (%s)", what);
  // Callers test the result with < 0, and E_FAIL is negative, so every creation through this
  // function takes the failure branch.
  return E_FAIL;
}

// Arguments are copied in order, since the sink reads them by position against its row letters.
std::vector<tEventArg> vEventArgs(const std::vector<platform::ControlArg>& args) {
  std::vector<tEventArg> out;
  for (const platform::ControlArg& a : args) out.push_back(tEventArg{a.value, a.text});
  return out;
}

// Order in which the control list is read, by index of kFamilyNames.
// kFamilyNames: IDC SIU PIN PTR CIM NETWORK CDM BCR CHK CRD DEP CAM IPM.
constexpr int kReadOrder[CEdgeView::kFamilies] = {0, 3, 2, 1, 4, 5, 6, 7, 8, 10, 9, 12, 11};
// Order of creation: IDC SIU CIM PIN NETWORK CDM BCR CHK CRD DEP CAM IPM PTR.
constexpr int kCreateOrder[CEdgeView::kFamilies] = {0, 1, 4, 2, 5, 6, 7, 8, 9, 10, 11, 12, 3};

// The error_code overload keeps a failing current_path from throwing; "." is used instead.
std::string NativeCurrentFolder() {
  std::error_code ec;
  std::string here = std::filesystem::current_path(ec).string();
  return ec ? std::string(".") : here;
}

std::string CurrentFolder() {
  char buf[1020] = {};
  // GetCurrentDirectoryA returns 0 on failure and the needed size when the path does not fit in
  // 1019 characters; any n outside 1..1019 falls back to ".".
  DWORD n = GetCurrentDirectoryA(sizeof buf - 1, buf);
  return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string(".");
}

}  // namespace

// The index into this array is the family number used by kReadOrder, kCreateOrder, m_szNames and
// oNewSink; reordering it changes which sink each family gets.
const char* const CEdgeView::kFamilyNames[kFamilies] = {"IDC", "SIU", "PIN",  "PTR", "CIM", "NETWORK", "CDM",
                                                        "BCR", "CHK", "CRD", "DEP", "CAM", "IPM"};

// This constructor owns its host through m_pOwnHost; the other borrows one that must outlive the
// view. Every call goes through m_pHost in both cases.
CEdgeView::CEdgeView()
    : m_pOwnHost(std::make_unique<platform::ChromiumPageHost>(NativeCurrentFolder())), m_pHost(m_pOwnHost.get()) {
  vConstruct();
}

CEdgeView::CEdgeView(platform::PageHost& host) : m_pHost(&host) { vConstruct(); }

void CEdgeView::vConstruct() {
  m_strHostName = "Kib.Screen";
  m_strRootUrl = CConfiguration::oGetInstance()->m_strEdgeHttpHead + m_strHostName + "/";
  // Manual-reset events stay signalled until ResetEvent, which CallEdgeJavaScript does at each
  // call. The second is named, so any process opening that name gets the same event.
  m_hScriptCompleted = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  m_hProcessEventCompleted = CreateEventA(nullptr, TRUE, FALSE, "KIB_APP_HTML_PROCESS_EVENT_COMPLETED");
}

CEdgeView::~CEdgeView() {
  // The controls let go of the sinks before the view goes.
  for (auto& control : m_vecDeviceControls) control->Unadvise();
  // The controls go before m_vecDeviceSinks, whose members their callbacks hold as raw pointers.
  m_vecDeviceControls.clear();
  CloseWebView();
  if (m_hScriptCompleted) CloseHandle(m_hScriptCompleted);
  if (m_hProcessEventCompleted) CloseHandle(m_hProcessEventCompleted);
}

void CEdgeView::OnInitialUpdate() {
  // Names are read before controls are created, and sinks are attached before the host starts, so
  // no page load can reach InitPageDevices without them.
  LoadControlConfig();
  CreateDeviceObjects();
  CreateWebView();
}

void CEdgeView::CreateWebView() {
  // Any earlier host session is stopped first, so a second call restarts instead of stacking
  // sessions.
  CloseWebView();
  if (!m_pHost->Start(this, m_nWidth, m_nHeight)) {
    vLogMessage("Failed to create webview environment");
    return;
  }
  m_bWebViewReady = true;
  std::string root = CurrentFolder();
  // Backslashes become slashes and a trailing slash is added before MakeUpper; e.g. C:\App becomes
  // C:/App/ first.
  for (char& c : root)
    if (c == '\\') c = '/';
  if (root.empty() || root.back() != '/') root += '/';
  m_strRootFolder = XStringTools(root).MakeUpper();
  // The folder is served on the display origin, so pages and frames share one origin.
  m_strRootUrl = platform::ChromiumPageHost::PageUrl("");
  // The engine serves the working folder on the display origin.
  std::string page = platform::ChromiumPageHost::PageUrl(sMainFramePage());
  if (!m_pHost->Navigate(page)) vLogMessage("Failed to create webview");
}

std::string CEdgeView::sMainFramePage() const { return kMainFramePage; }

void CEdgeView::CloseWebView() {
  // Stop runs only after a successful Start; the flag clears either way.
  if (m_bWebViewReady) m_pHost->Stop();
  m_bWebViewReady = false;
}

void CEdgeView::vResizePage(int width, int height) {
  // Zero or negative sizes are ignored. The size is kept even before the host is ready, so the
  // next CreateWebView starts at it.
  if (width <= 0 || height <= 0) return;
  m_nWidth = width;
  m_nHeight = height;
  if (m_bWebViewReady && !m_pHost->Resize(width, height)) vLogMessage("Resize of the page to %dx%d failed", width, height);
}

int CEdgeView::PumpPage(unsigned timeoutMs) {
  int delivered = 0;
  // Controls are pumped first; if any delivered an event the host is pumped without waiting. E.g.
  // 2 control events with timeout 50 give Pump(0).
  for (auto& control : m_vecDeviceControls) delivered += control->Pump();
  if (!m_bWebViewReady) return delivered;
  return delivered + m_pHost->Pump(delivered > 0 ? 0 : timeoutMs);
}

int CEdgeView::CallEdgeJavaScript(DWORD dwTimeoutMs, BOOL bWait, BOOL, std::string script) {
  // Reset at each call, so a set state means this call got its answer.
  ResetEvent(m_hScriptCompleted);
  m_nScriptResult = 0;
  // Arguments may carry a customer's data: the default log level names the function only.
  if (CConfiguration::oGetInstance()->m_nDebugMode == 1)
    vLogMessage("%s", script.c_str());
  else
    vLogMessage("%s(<%zu characters>)", script.substr(0, script.find('(')).c_str(), script.size());
  if (!m_bWebViewReady) {
    vLogMessage("CallEdgeJavaScript failed");
    return 0;
  }
  vLogMessage("CallEdgeJavaScript Success");
  // Each call waits for its own answer, so a call made inside another's wait
  // cannot end or change the outer one.
  std::string value;
  // A zero timeout means 600000 ms, ten minutes, not an endless wait.
  unsigned limit = dwTimeoutMs == 0 ? 600000u : dwTimeoutMs;
  bool answered = m_pHost->ExecuteScript(script, &value, limit);
  // Only the literal values true or 1 count as success; any other value, or no answer in time,
  // gives 0.
  int result = answered && (value == "true" || value == "1") ? 1 : 0;
  if (answered) {
    vLogMessage("OnNormalExecuteScriptCompleted");
    SetEvent(m_hScriptCompleted);
  }
  // Without bWait, 0 is returned and m_nScriptResult keeps the 0 set above.
  if (!bWait) return 0;
  vLogMessage(answered ? "WaitForSingleObjectAndMsg CallEdgeJavaScript Success."
                       : "WaitForSingleObjectAndMsg CallEdgeJavaScript TimeOut.");
  m_nScriptResult = result;
  return result;
}

DWORD CEdgeView::WaitForSingleObjectAndMsg(HANDLE handle, DWORD dwTimeoutMs, BOOL bPumpMessage) {
  // Here zero means wait forever, unlike CallEdgeJavaScript.
  DWORD limit = dwTimeoutMs == 0 ? INFINITE : dwTimeoutMs;
  if (!bPumpMessage) return WaitForSingleObject(handle, limit);
  DWORD start = GetTickCount();
  for (;;) {
    // The handle is checked every 2 ms; between checks one window message is dispatched, or else
    // controls and page are pumped, with a sleep only when nothing came.
    if (WaitForSingleObject(handle, 2) == 0) return 0;
    MSG msg;
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    } else if (PumpPage(0) == 0) {
      Sleep(2);
    }
    // DWORD subtraction keeps the elapsed time right across a GetTickCount wrap.
    if (dwTimeoutMs != 0 && GetTickCount() - start > dwTimeoutMs) return WAIT_TIMEOUT;
  }
}

void CEdgeView::LoadControlConfig() {
  CConfiguration* config = CConfiguration::oGetInstance();
  std::string file = config->m_strModuleFolder + "\\controlConfig.ini";
  // Slots are read index by index across all families, and a missing ServiceName leaves no gap.
  // E.g. IDC_0 and IDC_2 set with IDC_1 empty fill IDC's names 0 and 1.
  for (int n = 0; n < kSlots; ++n) {
    for (int family : kReadOrder) {
      std::string section = std::string(kFamilyNames[family]) + "_" + std::to_string(n);
      char value[1020] = {};
      GetPrivateProfileStringA(section.c_str(), "ServiceName", "", value, sizeof value, file.c_str());
      if (!value[0]) continue;
      std::u16string wide = sAnsiToWide(value);
      // A name needs room for its terminating zero, so at most kNameChars - 1 characters are
      // taken.
      if (wide.size() >= kNameChars) {
        vLogMessage("%s ServiceName longer than %d characters refused", section.c_str(), kNameChars - 1);
        continue;
      }
      int& count = m_nNameCount[family];
      std::copy(wide.begin(), wide.end(), m_szNames[family][count]);
      m_szNames[family][count][wide.size()] = 0;
      ++count;
    }
  }
}

void CEdgeView::CreateDeviceObjects() {
  for (const char* member : {"m_pKibApp", "m_pKibHoldwell", "m_pKibDBConnector", "m_pKibMessage", "m_pKibCheque"}) {
    if (CoCreateInstance(member) < 0) {
      vLogMessage("%s CoCreateInstance Failed.", member);
      continue;
    }
    // The object exists: its sink is attached to this view.
    if (!strcmp(member, "m_pKibApp")) m_oAppSink.m_pView = this;
    if (!strcmp(member, "m_pKibCheque")) m_oChequeSink.m_pView = this;
  }
  // Creation follows kCreateOrder, so PTR controls come last though PTR is family 3.
  for (int family : kCreateOrder) {
    for (int i = 0; i < m_nNameCount[family]; ++i) {
      std::string name = sWideToAnsi(m_szNames[family][i]);
      std::unique_ptr<platform::DeviceControl> control = platform::CreateDeviceControl(kFamilyNames[family], name);
      if (!control) {
        vLogMessage("%s CoCreateInstance Failed.", name.c_str());
        continue;
      }
      // A control whose family has no sink is still kept, but its events go nowhere.
      if (std::unique_ptr<CDeviceEventSink> sink = oNewSink(family, m_szNames[family][i])) {
        sink->m_pView = this;
        CDeviceEventSink* target = sink.get();
        // Moving the unique_ptr into m_vecDeviceSinks does not move the sink, so the captured
        // pointer stays valid.
        control->Advise([target](int dispid, const std::vector<platform::ControlArg>& args) {
          target->Invoke(dispid, vEventArgs(args));
        });
        m_vecDeviceSinks.push_back(std::move(sink));
      }
      m_vecDeviceControls.push_back(std::move(control));
    }
  }
  CreateCustomControls();
}

std::unique_ptr<CDeviceEventSink> CEdgeView::oNewSink(int family, const std::u16string& name) {
  // kFamilyNames: IDC SIU PIN PTR CIM NETWORK CDM BCR CHK CRD DEP CAM IPM.
  switch (family) {
    case 0: return std::make_unique<CDeviceEventIDC>(name);
    case 1: return std::make_unique<CDeviceEventSIU>(name);
    case 2: return std::make_unique<CDeviceEventPIN>(name);
    case 3: return std::make_unique<CDeviceEventPTR>(name);
    case 4: return std::make_unique<CDeviceEventCIM>(name);
    case 5: return std::make_unique<CDeviceEventNetwork>(name);
    case 6: return std::make_unique<CDeviceEventCDM>(name);
    case 7: return std::make_unique<CDeviceEventBCR>(name);
    case 8: return std::make_unique<CDeviceEventCHK>(name);
    case 10: return std::make_unique<CDeviceEventDEP>(name);
    case 11: return std::make_unique<CDeviceEventCAM>(name);
    case 12: return std::make_unique<CDeviceEventIPM>(name);
    default: return nullptr;  // the card dispenser has no sink
  }
}

void CEdgeView::CreateCustomControls() {
  CConfiguration* config = CConfiguration::oGetInstance();
  // At most 100 entries are read, even if the configured count is larger.
  for (int i = 0; i < config->m_nCustomControlCount && i < 100; ++i) {
    std::string name = sWideToAnsi(config->m_aCustomControls[i].szName);
    if (CoCreateInstance(name.c_str()) < 0) vLogMessage("%s CoCreateInstance Failed.", name.c_str());
    else vLogMessage("%s CoCreateInstance Success.", name.c_str());
  }
}

void CEdgeView::InitPageDevices() {
  // The argument enters the script as a JSON string literal.
  std::string head = CConfiguration::oGetInstance()->m_strEdgeHttpHead;
  // Invalid UTF-8 in the header is replaced instead of making dump throw.
  std::string script = "InitAllDevice(" + nlohmann::json(head).dump(-1, ' ', false,
                                                                    nlohmann::json::error_handler_t::replace) +
                       ");";
  std::string value;
  if (!m_bWebViewReady) {
    vLogMessage("m_webView->ExecuteScript InitAllDevice() failed");
    return;
  }
  // InitAllDevice gets 9 seconds; success means only that the host answered, and the returned
  // value is not read.
  OnInitExecuteScriptCompleted(m_pHost->ExecuteScript(script, &value, 9000));
}

void CEdgeView::OnInitExecuteScriptCompleted(bool succeeded) {
  vLogMessage(succeeded ? "OnInitExecuteScriptCompleted Success" : "OnInitExecuteScriptCompleted failed");
  CScreenCoordinator::oGetInstance();
  // The timer is set only when a main window exists and bFirstScreenTimerOnInit allows it.
  if (CWnd* frame = AfxGetMainWnd(); frame && bFirstScreenTimerOnInit()) frame->SetTimer(kFirstScreenTimer, 500, nullptr);
}

int CEdgeView::ProcessAllDeviceEvent(BOOL bWait, BOOL bPumpMessage, std::string jsonText) {
  // The event text enters the script as a JSON string literal: a quote in a
  // device name cannot end the argument early or run as script.
  std::string literal = nlohmann::json(jsonText).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // The page's handler gets 9 seconds to answer.
  return CallEdgeJavaScript(9000, bWait, bPumpMessage, "ProcessAllDeviceEvent(" + literal + ");");
}

int CEdgeView::RegisterCtrlWnd() {
  std::string script = "RegisterCtrlWnd('');";
  vLogMessage("%s", script.c_str());
  // With a 1 ms timeout the result is 1 only if the page answers true or 1 that fast.
  return CallEdgeJavaScript(1, TRUE, TRUE, script);
}

LRESULT CEdgeView::OnDeviceEventMessage(WPARAM wParam, LPARAM) {
  // wParam carries a null-terminated UTF-16 text; a zero wParam sends an empty event text.
  const char16_t* text = reinterpret_cast<const char16_t*>(wParam);
  ProcessAllDeviceEvent(TRUE, TRUE, text ? sWideToUtf8(text) : std::string());
  return 0;
}

void CEdgeView::OnWebMessageText(const std::string& text) {
  std::vector<XStringTools> f = XStringTools(text).Split(",");
  size_t n = f.size();
  // Fields are comma-separated; e.g. "MainFrame,OnKeyPress,x,65" passes 65 masked to its low byte,
  // and field 2 is not used.
  if (n >= 4 && f[0] == "MainFrame") {
    if (f[1] == "OnMouseUp") {
      (void)atoi(f[2].c_str());
      (void)atoi(f[3].c_str());
    } else if (f[1] == "OnKeyPress" && CConfiguration::oGetInstance()->m_nDisableRecvKeyDownMsg == 0) {
      vOnKey(static_cast<char>(atoi(f[3].c_str()) & 0xFF));
    }
  } else if ((n == 2 || n == 3) && f[0] == "MainFrame" &&
             (f[1] == "SetVirtualHostNameToFolderMapping" || f[1] == "ClearVirtualHostNameToFolderMapping")) {
    // The page may not remap the host's folder nor open a dialog box.
    vLogMessage("web message %s ignored", f[1].c_str());
  }
}

void CEdgeView::OnWebMessage(const std::string& json) {
  nlohmann::json m = nlohmann::json::parse(json, nullptr, false);
  // Unparsable or non-string JSON becomes empty text, which matches no branch.
  OnWebMessageText(!m.is_discarded() && m.is_string() ? m.get<std::string>() : std::string());
}

void CEdgeView::OnFrameNavigated(const std::string&) {}

void CEdgeView::OnLoadCompleted(const std::string&, bool) {
  // about:blank is skipped, so only real frame URLs fire.
  if (m_strFrameUrl != "about:blank") FireNavigateComplete(m_strFrameUrl, "");
}

void CEdgeView::OnBindingCalled(const std::string&, const std::string&) {}

void CEdgeView::OnChildFrameNavigating(const std::string& url) {
  m_strFrameUrl = url;
  if (m_strFrameUrl != "about:blank") OnBeforeNavigate2(m_strFrameUrl);
}

void CEdgeView::OnBeforeNavigate2(const std::string& url) {
  BOOL cancel = FALSE;
  FireOnBeforeNavigate(url, "", &cancel);
}

void CEdgeView::OnChildFrameLoaded(const std::string& url) {
  // Devices are initialised on the first child-frame load only; later loads skip InitPageDevices.
  if (!m_bDevicesInitialised) {
    m_bDevicesInitialised = 1;
    InitPageDevices();
  }
  if (m_strFrameUrl != "about:blank") FireNavigateComplete(m_strFrameUrl, "");
  OnChildFrameLoadedUrl(url);
}

// Each of these hooks does nothing here and returns TRUE.
BOOL CEdgeView::FireDocumentComplete(std::string, std::string) { return TRUE; }
BOOL CEdgeView::FireNavigateComplete(std::string, std::string) { return TRUE; }
BOOL CEdgeView::FireOnBeforeNavigate(std::string, std::string, BOOL*) { return TRUE; }
BOOL CEdgeView::FireOnNavigateError(std::string, std::string, BOOL*) { return TRUE; }
BOOL CEdgeView::FireOnMouseButtonUp(int, int) { return TRUE; }
void CEdgeView::vOnTouch(int, int) {}
void CEdgeView::vOnKey(char) {}

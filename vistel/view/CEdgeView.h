// The view that shows the display program's pages on the browser engine:
// it starts the page host, loads the main frame page of the working folder,
// reports the child frame's navigations to its hooks, reads the page's web
// messages, runs script calls and hands the device names to the page.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>
#include <string>

#include "platform/device_control.h"
#include "platform/page_host.h"
#include "view/CDeviceEventSinks.h"

class CEdgeView : private platform::PageHostEvents {
 public:
  static constexpr int kFamilies = 13;
  static constexpr int kSlots = 10;
  static constexpr int kNameChars = 128;  // with the terminating NUL
  // The device families in the order of their member tables.
  static const char* const kFamilyNames[kFamilies];

  // The view on the engine page host of the working folder.
  CEdgeView();
  // The view on the given host (not owned).
  explicit CEdgeView(platform::PageHost& host);
  ~CEdgeView() override;
  CEdgeView(const CEdgeView&) = delete;
  CEdgeView& operator=(const CEdgeView&) = delete;

  // Reads the control list, creates the device objects and starts the browser.
  virtual void OnInitialUpdate();
  void CreateWebView();
  // The main frame page of the working folder that CreateWebView loads.
  virtual std::string sMainFramePage() const;
  void CloseWebView();
  // The view's new size; the page takes it at once when the browser runs.
  void vResizePage(int width, int height);
  // Runs script in the top page; with bWait, waits up to dwTimeoutMs (0: no
  // limit). 1 when the script's value was true or the number 1, else 0.
  int CallEdgeJavaScript(DWORD dwTimeoutMs, BOOL bWait, BOOL bPumpMessage, std::string script);
  // 0 when the handle was set, 258 on time-out; 0 ms is no limit. With
  // bPumpMessage the thread's messages and the page's events are dispatched.
  DWORD WaitForSingleObjectAndMsg(HANDLE handle, DWORD dwTimeoutMs, BOOL bPumpMessage);

  void LoadControlConfig();
  void CreateDeviceObjects();
  void CreateCustomControls();
  void InitPageDevices();
  virtual void OnInitExecuteScriptCompleted(bool succeeded);
  // Whether the page's answer to InitAllDevice starts the first-screen timer.
  virtual bool bFirstScreenTimerOnInit() const { return true; }
  // The page function with the JSON event text; result as CallEdgeJavaScript.
  int ProcessAllDeviceEvent(BOOL bWait, BOOL bPumpMessage, std::string jsonText);
  int RegisterCtrlWnd();
  // Window message 1226: wParam a NUL-ended UTF-16 JSON text (null: empty).
  LRESULT OnDeviceEventMessage(WPARAM wParam, LPARAM lParam);
  // The page's web message text (already taken out of its JSON string).
  void OnWebMessageText(const std::string& text);

  virtual BOOL FireDocumentComplete(std::string url, std::string text);
  virtual BOOL FireNavigateComplete(std::string url, std::string text);
  virtual BOOL FireOnBeforeNavigate(std::string url, std::string text, BOOL* pbCancel);
  // A frame of the page starts a navigation: the page is asked first.
  virtual void OnBeforeNavigate2(const std::string& url);
  virtual BOOL FireOnNavigateError(std::string url, std::string text, BOOL* pbCancel);
  virtual BOOL FireOnMouseButtonUp(int x, int y);
  virtual void vOnTouch(int x, int y);
  virtual void vOnKey(char key);

  platform::PageHost& Host() { return *m_pHost; }
  // Delivers the device controls' and the page's pending events, waiting up
  // to timeoutMs for the page's first.
  int PumpPage(unsigned timeoutMs);

  bool m_bWebViewReady = false;  // the page host started
  int m_bDevicesInitialised = 0;
  std::string m_strHostName;
  std::string m_strRootUrl;
  std::string m_strRootFolder;
  HANDLE m_hScriptCompleted = nullptr;
  int m_nScriptResult = 0;
  std::string m_strFrameUrl;
  HANDLE m_hProcessEventCompleted = nullptr;
  int m_nWidth = 1024;
  int m_nHeight = 768;

  // The sinks of the application and cheque objects, built with the view and
  // attached when their object exists; one sink per device control created.
  CDeviceEventAPP m_oAppSink;
  CDeviceEventCheque m_oChequeSink;
  std::vector<std::unique_ptr<CDeviceEventSink>> m_vecDeviceSinks;
  // The device controls created (stand-ins over the simulated terminal);
  // their events reach the sinks when the view pumps its page.
  std::vector<std::unique_ptr<platform::DeviceControl>> m_vecDeviceControls;
  // A new sink of the family (index of kFamilyNames) for a created control.
  static std::unique_ptr<CDeviceEventSink> oNewSink(int family, const std::u16string& name);

  char16_t m_szNames[kFamilies][kSlots][kNameChars] = {};
  int m_nNameCount[kFamilies] = {};

 protected:
  // A frame inside the top page finished loading url (after the hooks ran).
  virtual void OnChildFrameLoadedUrl(const std::string&) {}

 private:
  void OnFrameNavigated(const std::string& url) override;
  void OnLoadCompleted(const std::string& url, bool success) override;
  void OnWebMessage(const std::string& json) override;
  void OnBindingCalled(const std::string& name, const std::string& argumentsJson) override;
  void OnChildFrameNavigating(const std::string& url) override;
  void OnChildFrameLoaded(const std::string& url) override;
  void vConstruct();

  std::unique_ptr<platform::PageHost> m_pOwnHost;
  platform::PageHost* m_pHost;
};

// The browser page host with the display program's page logic: pages shown
// through rotating page files in the child frame of the main frame page,
// page files completed from their fill markers, the page functions the host
// calls, and the idle and movie timers of the view.
#pragma once

#include <afxwin.h>

#include <string>
#include <vector>

#include "view/CEdgeView.h"

class CCommonView;

constexpr UINT_PTR kSnapshotTimer = 2021;
constexpr UINT_PTR kMovieTimer = 2022;
constexpr UINT_PTR kPendingScriptTimer = 2023;
constexpr UINT_PTR kFirstIdleTimer = 2024;
constexpr int kIdleTimers = 51;

class CExtendEdgeView : public CEdgeView, public CWnd {
 public:
  CExtendEdgeView();
  explicit CExtendEdgeView(platform::PageHost& host);
  ~CExtendEdgeView() override;

  // The view's own window, whose timers drive the idle and movie waits.
  BOOL CreateViewWindow();

  // Page composition and loading.
  int ShowHtmlByFile(const std::u16string& html);
  int ShowHtmlByMemory(const std::u16string& html);
  int ShowHtmlFileByMemory(const std::u16string& path);
  int InsertBaseHref(const std::u16string& path);
  int FillNamedHtmlFile(const std::u16string& path);
  // The rotating page file that the next ShowHtmlByFile writes (1 to 10).
  static std::string sPageFilePath(int number);

  // Page functions.
  void ExecuteScriptEx(const std::string& script, const std::string& language);
  int LoadChildFrameSrc(const std::u16string& path);
  int UpdateChildFrameFromLastChild(const std::u16string& html);
  int InsertDivToChildFrame(const std::u16string& tag, const std::u16string& html);
  int InsertDivToChildFrameByTag(const std::u16string& tag, const std::u16string& html);
  int ChangeDivToChildFrameByTag(const std::u16string& tag);
  int ChangeDivToChildFrame(const std::u16string& tag);
  int DeleteDIVFromID(const std::u16string& id);
  int DynamicInsertHtml(const std::u16string& id, const std::u16string& html);
  int RemoveElement(const std::u16string& id);
  int InsertHtmlAfter(const std::u16string& anchor, const std::u16string& html, const std::u16string& script,
                      int* result);
  int OnLoadingCompletion();
  void DisconnectAllEvents();
  BOOL FireDocumentComplete(std::string url, std::string text) override;
  BOOL FireNavigateComplete(std::string url, std::string text) override;
  BOOL FireOnBeforeNavigate(std::string url, std::string text, BOOL* pbCancel) override;
  BOOL FireOnNavigateError(std::string url, std::string text, BOOL* pbCancel) override;
  BOOL FireOnMouseButtonUp(int x, int y) override;

  // Idle and movie timers.
  int StartIdleDelay(unsigned timeoutMs, int movie, int switchOut);
  int StopIdleDelay();
  void OnTimer(UINT_PTR id) override;

  // The page file shown last has loaded in the child frame.
  void OnPageFileLoaded(const std::string& url);
  void OnInitExecuteScriptCompleted(bool succeeded) override;

  CCommonView* m_pCommonView = nullptr;
  int m_nViewNumber = 0;
  int m_bSleepAfterLoad = 0;
  int m_bShowScrollBars = 0;
  int m_bDdcMoviePlaying = 0;
  int m_bSwitchOutOnIdle = 0;
  std::u16string m_strPendingScript;
  // The page text of ShowHtmlFileByMemory.
  std::u16string m_strMemoryPage;
  // Address of the page file shown last, and whether its load signals the end of the screen.
  std::string m_strShownPage;
  int m_bSignalOnLoad = 0;

 protected:
  void OnChildFrameLoadedUrl(const std::string& url) override;

 private:
  void vConstructView();
  // "View[n], " and the text, to the debug log.
  void vViewLog(const std::string& text) const;
  // A non-waiting page call; queued until the page has answered InitAllDevice.
  void vRun(const std::string& script);
  // A waiting page call: 1 when the page answered true.
  int iRunAndWait(const std::string& script);
  std::vector<std::string> m_vecQueued;
};

// A text as a JSON string literal for script text.
std::string sScriptString(const std::u16string& text);

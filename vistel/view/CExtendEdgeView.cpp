/*
 * Drives the browser page of a display view. Screen texts are either written to one of ten
 * rotating page files under tempHtml or passed straight into the child frame, each through a call
 * to a function of the main frame page. Script calls made before the page has answered are held in
 * m_vecQueued and replayed in order once it answers. Navigation hooks forward each event to a page
 * function of the same name. The child frame's load of the page file shown last completes the
 * screen: the coordinator is told and, when requested, the screen-end events are set. The view
 * window's timers run the idle time-out, the movie poll and the pending script.
 */
#include "view/CExtendEdgeView.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "XStringTools.h"
#include "app/VistelLog.h"
#include "config/CConfiguration.h"
#include "host/CReplaceKeys.h"
#include "platform/path.h"
#include "player/CScreenCoordinator.h"
#include "player/PlayerText.h"
#include "view/PageFill.h"

namespace {

// Counter shared by all views: each new view takes the next number, starting at 1, for its window
// title and log prefix.
int g_nViews = 0;
// Last page file number used, shared by all views; ShowHtmlByFile moves it through 1 to 10 and
// then back to 1.
int g_nPageFile = 0;
// Last idle timer slot used, shared by all views; starting at -1 makes the first StartIdleDelay
// take slot 0.
int g_nIdleIndex = -1;

CConfiguration* Conf() { return CConfiguration::oGetInstance(); }

// Page texts may carry a customer's data: the default log level names their size only.
std::string sLoggedPage(const std::u16string& html) {
  // Debug mode 1 logs the full text; any other mode logs only its length, so a 42-unit text
  // appears as <42 characters>.
  if (Conf()->m_nDebugMode == 1) return sWideToUtf8(html);
  return "<" + std::to_string(html.size()) + " characters>";
}

std::u16string sAddressForPage(std::u16string url) {
  for (char16_t& c : url) {
    if (c == u'"') c = u'\'';
    if (c == u'\\') c = u'/';
  }
  return url;
}

std::u16string sOneLine(const std::u16string& html) {
  std::u16string out;
  out.reserve(html.size());
  // Carriage returns and line feeds are dropped and double quotes become single quotes, so the
  // markup reaches the page as one line.
  for (char16_t c : html) {
    if (c == u'\r' || c == u'\n') continue;
    out += c == u'"' ? u'\'' : c;
  }
  return out;
}

}  // namespace

std::string sScriptString(const std::u16string& text) {
  // The UTF-8 text is dumped as a quoted, escaped JSON string; invalid UTF-8 is replaced rather
  // than throwing.
  const std::string literal =
      nlohmann::json(sWideToUtf8(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // No closing script tag in a script text, wherever it ends up.
  std::string out;
  out.reserve(literal.size());
  for (char c : literal) {
    if (c == '<') out += "\\u003c";
    else out += c;
  }
  return out;
}

CExtendEdgeView::CExtendEdgeView() : CEdgeView() { vConstructView(); }
CExtendEdgeView::CExtendEdgeView(platform::PageHost& host) : CEdgeView(host) { vConstructView(); }

// Numbers are only ever incremented, so the first view is 1 and the third is 3.
void CExtendEdgeView::vConstructView() { m_nViewNumber = ++g_nViews; }

CExtendEdgeView::~CExtendEdgeView() {
  DisconnectAllEvents();
  // Timers are killed only while the window exists.
  if (m_hWnd) StopIdleDelay();
}

BOOL CExtendEdgeView::CreateViewWindow() {
  // A second call keeps the existing window; the title carries the view number, e.g. Vistel View
  // 2.
  if (m_hWnd) return TRUE;
  return CreateBound(("Vistel View " + std::to_string(m_nViewNumber)).c_str(), 0);
}

void CExtendEdgeView::vViewLog(const std::string& text) const {
  vLogMessage("View[%d], %s", m_nViewNumber, text.c_str());
}

std::string CExtendEdgeView::sPageFilePath(int number) {
  return Conf()->m_strModuleFolder + "\\tempHtml\\VISTEPFILES" + std::to_string(number) + ".HTML";
}

int CExtendEdgeView::ShowHtmlByFile(const std::u16string& html) {
  CConfiguration* conf = Conf();
  vViewLog("persisted html[" + sLoggedPage(html) + "]");
  // Pre-increment wraps after 10, giving 1, 2, ..., 10, 1, so the 11th page overwrites the first
  // file.
  if (++g_nPageFile > 10) g_nPageFile = 1;
  const std::string path = sPageFilePath(g_nPageFile);
  // References to the program folder become relative to tempHtml.
  std::u16string text = sReplaceAllW(html, sWide(m_strRootFolder), u"../");
  // Both the lower-cased and the stored spelling of the module folder become .., because the page
  // file sits one folder below it.
  text = sReplaceAllW(text, sWide(XStringTools(conf->m_strModuleFolder).MakeLower()), u"..");
  text = sReplaceAllW(text, sWide(conf->m_strModuleFolder), u"..");
  // A failed write returns 0 before the loading flag or the screen-end request is touched.
  if (!bWriteFileAtomically(path, sWideToUtf8(text))) {
    vViewLog("page file " + path + " not written");
    return 0;
  }
  conf->m_bPageLoading = 0;
  // The end of the screen is signalled when the page file has loaded.
  m_bSignalOnLoad = conf->m_bSignalOnScreenEnd;
  // The address stored here is the one OnChildFrameLoadedUrl compares against to finish the
  // screen.
  LoadChildFrameSrc(sWide(path));
  Sleep(1);
  // The request is consumed here; from now on, whether the end is signalled rests only on
  // m_bSignalOnLoad.
  conf->m_bSignalOnScreenEnd = 0;
  return 1;
}

int CExtendEdgeView::ShowHtmlByMemory(const std::u16string& html) {
  vViewLog("load memory html[" + sLoggedPage(html) + "]");
  // The child frame shows the text itself; the page keeps its bridge.
  vRun("show_child_frame_html(" + sScriptString(html) + ");");
  return 1;
}

int CExtendEdgeView::ShowHtmlFileByMemory(const std::u16string& path) {
  std::u16string text;
  const std::string p = sWideToAnsi(path);
  // A missing file returns 0 and leaves m_strMemoryPage unchanged.
  if (!bPathExists(p)) return 0;
  bReadTextFile(p, text);
  m_strMemoryPage = text;
  // The page is shown without an address of its own, so the base href lets its relative references
  // resolve against the file's place under the root URL.
  InsertBaseHref(path);
  vViewLog("load memory html[" + sLoggedPage(m_strMemoryPage) + "]");
  vRun("show_child_frame_html(" + sScriptString(m_strMemoryPage) + ");");
  return 1;
}

int CExtendEdgeView::InsertBaseHref(const std::u16string& path) {
  // The page is shown on the display origin: the base is the file's address there.
  std::u16string address = XStringToolsW(path).MakeUpper();
  for (char16_t& c : address)
    if (c == u'\\') c = u'/';
  // The path is upper-cased first, so m_strRootFolder matches only in its upper-case form.
  address = sReplaceAllW(address, sWide(m_strRootFolder), sWide(m_strRootUrl));
  std::u16string escaped;
  // Quotes and '<' are escaped so the address cannot close the href attribute or open a tag.
  for (char16_t c : address) {
    if (c == u'"') escaped += u"&quot;";
    else if (c == u'<') escaped += u"&lt;";
    else escaped += c;
  }
  // Only a literal lower-case <head> is matched; a page without one gets no base.
  m_strMemoryPage = sReplaceAllW(m_strMemoryPage, u"<head>", u"<head>\n <base href=\"" + escaped + u"\"/>");
  return 1;
}

int CExtendEdgeView::FillNamedHtmlFile(const std::u16string& path) { return iFillNamedHtmlFile(path); }

void CExtendEdgeView::ExecuteScriptEx(const std::string& script, const std::string&) { vRun(script); }

void CExtendEdgeView::vRun(const std::string& script) {
  if (!m_bWebViewReady || !m_bDevicesInitialised) {
    // The page has not answered yet: the call waits for it.
    m_vecQueued.push_back(script);
    return;
  }
  std::string ignored;
  // The script's result is discarded; the host is given 10000 ms.
  Host().ExecuteScript(script, &ignored, 10000);
}

int CExtendEdgeView::iRunAndWait(const std::string& script) {
  // Unlike vRun, a waiting call is not queued: before the page has answered, it returns 0 at once.
  if (!m_bDevicesInitialised) {
    vViewLog("page not ready, call refused");
    return 0;
  }
  // Waits up to 60000 ms while pumping messages, so page events keep flowing during the wait.
  return CallEdgeJavaScript(60000, TRUE, TRUE, script);
}

void CExtendEdgeView::OnInitExecuteScriptCompleted(bool succeeded) {
  // The base class handles the page's answer before the queue is replayed.
  CEdgeView::OnInitExecuteScriptCompleted(succeeded);
  std::vector<std::string> queued;
  // Swapping the queue out first means a script that vRun queues again during the replay goes to a
  // fresh list, not the one being iterated.
  queued.swap(m_vecQueued);
  for (const std::string& script : queued) vRun(script);
}

int CExtendEdgeView::LoadChildFrameSrc(const std::u16string& path) {
  std::string address = XStringTools(sWideToUtf8(path)).MakeUpper();
  for (char& c : address)
    if (c == '\\') c = '/';
  const std::string forLog = address;
  XStringTools rewritten(address);
  // The address is rewritten from the root folder to the root URL only when a root folder is set.
  if (!m_strRootFolder.empty()) rewritten.Replace(m_strRootFolder.c_str(), m_strRootUrl.c_str());
  m_strShownPage = rewritten;
  const std::string script = "upate_child_frame_src(" + sScriptString(sWide(rewritten)) + ");";
  vRun(script);
  vLogMessage("%s", script.c_str());
  vWriteLogCtrl("Load Html: %s", forLog.c_str());
  return 1;
}

int CExtendEdgeView::UpdateChildFrameFromLastChild(const std::u16string& html) {
  vLogMessage("%s", sLoggedPage(html).c_str());
  vRun("update_child_frame_from_lastChild(" + sScriptString(html) + ");");
  return 1;
}

int CExtendEdgeView::InsertDivToChildFrame(const std::u16string& tag, const std::u16string& html) {
  vLogMessage("insert_div_to_child_frame_by_tag. Tag=%s", sWideToUtf8(tag).c_str());
  const std::u16string line = sOneLine(html);
  vRun("insert_div_to_child_frame_by_tag(" + sScriptString(tag) + ", " + sScriptString(line) + ");");
  vLogMessage("%s", sLoggedPage(line).c_str());
  return 1;
}

int CExtendEdgeView::InsertDivToChildFrameByTag(const std::u16string& tag, const std::u16string& html) {
  vLogMessage("insert_div_to_child_frame_by_tag. Tag=%s", sWideToUtf8(tag).c_str());
  const std::u16string line = sOneLine(html);
  const int r = iRunAndWait("insert_div_to_child_frame_by_tag(" + sScriptString(tag) + ", " + sScriptString(line) + ");");
  vLogMessage("%s", sLoggedPage(line).c_str());
  return r;
}

int CExtendEdgeView::ChangeDivToChildFrameByTag(const std::u16string& tag) {
  vLogMessage("%s", sWideToUtf8(tag).c_str());
  return iRunAndWait("change_div_to_child_frame_by_tag(" + sScriptString(tag) + ");");
}

int CExtendEdgeView::ChangeDivToChildFrame(const std::u16string& tag) {
  int r = ChangeDivToChildFrameByTag(tag);
  // There is one retry after 20 ms, and only while a page load is flagged, because the tag may not
  // exist yet.
  if (r == 0 && Conf()->m_bPageLoading == 1) {
    Sleep(20);
    vLogMessage("change div false . %s", "Sleep(20) Try again.");
    r = ChangeDivToChildFrameByTag(tag);
  }
  return r;
}

int CExtendEdgeView::DeleteDIVFromID(const std::u16string& id) {
  vLogMessage("%s", sWideToUtf8(id).c_str());
  return iRunAndWait("delete_child_frame_from_divid(" + sScriptString(id) + ");");
}

int CExtendEdgeView::DynamicInsertHtml(const std::u16string& id, const std::u16string& html) {
  RemoveElement(id);
  int result = 0;
  // When the anchored insert reports no success, the text is appended through the last child, and
  // 1 is returned either way.
  if (InsertHtmlAfter(u"DYNAMIC_INSERT_HTML_FLAG_IFRAME", html, u"", &result) && result) return 1;
  UpdateChildFrameFromLastChild(html);
  return 1;
}

int CExtendEdgeView::RemoveElement(const std::u16string& id) {
  vViewLog("remove[" + sWideToUtf8(id) + "]");
  return 0;
}

int CExtendEdgeView::InsertHtmlAfter(const std::u16string& anchor, const std::u16string& html,
                                     const std::u16string& script, int* result) {
  vViewLog("add html after[" + sWideToUtf8(anchor) + "], html[" + sLoggedPage(html) + "]");
  vViewLog("javascript to be executed[" + sLoggedPage(script) + "]");
  if (result) *result = 0;
  return 0;
}

int CExtendEdgeView::OnLoadingCompletion() {
  vViewLog("loading completion, to be switched out.");
  // Tells the coordinator that the screen of this view's common view has loaded.
  CScreenCoordinator::oGetInstance()->vLoadCompleted(m_pCommonView);
  return 1;
}

void CExtendEdgeView::DisconnectAllEvents() { vViewLog("disconnect all events."); }

BOOL CExtendEdgeView::FireDocumentComplete(std::string url, std::string text) {
  // Each Fire hook passes the URL and text to the page function of the same name, queued if the
  // page is not ready. TRUE is returned whatever the page does, and pbCancel is never set.
  const std::u16string address = sAddressForPage(sUtf8ToWide(url));
  vLogMessage("FireDocumentComplete. sURL=%s", sWideToUtf8(address).c_str());
  vRun("OnDocumentComplete(" + sScriptString(address) + ", " + sScriptString(sUtf8ToWide(text)) + ");");
  return TRUE;
}

BOOL CExtendEdgeView::FireNavigateComplete(std::string url, std::string text) {
  const std::u16string address = sAddressForPage(sUtf8ToWide(url));
  vLogMessage("FireNavigateComplete. sURL=%s", sWideToUtf8(address).c_str());
  vRun("OnNavigateComplete(" + sScriptString(address) + ", " + sScriptString(sUtf8ToWide(text)) + ");");
  return TRUE;
}

BOOL CExtendEdgeView::FireOnBeforeNavigate(std::string url, std::string text, BOOL*) {
  const std::u16string address = sAddressForPage(sUtf8ToWide(url));
  vLogMessage("FireOnBeforeNavigate. sURL=%s", sWideToUtf8(address).c_str());
  vRun("OnBeforeNavigate(" + sScriptString(address) + ", " + sScriptString(sUtf8ToWide(text)) + ");");
  return TRUE;
}

BOOL CExtendEdgeView::FireOnNavigateError(std::string url, std::string text, BOOL*) {
  const std::u16string address = sAddressForPage(sUtf8ToWide(url));
  vLogMessage("FireOnNavigateError. sURL=%s", sWideToUtf8(address).c_str());
  vRun("OnNavigateError(" + sScriptString(address) + ", " + sScriptString(sUtf8ToWide(text)) + ");");
  return TRUE;
}

BOOL CExtendEdgeView::FireOnMouseButtonUp(int x, int y) {
  vRun("OnMouseButtonUp(" + std::to_string(x) + ", " + std::to_string(y) + ");");
  return TRUE;
}

void CExtendEdgeView::OnChildFrameLoadedUrl(const std::string& url) {
  // Only the load of the address that LoadChildFrameSrc stored completes a screen; case is ignored
  // because that address was upper-cased.
  if (!m_strShownPage.empty() && platform::CompareNoCase(url, m_strShownPage) == 0) OnPageFileLoaded(url);
}

void CExtendEdgeView::OnPageFileLoaded(const std::string& url) {
  CConfiguration* conf = Conf();
  vViewLog("page loaded[" + url + "]");
  OnLoadingCompletion();
  // The sleep happens once per request: the flag is cleared first, and a negative configured time
  // counts as 0.
  if (m_bSleepAfterLoad == 1) {
    m_bSleepAfterLoad = 0;
    Sleep(static_cast<DWORD>(conf->m_nShowHtmlToSleepTimes > 0 ? conf->m_nShowHtmlToSleepTimes : 0));
  }
  if (m_bSignalOnLoad) {
    m_bSignalOnLoad = 0;
    // Each event is set only when its handle exists.
    if (conf->m_hHtmlLoadlCompleted) SetEvent(conf->m_hHtmlLoadlCompleted);
    if (m_hProcessEventCompleted) SetEvent(m_hProcessEventCompleted);
    vViewLog("screen end signalled.");
  }
}

int CExtendEdgeView::StartIdleDelay(unsigned timeoutMs, int movie, int switchOut) {
  // A movie wait ignores timeoutMs and instead polls the page every 1000 ms.
  if (movie != 0) {
    m_bDdcMoviePlaying = 0;
    SetTimer(kMovieTimer, 1000, nullptr);
    vViewLog("start ddc mpeg timer.");
    return 1;
  }
  // Idle timers rotate through 51 ids shared by all views, from kFirstIdleTimer to
  // kFirstIdleTimer+50, so the 52nd start reuses slot 0.
  if (++g_nIdleIndex > kIdleTimers - 1) g_nIdleIndex = 0;
  if (switchOut == 1) m_bSwitchOutOnIdle = 1;
  const UINT_PTR id = kFirstIdleTimer + static_cast<UINT_PTR>(g_nIdleIndex);
  // Without a window no timer is set, and the id logged for the result is 0.
  const UINT_PTR started = m_hWnd ? SetTimer(id, timeoutMs, nullptr) : 0;
  char line[200];
  snprintf(line, sizeof line, "start idle timer[%u ms] with Delay Time EventId[%d],uRetEventID[%d]", timeoutMs,
           static_cast<int>(id), static_cast<int>(started));
  vViewLog(line);
  vLogMessage("StartIdleDelay ViewObject[%p].", static_cast<void*>(this));
  return 1;
}

int CExtendEdgeView::StopIdleDelay() {
  if (m_hWnd) {
    // All 51 idle slots are killed, because the slot in use is not kept.
    KillTimer(kSnapshotTimer);
    KillTimer(kMovieTimer);
    KillTimer(kPendingScriptTimer);
    for (int i = 0; i < kIdleTimers; ++i) KillTimer(kFirstIdleTimer + static_cast<UINT_PTR>(i));
  }
  vViewLog("stop idle timer if started.");
  vLogMessage("StopIdleDelay ViewObject[%p].", static_cast<void*>(this));
  return 1;
}

void CExtendEdgeView::OnTimer(UINT_PTR id) {
  CScreenCoordinator* coordinator = CScreenCoordinator::oGetInstance();
  // The plain idle time-out is an empty command with SCREENCMD_IDLETIMEOUT and parameter 1, sent
  // to the frame.
  auto idle = [&] {
    tScreenCommand command;
    command.vFromBytes(nullptr, 0);
    command.iCommand = SCREENCMD_IDLETIMEOUT;
    command.iParam = 1;
    coordinator->vForwardToFrame(command);
  };
  if (id >= kFirstIdleTimer && id < kFirstIdleTimer + kIdleTimers) {
    vViewLog("idle timer timed out");
    StopIdleDelay();
    // Without a named screen held there is nothing to switch out to: the
    // time-out is reported as any other.
    const bool switchOut = m_bSwitchOutOnIdle == 1 && !coordinator->m_strSwitchOutScreen.empty();
    m_bSwitchOutOnIdle = 0;
    if (switchOut) {
      tScreenCommand command;
      command.vFromBytes(nullptr, 0);
      command.iCommand = SCREENCMD_SETSCREENNAME;
      command.iParam = 0;
      bPutCommandText(command, kTextAt12, 514, coordinator->m_strSwitchOutScreen.substr(0, 513));
      coordinator->vForwardToFrame(command);
    } else {
      idle();
    }
  } else if (id == kMovieTimer) {
    std::string value;
    int r = 0;
    // r is the low byte of the page's number, or 0 when the page has not answered or the call
    // fails.
    if (m_bDevicesInitialised && Host().ExecuteScript("ddc_movie_is_playing();", &value, 5000))
      r = atoi(value.c_str()) & 0xFF;
    // A poll of 1 marks the movie as playing, and a later 2 ends the wait as an idle time-out; a 2
    // before any 1 is ignored.
    if (m_bDdcMoviePlaying == 0 && r == 1) m_bDdcMoviePlaying = 1;
    if (m_bDdcMoviePlaying != 0 && r == 2) {
      StopIdleDelay();
      idle();
    }
  } else if (id == kPendingScriptTimer) {
    if (!m_strPendingScript.empty()) {
      // The pending text goes to eval as a string literal, so its quotes need no escaping. The
      // timer is killed after one tick either way.
      vRun("eval(" + sScriptString(m_strPendingScript) + ");");
      m_strPendingScript.clear();
      vLogMessage("Javascript executed");
    }
    KillTimer(kPendingScriptTimer);
  }
  // The base class sees every timer id, including those handled above.
  CWnd::OnTimer(id);
}

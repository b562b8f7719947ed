/*
 * Runs this view's pages in a browser engine. ShowHtmlByFile writes the page text to one of ten
 * rotating page files and passes that path to LoadChildFrameSrc, which maps the root folder onto
 * the root address and has the main page's script load the child frame. InsertHtmlAfter,
 * RemoveElement and StopBackgroundSound run their own scripts on the child frame's document
 * through kChild and read the script's value as text. Named page functions go through CallJScript,
 * and bCallFamily wraps each such call with its logging and reads the answer with bAnswerTrue. A
 * follow-up script from InsertHtmlAfter waits in m_strPendingScript until kPendingScriptTimer
 * fires, and OnTimer then runs it once.
 */
#include "view/CExtendHtmlView.h"

#include "XStringTools.h"
#include "app/VistelLog.h"
#include "config/CConfiguration.h"
#include "host/CReplaceKeys.h"
#include "platform/path.h"
#include "player/PlayerText.h"
#include "view/PageFill.h"

namespace {
// Shared by every view of this kind and its subclasses: each constructor takes the next value, so
// the first view logs as View[1].
int g_nHtmlViews = 0;
// Number of the last page file written, shared by all views so that they rotate through one set of
// ten files.
int g_nHtmlPageFile = 0;

// The child frame's document, for the scripts that edit it.
constexpr const char* kChild = "var d = screenDocument(); ";
}  // namespace

CExtendHtmlView::CExtendHtmlView() : CExtendEdgeView() { m_nViewNumber = ++g_nHtmlViews; }
CExtendHtmlView::CExtendHtmlView(platform::PageHost& host) : CExtendEdgeView(host) { m_nViewNumber = ++g_nHtmlViews; }

std::string CExtendHtmlView::sMainFramePage() const { return "reserved/main_frame.html"; }

int CExtendHtmlView::ShowHtmlByFile(const std::u16string& html) {
  CConfiguration* conf = CConfiguration::oGetInstance();
  vLogMessage("View[%d], persisted html[<%zu characters>]", m_nViewNumber, html.size());
  // Steps through 1 to 10: after file 10 the next write goes back to file 1, so a file is
  // overwritten only after ten other pages.
  if (++g_nHtmlPageFile > 10) g_nHtmlPageFile = 1;
  const std::string path = sPageFilePath(g_nHtmlPageFile);
  // This kind writes the page text as it stands.
  if (!bWriteFileAtomically(path, sWideToUtf8(html))) return 0;
  conf->m_bPageLoading = 0;
  m_bSignalOnLoad = conf->m_bSignalOnScreenEnd;
  LoadChildFrameSrc(sWide(path));
  Sleep(1);
  conf->m_bSignalOnScreenEnd = 0;
  return 1;
}

int CExtendHtmlView::LoadChildFrameSrc(const std::u16string& path) {
  std::string address = sWideToUtf8(path);
  // Separators are made uniform before the prefix check, so a path written with backslashes still
  // matches the root folder.
  for (char& c : address)
    if (c == '\\') c = '/';
  // The log keeps the file path as given, before it is mapped to an address.
  const std::string forLog = address;
  // The engine has the folder on its display origin: the folder's part of
  // the path (in any case) becomes that address.
  if (m_strRootFolder.size() <= address.size() &&
      platform::CompareNoCase(address.substr(0, m_strRootFolder.size()), m_strRootFolder) == 0)
    address = m_strRootUrl + address.substr(m_strRootFolder.size());
  // Example: with m_strRootFolder "C:/vt" and m_strRootUrl "R", "c:\vt\p1.html" becomes
  // "c:/vt/p1.html", matches without regard to case, and becomes "R/p1.html"; a path outside the
  // folder is kept with forward slashes.
  m_strShownPage = address;
  const std::string script = "upate_child_frame_src(" + sScriptString(sWide(address)) + ");";
  ExecuteScriptEx(script, "JavaScript");
  vLogMessage("%s", script.c_str());
  vWriteLogCtrl("Load Html: %s", forLog.c_str());
  return 1;
}

// Returns 0 when devices are not initialised, the script fails or there is no document; otherwise
// 1, with *found set to 1 only when the anchor existed and 0 when the markup went to the
// document's end.
int CExtendHtmlView::InsertHtmlAfter(const std::u16string& anchor, const std::u16string& html,
                                     const std::u16string& script, int* found) {
  vLogMessage("View[%d], add html after[%s], html[<%zu characters>]\n", m_nViewNumber, sWideToUtf8(anchor).c_str(),
              html.size());
  vLogMessage("View[%d], javascript to be executed[<%zu characters>]\n", m_nViewNumber, script.size());
  // Cleared even when the insert then fails, so an older follow-up never runs after a newer
  // insertion.
  m_strPendingScript.clear();
  std::string value;
  // 0 no document, 1 inserted at the end, 2 inserted after the anchor.
  const std::string insert = std::string("(function(){") + kChild +
                             "if (!d || !d.documentElement) return 0; var a = d.getElementById(" +
                             sScriptString(anchor) + "); var h = " + sScriptString(html) +
                             "; if (a) { a.insertAdjacentHTML('afterend', h); return 2; }"
                             " d.documentElement.insertAdjacentHTML('beforeend', h); return 1; })()";
  if (!m_bDevicesInitialised || !Host().ExecuteScript(insert, &value, 10000) || value == "0") return 0;
  if (!script.empty()) {
    m_strPendingScript = script;
    // The follow-up runs from OnTimer about 200 ms later, after the markup is in place; a second
    // insertion before then replaces the stored script.
    SetTimer(kPendingScriptTimer, 200, nullptr);
  }
  if (found) *found = value == "2" ? 1 : 0;
  return 1;
}

// Always returns 1: when the insert fails, or the anchor is missing and the markup was appended at
// the end, UpdateChildFrameFromLastChild runs as well.
int CExtendHtmlView::DynamicInsertHtml(const std::u16string& id, const std::u16string& html) {
  // Its result is ignored: having no element yet is the normal case on a first insert.
  RemoveElement(id);
  int found = 0;
  if (InsertHtmlAfter(u"DYNAMIC_INSERT_HTML_FLAG_IFRAME", html, u"", &found) && found) return 1;
  UpdateChildFrameFromLastChild(html);
  return 1;
}

int CExtendHtmlView::RemoveElement(const std::u16string& id) {
  vLogMessage("View[%d], remove[%s]", m_nViewNumber, sWideToUtf8(id).c_str());
  std::string value;
  const std::string remove = std::string("(function(){") + kChild + "var e = d && d.getElementById(" +
                             sScriptString(id) + "); if (!e) return false; e.remove(); return true; })()";
  // 1 only when the element existed and was removed; no document and no element both give "false".
  return m_bDevicesInitialised && Host().ExecuteScript(remove, &value, 10000) && value == "true" ? 1 : 0;
}

// Returns 1 even when neither document has the element, because the script answers true in every
// case; clearing src comes before pause.
int CExtendHtmlView::StopBackgroundSound() {
  // The sound element is in the shown page (the child frame) or the top page.
  const std::string stop = std::string("(function(){") + kChild +
                           "var e = (d && d.getElementById('BGSD')) || document.getElementById('BGSD');"
                           " if (e) { e.setAttribute('src', ''); if (typeof e.pause === 'function') e.pause(); }"
                           " return true; })()";
  std::string value;
  return m_bDevicesInitialised && Host().ExecuteScript(stop, &value, 10000) && value == "true" ? 1 : 0;
}

// On newer systems (m_bOldWindows 0) the place is always (1,1); on older ones it is the configured
// offset when either part is positive, otherwise the current place stays. The transform script
// runs only when the place changes.
void CExtendHtmlView::OnBeforeNavigate2(const std::string& url) {
  CConfiguration* conf = CConfiguration::oGetInstance();
  POINT place = m_ptBrowser;
  if (conf->m_bOldWindows == 0)
    place = POINT{1, 1};
  else if (conf->m_nHtmlOffsetX > 0 || conf->m_nHtmlOffsetY > 0)
    place = POINT{conf->m_nHtmlOffsetX, conf->m_nHtmlOffsetY};
  if (place.x != m_ptBrowser.x || place.y != m_ptBrowser.y) {
    m_ptBrowser = place;
    // The control's place shifts the whole rendered page, frames and all.
    ExecuteScriptEx("document.documentElement.style.transform = " +
                        sScriptString(sWide("translate(" + std::to_string(place.x) + "px, " +
                                            std::to_string(place.y) + "px)")) +
                        ";",
                    "JavaScript");
  }
  CEdgeView::OnBeforeNavigate2(url);
}

// A missing or non-function name makes the script throw, which shows up as a failed ExecuteScript;
// the 60-second limit applies to the whole call.
bool CExtendHtmlView::CallJScript(const std::vector<std::u16string>& arguments, std::string* result,
                                  const std::string& name, bool quiet) {
  if (!m_bWebViewReady || !m_bDevicesInitialised) {
    if (!quiet) vLogMessage("CallJavaScript pWeb=NULL, or(FAIL hr) hr=%d", 0);
    // quiet silences only the log; the result is left untouched.
    return false;
  }
  // The function is looked up by name on the page; the texts go as strings.
  std::string call = "(function(){ var f = window[" + sScriptString(sUtf8ToWide(name)) +
                     "]; if (typeof f !== 'function') throw new Error('no function'); return f(";
  for (size_t i = 0; i < arguments.size(); ++i) call += (i ? ", " : "") + sScriptString(arguments[i]);
  call += "); })()";
  std::string value;
  if (!Host().ExecuteScript(call, &value, 60000)) {
    if (!quiet) vLogMessage("CallJScript GetIDsOfNames (FAIL hr) hr=%d", -1);
    return false;
  }
  // result may be null, as in OnTimer, where the answer is not wanted.
  if (result) *result = value;
  return true;
}

// Examples: "true" and "2.5" give true; "0", "null", "" and "1abc" give false, the last because
// strtod leaves text behind; a quoted string gives false because strtod reads nothing.
bool CExtendHtmlView::bAnswerTrue(const std::string& result) {
  if (result == "true") return true;
  if (result.empty() || result == "false" || result == "null") return false;
  char* end = nullptr;
  const double number = strtod(result.c_str(), &end);
  return end && *end == 0 && number != 0;
}

// resultLine and failureLine are format strings with one %s. *cancel is written only after a
// successful call, so on failure the caller's value stays unchanged.
bool CExtendHtmlView::bCallFamily(const std::string& name, const std::vector<std::u16string>& arguments,
                                  const std::string& entry, const std::string& resultLine,
                                  const std::string& failureLine, BOOL* cancel) {
  vLogMessage("%s", entry.c_str());
  std::string result;
  if (!CallJScript(arguments, &result, name)) {
    vLogMessage(failureLine.c_str(), "FALSE");
    return false;
  }
  const bool answer = bAnswerTrue(result);
  vLogMessage(resultLine.c_str(), answer ? "VARIANT_TRUE" : "VARIANT_FALSE");
  if (cancel) *cancel = answer ? 1 : 0;
  return answer;
}

BOOL CExtendHtmlView::FireOnBeforeNavigate(std::string url, std::string text, BOOL* pbCancel) {
  return bCallFamily("OnBeforeNavigate", {sUtf8ToWide(url), sUtf8ToWide(text)},
                     "FireOnBeforeNavigate. sURL=" + url + ",sText=" + text, "FireOnBeforeNavigate varResult = %s",
                     "FireOnBeforeNavigate CallJavaScriptEx = %s", pbCancel);
}

BOOL CExtendHtmlView::FireOnNavigateError(std::string url, std::string text, BOOL* pbCancel) {
  return bCallFamily("OnNavigateError", {sUtf8ToWide(url), sUtf8ToWide(text)},
                     "FireOnNavigateError. sURL=" + url + ",sText=" + text, "FireOnNavigateError varResult = %s",
                     "FireOnNavigateError CallJavaScriptEx = %s", pbCancel);
}

// Coordinates go as decimal texts, e.g. (10, 20) becomes "10" and "20"; there is no cancel flag to
// set.
BOOL CExtendHtmlView::FireOnMouseButtonUp(int x, int y) {
  const std::string sx = std::to_string(x), sy = std::to_string(y);
  return bCallFamily("OnMouseButtonUp", {sWide(sx), sWide(sy)}, "FireOnMouseButtonUp. sPosX=" + sx + ",sPosY=" + sy,
                     "FireOnMouseButtonUp varResult = %s", "FireOnMouseButtonUp CallJavaScriptEx = %s", nullptr);
}

int CExtendHtmlView::InsertDivToChildFrameByTag(const std::u16string& tag, const std::u16string& html) {
  vLogMessage("insert_div_to_child_frame_by_tag. Tag=%s", sWideToUtf8(tag).c_str());
  std::string result;
  if (!CallJScript({tag, html}, &result, "insert_div_to_child_frame_by_tag")) {
    vLogMessage("insert_div_to_child_frame_by_tag CallJavaScriptEx = %s", "FALSE");
    return 0;
  }
  const bool answer = bAnswerTrue(result);
  // Same steps as bCallFamily, except that the false result line starts with a space.
  vLogMessage(answer ? "insert_div_to_child_frame_by_tag varResult = %s" : " insert_div_to_child_frame_by_tag varResult = %s",
              answer ? "VARIANT_TRUE" : "VARIANT_FALSE");
  return answer ? 1 : 0;
}

int CExtendHtmlView::ChangeDivToChildFrameByTag(const std::u16string& tag) {
  return bCallFamily("change_div_to_child_frame_by_tag", {tag}, sWideToUtf8(tag), "varResult = %s",
                     "CallJavaScriptEx = %s", nullptr)
             ? 1
             : 0;
}

int CExtendHtmlView::ChangeDivToChildFrame(const std::u16string& tag) {
  int r = ChangeDivToChildFrameByTag(tag);
  // Exactly one retry, after 20 ms, and only when the first call failed while the configuration
  // marks the page as loading.
  if (r == 0 && CConfiguration::oGetInstance()->m_bPageLoading == 1) {
    Sleep(20);
    vLogMessage("change div false . %s", "Sleep(20) Try again.");
    r = ChangeDivToChildFrameByTag(tag);
  }
  return r;
}

int CExtendHtmlView::DeleteDIVFromID(const std::u16string& id) {
  return bCallFamily("delete_child_frame_from_divid", {id}, "DeleteDIVFromID id=" + sWideToUtf8(id),
                     "DeleteDIVFromID varResult = %s", "DeleteDIVFromID CallJavaScriptEx = %s", nullptr)
             ? 1
             : 0;
}

// Other timer ids go to the base class. The pending script runs through the page's eval with quiet
// logging and its answer discarded; the timer is killed after the first tick, so the script runs
// once.
void CExtendHtmlView::OnTimer(UINT_PTR id) {
  if (id != kPendingScriptTimer) {
    CExtendEdgeView::OnTimer(id);
    return;
  }
  if (!m_strPendingScript.empty()) {
    CallJScript({m_strPendingScript}, nullptr, "eval", true);
    m_strPendingScript.clear();
    vLogMessage("Javascript executed");
  }
  KillTimer(kPendingScriptTimer);
}

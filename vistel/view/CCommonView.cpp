/*
 * Routes each call of the common view to whichever page host it was built with, trying the
 * Internet Explorer host before the Edge host, and returns a fixed fallback value when neither
 * pointer is set. The FORWARD macro wraps each call in a generic lambda, so one member expression
 * compiles against both host classes. FillHtmlFile and GetParentFrame only check that some host
 * exists, then call a free function or the main window rather than a host member.
 */
#include "view/CCommonView.h"

#include "view/CExtendHtmlView.h"
#include "view/PageFill.h"

namespace {
// The operation on the host that is set, the Internet Explorer host first.
template <class F, class R>
R Forward(CExtendHtmlView* html, CExtendEdgeView* edge, F f, R without) {
  // A set Internet Explorer host wins even when an Edge host is also set; the Edge host is reached
  // only when the first pointer is null.
  if (html) return f(*html);
  if (edge) return f(*edge);
  return without;
}
}  // namespace

// The without value fixes the return type R, so it must convert from what the host call returns;
// e.g. FORWARD(0, m_nViewNumber) yields an int, 0 with no host.
#define FORWARD(without, call) Forward(m_pHtmlHost, m_pEdgeHost, [&](auto& host) { return host.call; }, without)

BOOL CCommonView::DestroyWindow() { return FORWARD(TRUE, DestroyWindow()); }
int CCommonView::StopIdleDelay() { return FORWARD(1, StopIdleDelay()); }
int CCommonView::StartIdleDelay(unsigned timeoutMs, int movie, int switchOut) {
  return FORWARD(1, StartIdleDelay(timeoutMs, movie, switchOut));
}
int CCommonView::FillHtmlFile(const std::u16string& path, const std::u16string& includeList) {
  // Either host only gates the call: the fill itself is done by the free PageFill function, and 1
  // is returned when no host is set.
  return m_pHtmlHost || m_pEdgeHost ? ::FillHtmlFile(path, includeList) : 1;
}
int CCommonView::FillNamedHtmlFile(const std::u16string& path) { return FORWARD(1, FillNamedHtmlFile(path)); }
void CCommonView::LoadChildFrameSrc(const std::u16string& path) { FORWARD(1, LoadChildFrameSrc(path)); }
int CCommonView::GetViewNumber() const { return FORWARD(0, m_nViewNumber); }
CWnd* CCommonView::GetParentFrame() const { return m_pHtmlHost || m_pEdgeHost ? AfxGetMainWnd() : nullptr; }
int CCommonView::InsertDivToChildFrame(const std::u16string& tag, const std::u16string& html) {
  return FORWARD(1, InsertDivToChildFrame(tag, html));
}
int CCommonView::DynamicInsertHtml(const std::u16string& id, const std::u16string& html) {
  return FORWARD(1, DynamicInsertHtml(id, html));
}
int CCommonView::ShowHtmlByFile(const std::u16string& html) { return FORWARD(1, ShowHtmlByFile(html)); }
int CCommonView::ShowHtmlByMemory(const std::u16string& html) { return FORWARD(1, ShowHtmlByMemory(html)); }
int CCommonView::ShowHtmlFileByMemory(const std::u16string& path) { return FORWARD(1, ShowHtmlFileByMemory(path)); }
int CCommonView::InsertDivToChildFrameByTag(const std::u16string& tag, const std::u16string& html) {
  return FORWARD(1, InsertDivToChildFrameByTag(tag, html));
}
int CCommonView::ChangeDivToChildFrame(const std::u16string& tag) { return FORWARD(1, ChangeDivToChildFrame(tag)); }
int CCommonView::DeleteDIVFromID(const std::u16string& id) { return FORWARD(1, DeleteDIVFromID(id)); }
int CCommonView::RemoveElement(const std::u16string& id) { return FORWARD(0, RemoveElement(id)); }
// The assignment runs inside the lambda, so the flag lands on the chosen host; with no host
// nothing is stored.
void CCommonView::vSetShowScrollBars(int on) { FORWARD(0, m_bShowScrollBars = on); }
void CCommonView::vSetSleepAfterLoad(int on) { FORWARD(0, m_bSleepAfterLoad = on); }

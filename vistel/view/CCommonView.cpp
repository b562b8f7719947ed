#include "view/CCommonView.h"

#include "view/CExtendEdgeView.h"
#include "view/PageFill.h"

// The Internet Explorer host is not part of this program: m_pHtmlHost stays
// null and every operation goes to the browser host.

BOOL CCommonView::DestroyWindow() { return m_pEdgeHost ? m_pEdgeHost->DestroyWindow() : TRUE; }
int CCommonView::StopIdleDelay() { return m_pEdgeHost ? m_pEdgeHost->StopIdleDelay() : 1; }
int CCommonView::StartIdleDelay(unsigned timeoutMs, int movie, int switchOut) {
  return m_pEdgeHost ? m_pEdgeHost->StartIdleDelay(timeoutMs, movie, switchOut) : 1;
}
int CCommonView::FillHtmlFile(const std::u16string& path, const std::u16string& includeList) {
  return m_pEdgeHost ? ::FillHtmlFile(path, includeList) : 1;
}
int CCommonView::FillNamedHtmlFile(const std::u16string& path) {
  return m_pEdgeHost ? m_pEdgeHost->FillNamedHtmlFile(path) : 1;
}
void CCommonView::LoadChildFrameSrc(const std::u16string& path) {
  if (m_pEdgeHost) m_pEdgeHost->LoadChildFrameSrc(path);
}
int CCommonView::GetViewNumber() const { return m_pEdgeHost ? m_pEdgeHost->m_nViewNumber : 0; }
CWnd* CCommonView::GetParentFrame() const { return m_pEdgeHost ? AfxGetMainWnd() : nullptr; }
int CCommonView::InsertDivToChildFrame(const std::u16string& tag, const std::u16string& html) {
  return m_pEdgeHost ? m_pEdgeHost->InsertDivToChildFrame(tag, html) : 1;
}
int CCommonView::DynamicInsertHtml(const std::u16string& id, const std::u16string& html) {
  return m_pEdgeHost ? m_pEdgeHost->DynamicInsertHtml(id, html) : 1;
}
int CCommonView::ShowHtmlByFile(const std::u16string& html) { return m_pEdgeHost ? m_pEdgeHost->ShowHtmlByFile(html) : 1; }
int CCommonView::ShowHtmlByMemory(const std::u16string& html) {
  return m_pEdgeHost ? m_pEdgeHost->ShowHtmlByMemory(html) : 1;
}
int CCommonView::ShowHtmlFileByMemory(const std::u16string& path) {
  return m_pEdgeHost ? m_pEdgeHost->ShowHtmlFileByMemory(path) : 1;
}
int CCommonView::InsertDivToChildFrameByTag(const std::u16string& tag, const std::u16string& html) {
  return m_pEdgeHost ? m_pEdgeHost->InsertDivToChildFrameByTag(tag, html) : 1;
}
int CCommonView::ChangeDivToChildFrame(const std::u16string& tag) {
  return m_pEdgeHost ? m_pEdgeHost->ChangeDivToChildFrame(tag) : 1;
}
int CCommonView::DeleteDIVFromID(const std::u16string& id) { return m_pEdgeHost ? m_pEdgeHost->DeleteDIVFromID(id) : 1; }
void CCommonView::vSetShowScrollBars(int on) {
  if (m_pEdgeHost) m_pEdgeHost->m_bShowScrollBars = on;
}
void CCommonView::vSetSleepAfterLoad(int on) {
  if (m_pEdgeHost) m_pEdgeHost->m_bSleepAfterLoad = on;
}

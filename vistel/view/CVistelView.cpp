/*
 * The presenter view for this page kind. It shares CVistelEdgeView's static key, touch and
 * snapshot routines and registers as theApp.m_pHtmlView and with the screen coordinator. Unlike
 * the browser presenter, it starts the main frame's first-screen timer from its own
 * OnInitialUpdate, and its snapshots always use number 0.
 */
#include "view/CVistelView.h"

#include "app/CMainFrame.h"
#include "app/CVistelApp.h"
#include "config/CConfiguration.h"
#include "player/CScreenCoordinator.h"
#include "view/CVistelEdgeView.h"

CVistelView::CVistelView() : CExtendHtmlView(), m_oCommon(this, nullptr) { m_pCommonView = &m_oCommon; }
CVistelView::CVistelView(platform::PageHost& host) : CExtendHtmlView(host), m_oCommon(this, nullptr) {
  m_pCommonView = &m_oCommon;
}

CVistelView::~CVistelView() {
  CScreenCoordinator::oGetInstance()->vRemovePresenter(&m_oCommon);
  // Cleared only when it still points here, so a newer view is kept.
  if (theApp.m_pHtmlView == this) theApp.m_pHtmlView = nullptr;
}

void CVistelView::OnInitialUpdate() {
  CreateViewWindow();
  const SIZE size = CConfiguration::oGetInstance()->GetScreenSize();
  if (size.cx > 0 && size.cy > 0) {
    m_nWidth = size.cx;
    m_nHeight = size.cy;
  }
  CExtendHtmlView::OnInitialUpdate();
  theApp.m_pHtmlView = this;
  CScreenCoordinator::oGetInstance()->vAddPresenter(&m_oCommon);
  // When the main window is not a CMainFrame the cast gives null and no timer starts.
  if (CMainFrame* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd())) frame->vStartFirstScreenTimer();
}

void CVistelView::vOnKey(char key) { CVistelEdgeView::vPresenterKey(key); }
void CVistelView::vOnTouch(int x, int y) { CVistelEdgeView::vPresenterTouch(*this, x, y); }

void CVistelView::OnTimer(UINT_PTR id) {
  if (id == kSnapshotTimer) {
    // Always writes 000.png, overwriting any earlier snapshot from this view.
    CVistelEdgeView::bPresenterSnapshot(*this, 0);
    return;
  }
  CExtendHtmlView::OnTimer(id);
}

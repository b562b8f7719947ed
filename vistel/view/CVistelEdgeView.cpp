/*
 * A presenter view on the browser page host. Its constructors point m_pCommonView at its own
 * m_oCommon and hide the cursor when configured to. OnInitialUpdate sizes the view, publishes it
 * as theApp.m_pEdgeView and registers m_oCommon with the screen coordinator, and the destructor
 * undoes all three. The static key, touch and snapshot routines are shared with CVistelView.
 */
#include "view/CVistelEdgeView.h"

#include "win32/keyboard.h"

#include "app/CAtmcApp.h"
#include "app/CVistelApp.h"
#include "app/VistelLog.h"
#include "config/CConfiguration.h"
#include "platform/path.h"
#include "player/CScreenCoordinator.h"
#include "player/TouchKeys.h"

namespace {
CConfiguration* Conf() { return CConfiguration::oGetInstance(); }
}  // namespace

CVistelEdgeView::CVistelEdgeView() : CExtendEdgeView(), m_oCommon(nullptr, this) { vConstructPresenter(); }
CVistelEdgeView::CVistelEdgeView(platform::PageHost& host) : CExtendEdgeView(host), m_oCommon(nullptr, this) {
  vConstructPresenter();
}

void CVistelEdgeView::vConstructPresenter() {
  m_pCommonView = &m_oCommon;
  // The destructor shows the cursor again under the same setting, which keeps the show count
  // balanced.
  if (Conf()->m_nDisableCursor) ShowCursor(FALSE);
}

CVistelEdgeView::~CVistelEdgeView() {
  CScreenCoordinator::oGetInstance()->vRemovePresenter(&m_oCommon);
  // Cleared only when it still points here, so a newer view that has replaced this one is kept.
  if (theApp.m_pEdgeView == this) theApp.m_pEdgeView = nullptr;
  if (Conf()->m_nDisableCursor) ShowCursor(TRUE);
}

void CVistelEdgeView::OnInitialUpdate() {
  CreateViewWindow();
  // The configured screen size replaces the default size only when both parts are positive, and it
  // is set before the base OnInitialUpdate.
  SIZE size = Conf()->GetScreenSize();
  if (size.cx > 0 && size.cy > 0) {
    m_nWidth = size.cx;
    m_nHeight = size.cy;
  }
  CExtendEdgeView::OnInitialUpdate();
  theApp.m_pEdgeView = this;
  // The page host starts the first-screen timer once the page has answered.
  CScreenCoordinator::oGetInstance()->vAddPresenter(&m_oCommon);
}

void CVistelEdgeView::OnActivateView(bool activate) {
  if (activate) vLogMessage("View[%d], activated.", m_nViewNumber);
}

char CVistelEdgeView::cKeyOfCode(int code) {
  // The layout gives the key's character: the number pad's keys are digits
  // and a function key (F1 is 0x70, 'p' as a character) sends nothing.
  const UINT c = MapVirtualKeyA(static_cast<UINT>(code), MAPVK_VK_TO_CHAR);
  // Only '0' to '9' and 'A' to 'Z' pass; a key whose layout character is punctuation, or none,
  // gives 0 and is not sent.
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ? static_cast<char>(c) : 0;
}

void CVistelEdgeView::vOnKey(char key) { vPresenterKey(key); }

void CVistelEdgeView::vPresenterKey(char key) {
  if (Conf()->m_nDisableRecvKeyDownMsg) return;
  // The cast through unsigned char keeps codes above 127 positive.
  const char c = cKeyOfCode(static_cast<unsigned char>(key));
  if (c) CAtmcApp::oGetInstance()->iSendKeyDown(c);
}

int CVistelEdgeView::iTouchKeyIndex(int x, int y) { return iHitTouchKey(x, y); }

void CVistelEdgeView::vOnTouch(int x, int y) { vPresenterTouch(*this, x, y); }

// A PIN key area wins over a function key. Function key index 0 to 8 becomes 'A' plus the index (2
// gives 'C'). m_nDisableTouchFDKKey 0 sends every letter, 2 sends only letters found among the
// first eight list entries up to the first zero, and any other value sends none. The page is told
// of the touch in every case.
void CVistelEdgeView::vPresenterTouch(CExtendEdgeView& view, int x, int y) {
  CConfiguration* conf = Conf();
  const int index = iTouchKeyIndex(x, y);
  char key = 0;
  if (conf->bGetTouchPinKey(x, y, key)) {
    CAtmcApp::oGetInstance()->iSendKeyDown(key);
  } else if (index >= 0 && index <= 8) {
    const char letter = static_cast<char>('A' + index);
    bool send = conf->m_nDisableTouchFDKKey == 0;
    if (conf->m_nDisableTouchFDKKey == 2) {
      for (int i = 0; i < 8 && conf->m_szTouchFdkKeys[i]; ++i)
        if (conf->m_szTouchFdkKeys[i] == static_cast<char16_t>(letter)) send = true;
    }
    if (send) CAtmcApp::oGetInstance()->iSendKeyDown(letter);
  }
  view.FireOnMouseButtonUp(x, y);
}

void CVistelEdgeView::OnTimer(UINT_PTR id) {
  if (id == kSnapshotTimer) {
    bSnapshot();
    return;
  }
  CExtendEdgeView::OnTimer(id);
}

bool CVistelEdgeView::bSnapshot() { return bPresenterSnapshot(*this, m_nSnapshot); }

bool CVistelEdgeView::bPresenterSnapshot(CExtendEdgeView& view, int number) {
  bEnsureFolder(".\\snapshot");
  char name[64];
  // The number is padded to three digits, e.g. 7 gives ".\snapshot\007.png".
  snprintf(name, sizeof name, ".\\snapshot\\%03d.png", number);
  // No screenshot is taken before the web view is ready, but the line is still logged and false is
  // returned.
  const bool saved = view.m_bWebViewReady && view.Host().Screenshot(platform::MapPath(name));
  vLogMessage("View[%d], Snapshot[%03d] -> %s.", view.m_nViewNumber, number, name);
  return saved;
}

// The presenter view on the browser page host: its start and registration
// with the coordinator, key and touch input to the main application, the
// snapshot and the activation log.
#pragma once

#include "view/CCommonView.h"
#include "view/CExtendEdgeView.h"

class CVistelEdgeView : public CExtendEdgeView {
 public:
  CVistelEdgeView();
  explicit CVistelEdgeView(platform::PageHost& host);
  ~CVistelEdgeView() override;

  void OnInitialUpdate() override;
  void OnActivateView(bool activate);
  // A key code from the page or the view's WM_KEYDOWN.
  void vOnKey(char key) override;
  void vOnTouch(int x, int y) override;
  void OnTimer(UINT_PTR id) override;
  // Writes the rendered page to .\snapshot\000.png.
  bool bSnapshot();
  // The function-key index of a touch (-1 none).
  static int iTouchKeyIndex(int x, int y);
  // The character of a key code that goes to the main application (0 none).
  static char cKeyOfCode(int code);
  // The key and touch roads of every presenter view.
  static void vPresenterKey(char key);
  static void vPresenterTouch(CExtendEdgeView& view, int x, int y);
  // Writes the view's page to .\snapshot\<number>.png and logs it.
  static bool bPresenterSnapshot(CExtendEdgeView& view, int number);

  CCommonView m_oCommon;
  int m_nSnapshot = 0;

 private:
  void vConstructPresenter();
};

// The presenter view on the page host of the Internet Explorer kind: the
// same key, touch and snapshot roads as the browser presenter; it starts the
// first-screen timer from its own initial update.
#pragma once

#include "view/CCommonView.h"
#include "view/CExtendHtmlView.h"

class CVistelView : public CExtendHtmlView {
 public:
  CVistelView();
  explicit CVistelView(platform::PageHost& host);
  ~CVistelView() override;

  void OnInitialUpdate() override;
  void vOnKey(char key) override;
  void vOnTouch(int x, int y) override;
  void OnTimer(UINT_PTR id) override;

  CCommonView m_oCommon;
};

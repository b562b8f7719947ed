// The page host of the Internet Explorer kind, on the same browser engine:
// the page logic of the browser host with this kind's own main page, page
// file and view numbers, page texts written as they are, the child frame's
// document edited directly, and page functions called by name with their
// answers read as truth values.
#pragma once

#include <string>
#include <vector>

#include "view/CExtendEdgeView.h"

class CExtendHtmlView : public CExtendEdgeView {
 public:
  CExtendHtmlView();
  explicit CExtendHtmlView(platform::PageHost& host);

  std::string sMainFramePage() const override;
  // This kind's presenter starts the first-screen timer from its initial update.
  bool bFirstScreenTimerOnInit() const override { return false; }
  int ShowHtmlByFile(const std::u16string& html);
  int LoadChildFrameSrc(const std::u16string& path);
  int InsertHtmlAfter(const std::u16string& anchor, const std::u16string& html, const std::u16string& script,
                      int* found);
  int DynamicInsertHtml(const std::u16string& id, const std::u16string& html);
  int RemoveElement(const std::u16string& id);
  // Silences the page's background sound (element "BGSD"); false without a page.
  int StopBackgroundSound();
  // Places the browser control in the view, then asks the page.
  void OnBeforeNavigate2(const std::string& url) override;
  // The browser control's place in the view (left, top).
  POINT m_ptBrowser{0, 0};

  // The page function name(arguments...), arguments handed as texts; the
  // answer's JSON text in result. False when the call could not be made.
  bool CallJScript(const std::vector<std::u16string>& arguments, std::string* result, const std::string& name,
                   bool quiet = false);
  // A page's answer as a truth value: true, or a number other than 0.
  static bool bAnswerTrue(const std::string& result);
  BOOL FireOnBeforeNavigate(std::string url, std::string text, BOOL* pbCancel) override;
  BOOL FireOnNavigateError(std::string url, std::string text, BOOL* pbCancel) override;
  BOOL FireOnMouseButtonUp(int x, int y) override;
  int InsertDivToChildFrameByTag(const std::u16string& tag, const std::u16string& html);
  int ChangeDivToChildFrameByTag(const std::u16string& tag);
  int ChangeDivToChildFrame(const std::u16string& tag);
  int DeleteDIVFromID(const std::u16string& id);
  void OnTimer(UINT_PTR id) override;

 private:
  // One page function of the family: the entry line, the call, the result line.
  bool bCallFamily(const std::string& name, const std::vector<std::u16string>& arguments, const std::string& entry,
                   const std::string& resultLine, const std::string& failureLine, BOOL* cancel);
};

// The one interface through which the coordinator and the player drive a
// presenter view of either page host.
#pragma once

#include <afxwin.h>

#include <string>

class CExtendEdgeView;
class CExtendHtmlView;

class CCommonView {
 public:
  CCommonView(CExtendHtmlView* htmlHost, CExtendEdgeView* edgeHost) : m_pHtmlHost(htmlHost), m_pEdgeHost(edgeHost) {}
  virtual ~CCommonView() = default;
  virtual BOOL DestroyWindow();
  int StopIdleDelay();
  int StartIdleDelay(unsigned timeoutMs, int movie, int switchOut);
  int FillHtmlFile(const std::u16string& path, const std::u16string& includeList);
  int FillNamedHtmlFile(const std::u16string& path);
  void LoadChildFrameSrc(const std::u16string& path);
  int GetViewNumber() const;
  CWnd* GetParentFrame() const;
  int InsertDivToChildFrame(const std::u16string& tag, const std::u16string& html);
  int DynamicInsertHtml(const std::u16string& id, const std::u16string& html);
  int ShowHtmlByFile(const std::u16string& html);
  int ShowHtmlByMemory(const std::u16string& html);
  int ShowHtmlFileByMemory(const std::u16string& path);
  int InsertDivToChildFrameByTag(const std::u16string& tag, const std::u16string& html);
  int ChangeDivToChildFrame(const std::u16string& tag);
  int DeleteDIVFromID(const std::u16string& id);
  // Removes the element from the shown page; 0, and nothing without a view.
  int RemoveElement(const std::u16string& id);
  // The flags the coordinator and the player set before a load.
  void vSetShowScrollBars(int on);
  void vSetSleepAfterLoad(int on);

  CExtendHtmlView* m_pHtmlHost;
  CExtendEdgeView* m_pEdgeHost;
};

// Base of the description objects and the event dispatcher: forwards traces
// and name lookups to the framework root it belongs to.
#pragma once

#include "XFS_Base/XFSAbs.h"

class XFSDesc {
 public:
  XFSDesc() = default;
  explicit XFSDesc(XFSAbs* owner) : m_pOwner(owner) {}
  virtual ~XFSDesc() = default;

  // With no owner, lookups return an empty string and log calls are dropped.
  virtual stringx GetResultName(int result) { return m_pOwner ? m_pOwner->GetResultName(result) : stringx(); }
  virtual stringx GetValueName(int table, int value) {
    return m_pOwner ? m_pOwner->GetValueName(table, value) : stringx();
  }
  virtual stringx GetFlagsName(int table, int mask) { return m_pOwner ? m_pOwner->GetFlagsName(table, mask) : stringx(); }
  virtual stringx GetFlagsNameList(int table, int mask) {
    return m_pOwner ? m_pOwner->GetFlagsNameList(table, mask) : stringx();
  }
  virtual void WriteLogFmt(const char* format, ...);
  virtual void WriteLog(const stringx& text) {
    if (m_pOwner) m_pOwner->WriteLog(text, 0);
  }
  virtual void SendLogFmt(const char* format, ...);
  virtual void SendLog(const stringx& text) {
    if (m_pOwner) m_pOwner->SendLog(text);
  }
  virtual void WriteAndSendLogFmt(const char* format, ...);
  virtual void WriteAndSendLog(const stringx& text) {
    if (m_pOwner) m_pOwner->WriteAndSendLog(text);
  }
  // The format check counts the implicit this as argument 1, so the format is argument 3.
  virtual void TraceFmt(int word, const char* format, ...) __attribute__((format(printf, 3, 4)));
  virtual void Trace(int word, const stringx& text) {
    if (m_pOwner) m_pOwner->Trace(word, text);
  }
  // With no owner the flag itself is returned, so any nonzero flag reads as on.
  virtual int IsTraceOn(int flag) { return m_pOwner ? m_pOwner->IsTraceOn(flag) : flag; }

  XFSAbs* Owner() const { return m_pOwner; }

 protected:
  // Not owned. It is set by the constructor or, for the event dispatcher, by XFSEvent::SetOwner.
  XFSAbs* m_pOwner = nullptr;
};

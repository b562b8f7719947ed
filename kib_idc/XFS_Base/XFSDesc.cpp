/*
 * Variadic front ends of XFSDesc: each formats its arguments into a stringx and passes the text to
 * the owner. Each does nothing when no owner is set.
 */
#include "XFS_Base/XFSDesc.h"

#include <cstdarg>

// Must expand inside a variadic function whose last named parameter is format. It declares the
// named stringx there.
#define XFSDESC_FORMAT(text)         \
  stringx text;                      \
  va_list args;                      \
  va_start(args, format);            \
  text.FormatV(format, args, 1);     \
  va_end(args)

void XFSDesc::WriteLogFmt(const char* format, ...) {
  if (!m_pOwner) return;
  XFSDESC_FORMAT(text);
  m_pOwner->WriteLog(text, 0);
}

void XFSDesc::SendLogFmt(const char* format, ...) {
  if (!m_pOwner) return;
  XFSDESC_FORMAT(text);
  m_pOwner->SendLog(text);
}

void XFSDesc::WriteAndSendLogFmt(const char* format, ...) {
  if (!m_pOwner) return;
  XFSDESC_FORMAT(text);
  m_pOwner->WriteAndSendLog(text);
}

void XFSDesc::TraceFmt(int word, const char* format, ...) {
  if (!m_pOwner) return;
  XFSDESC_FORMAT(text);
  m_pOwner->Trace(word, text);
}

/*
 * Card reader service object. Construction zero-fills the four contactless buffers, and
 * EmvclessConfigure copies the caller's configuration into its own buffer before passing that
 * buffer to XFS_IDC.
 */
#include "IDC.h"

#include <cstring>

IDC::IDC(int iCreateArg) : XFS_IDC(iCreateArg, "IDC") {
  std::memset(&m_EmvClessConfig, 0, sizeof(m_EmvClessConfig));
  std::memset(&m_EmvClessTxOutput, 0, sizeof(m_EmvClessTxOutput));
  std::memset(&m_EmvClessIssuerOutput, 0, sizeof(m_EmvClessIssuerOutput));
  std::memset(&m_EmvClessAppList, 0, sizeof(m_EmvClessAppList));
}

IDC::~IDC() = default;

int IDC::EmvclessConfigure(const void* pConfig, int iTimeOut, int bTrace, int bAsync) {
  std::memset(&m_EmvClessConfig, 0, sizeof(m_EmvClessConfig));
  // The buffer is cleared first, so a null pConfig sends a zeroed configuration rather than the
  // previous one.
  if (pConfig != nullptr) std::memcpy(&m_EmvClessConfig, pConfig, sizeof(m_EmvClessConfig));
  return XFS_IDC::EmvclessConfigure(&m_EmvClessConfig, iTimeOut, bTrace, bAsync);
}

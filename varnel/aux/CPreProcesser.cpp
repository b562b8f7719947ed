#include "aux/CPreProcesser.h"

#include "base/ConfigTrace.h"

int CPreProcesser::iProcess() {
  // The commands themselves are run by the pre-processor's own loader.
  CFG_TRACE("CPreProcesser: file %s with %d names.\n", m_strFile.c_str(), static_cast<int>(m_mapNames.size()));
  return m_strFile.empty() ? 1 : 0;
}

#include "screen/CDDCFormatTemplate.h"

#include "base/OBufferMgr.h"

CDDCFormatTemplate& CDDCFormatTemplate::GetInstance() {
  static CDDCFormatTemplate instance;
  return instance;
}

std::string CDDCFormatTemplate::strGetInputWithSpeicifedBufferId(int bufferId, int) {
  // The templates are loaded with the screen data; none is loaded yet.
  return OBufferMgr::GetInstance().pszGetBuffer(bufferId);
}

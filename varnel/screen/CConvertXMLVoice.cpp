#include "screen/CConvertXMLVoice.h"

#include <atomic>


namespace {
std::atomic<int> g_conversions{0};
}

int CConvertXMLVoice::ConvertConfigXmlFile(const char* installRoot) {
  // The voice files themselves are converted by the voice control.
  if (!installRoot) return 0;
  ++g_conversions;
  return 0;
}

int CConvertXMLVoice::iConversions() { return g_conversions.load(); }

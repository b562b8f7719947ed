// DDC data-entry templates: what a template makes of a shared buffer's text.
#pragma once

#include <string>

class CDDCFormatTemplate {
 public:
  static CDDCFormatTemplate& GetInstance();
  virtual ~CDDCFormatTemplate() = default;
  // The text that template `templateNo` makes of buffer `bufferId`. Without
  // a loaded template of that number the buffer's text is given unchanged.
  std::string strGetInputWithSpeicifedBufferId(int bufferId, int templateNo);
};

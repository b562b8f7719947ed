// Conversion of the display program's voice XML files.
#pragma once

class CConvertXMLVoice {
 public:
  CConvertXMLVoice() = default;
  virtual ~CConvertXMLVoice() = default;
  // Converts the voice XML under the install root's display folder; the
  // number of files converted.
  int ConvertConfigXmlFile(const char* installRoot);
  static int iConversions();

};

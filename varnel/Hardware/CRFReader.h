// The contactless card reader adapter.
#pragma once

#include "emv/CEmvclessConfiguration.h"

class CRFReader {
 public:
  static CRFReader& GetInstance();
  virtual ~CRFReader() = default;
  // Writes [RFREADER] of the status file from the reader's status.
  void vUpdateDevStatus(char status, const char* text1, const char* text2);
  // One APDU to the contactless card (protocol in; answerLength in: the
  // buffer's size, out: the bytes received); 0 = exchanged.
  int iChipIO(int protocol, const char* command, unsigned length, char* answer, unsigned* answerLength,
              int timeoutMs);

  // The reader's EMV contactless configuration and its folder.
  CEmvclessConfiguration m_oConfig;
  char m_szConfigFolder[1024] = {};

 private:
  CRFReader() = default;
};

// The contactless card reader adapter.
#pragma once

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

 private:
  CRFReader() = default;
};

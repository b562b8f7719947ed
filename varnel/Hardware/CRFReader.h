// The contactless card reader adapter.
#pragma once

class CRFReader {
 public:
  static CRFReader& GetInstance();
  virtual ~CRFReader() = default;
  // Writes [RFREADER] of the status file from the reader's status.
  void vUpdateDevStatus(char status, const char* text1, const char* text2);

 private:
  CRFReader() = default;
};

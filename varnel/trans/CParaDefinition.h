#pragma once

// Enhanced configuration options: one bit of the parameters "m%02d" of
// [HLXENPARAM], read afresh at every question.
class CParaDefinition {
 public:
  static CParaDefinition& GetInstance();
  virtual ~CParaDefinition() = default;
  void vSetFileName(const char* path);
  int bIsOptionSet(int option);
  int iTestBit(int parameter, int bit);
  int iReadParam(int parameter);

 private:
  CParaDefinition() = default;
  char m_szFileName[260] = {};
  unsigned char m_acReserved[16] = {};
};

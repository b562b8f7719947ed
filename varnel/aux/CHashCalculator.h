// SHA-256 digest of a file as upper-case hexadecimal text.
#pragma once

#include <cstdint>
#include <string>

class CHashCalculator {
 public:
  static constexpr int kTypeSha2 = 7;
  static constexpr int kInputFile = 2;

  void SetHashType(int type) { m_iHashType = type; }
  void SetInputKind(int kind) { m_iInputKind = kind == kInputFile ? kInputFile : 1; }
  void SetFilePath(const std::string& path) { m_strFilePath = path; }
  // Empty when the type is not SHA-2, the input is not a file, or the file
  // cannot be read.
  std::string CalcHash();

 private:
  int32_t m_iHashType = 6;
  std::string m_strFilePath;
  int32_t m_iInputKind = 1;
  int32_t m_iDigestSize = 256;
  std::string m_strResult;
};

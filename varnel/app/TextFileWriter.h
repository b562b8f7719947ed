// Writes one text into a file, creating its folder first.
#pragma once

#include <cstdint>
#include <string>

struct tTextFileRequest {
  std::string strText;
  std::string strPath;  // Windows path
  std::string strMode;  // C runtime open mode
  int32_t iScramble;
};

// 0 when written, -1 when the file could not be opened.
int iWriteTextFile(tTextFileRequest request);

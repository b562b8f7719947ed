// The card reader trace of a test folder as narrow text.
#pragma once

#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>

namespace kib_idc_test {

// The first "IDC_*.log" of the folder, UTF-16 with its byte-order mark,
// narrowed (the trace texts are ASCII); empty when there is none.
inline std::string ReadTraceText(const std::string& dir, bool* hasBom = nullptr) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((dir + "/IDC_*.log").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return "";
  FindClose(find);
  std::ifstream in(dir + "/" + data.cFileName, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (hasBom != nullptr) *hasBom = bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE';
  std::string text;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) text.push_back(bytes[i]);
  return text;
}

}  // namespace kib_idc_test

/*
 * Writes a request's text to a file at its mapped path, creating the parent folders first and
 * optionally passing each character through the log scrambler.
 */
#include "app/TextFileWriter.h"

#include <platform/path.h>

#include <cstdio>
#include <filesystem>

#include "base/LOGMODULE/TLog.h"

int iWriteTextFile(tTextFileRequest request) {
  const std::string path = platform::MapPath(request.strPath);
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  FILE* file = fopen(path.c_str(), request.strMode.c_str());
  if (!file) return -1;
  // The text stops at its first NUL. With scrambling it also stops at the first byte outside
  // 1..126, so "ab\x80c" writes two scrambled characters.
  std::string text = request.strText.substr(0, request.strText.find('\0'));
  if (request.iScramble) {
    for (size_t i = 0; i < text.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (c < 1 || c > 126) {
        text.resize(i);
        break;
      }
      text[i] = TLog::cScrambleChar(c);
    }
  }
  fwrite(text.data(), 1, text.size(), file);
  fclose(file);
  return 0;
}

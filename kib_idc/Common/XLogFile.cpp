#include "Common/XLogFile.h"

#include <windows.h>

#include <cstdarg>
#include <cstring>

#include "Common/StringConvert.h"

XLogFile::~XLogFile() { Close(); }

int XLogFile::Open(const char* path, int encoding, uint32_t maxFileSize) {
  m_strFileName = path;
  m_nMaxFileSize = maxFileSize;
  m_nEncoding = encoding;
  return OpenFile();
}

int XLogFile::OpenFile() {
  if (m_pFile != nullptr) return -1;
  m_pFile = _fsopen(m_strFileName.c_str(), "a+b", _SH_DENYNO);
  if (m_pFile == nullptr) return -1;
  m_tOpenTime = static_cast<int64_t>(time(nullptr));
  fseek(m_pFile, 0, SEEK_END);
  long length = ftell(m_pFile);
  m_nFileSize = length > 0 ? static_cast<uint32_t>(length) : 0;
  if (length == 0) {
    static const unsigned char kUtf16[] = {0xFF, 0xFE};
    static const unsigned char kUtf8[] = {0xEF, 0xBB, 0xBF};
    if (m_nEncoding == LOG_ENCODING_UTF16) fwrite(kUtf16, 1, sizeof(kUtf16), m_pFile);
    else if (m_nEncoding == LOG_ENCODING_UTF8) fwrite(kUtf8, 1, sizeof(kUtf8), m_pFile);
    fflush(m_pFile);
  } else if (length >= 2 && length < 0x40000000L) {
    unsigned char mark[2];
    fseek(m_pFile, 0, SEEK_SET);
    if (fread(mark, 1, 2, m_pFile) == 2) {
      unsigned value = mark[0] | (mark[1] << 8);
      bool matches = (m_nEncoding == LOG_ENCODING_UTF16 && value == 0xFEFF) ||
                     (m_nEncoding == LOG_ENCODING_UTF8 && value == 0xBBEF) ||
                     (m_nEncoding == LOG_ENCODING_ANSI && value != 0xFEFF && value != 0xBBEF);
      if (matches) {
        fseek(m_pFile, 0, SEEK_END);
      } else if (!m_bRotating) {
        m_bRotating = true;
        Rotate();
        m_bRotating = false;
      }
    }
  } else if (length >= 0x40000000L && !m_bRotating) {
    m_bRotating = true;
    Rotate();
    m_bRotating = false;
  }
  return m_pFile != nullptr ? 0 : -1;
}

bool XLogFile::Close() {
  bool ok = true;
  if (m_pFile != nullptr) ok = fclose(m_pFile) == 0;
  m_pFile = nullptr;
  m_tOpenTime = 0;
  m_nFileSize = 0;
  return ok;
}

bool XLogFile::Write(const char* text, int length) {
  if (m_pFile == nullptr || text == nullptr) return false;
  size_t written = 0;
  if (m_nEncoding == LOG_ENCODING_UTF16) {
    int count = 0;
    WCHAR* wide = AnsiToWide(text, count);
    if (wide != nullptr && count > 1) written = fwrite(wide, 2, static_cast<size_t>(count - 1), m_pFile) * 2;
    delete[] wide;
  } else if (m_nEncoding == LOG_ENCODING_UTF8) {
    CAnsiToWide wide(text);
    CWideToUtf8 utf8(wide.Text());
    if (utf8.Count() > 0) written = fwrite(utf8.Bytes(), 1, static_cast<size_t>(utf8.Count()), m_pFile);
  } else {
    size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    written = fwrite(text, 1, n, m_pFile);
  }
  bool ok = ferror(m_pFile) == 0;
  m_nFileSize += static_cast<uint32_t>(written);
  if (m_nFileSize >= m_nMaxFileSize) Rotate();
  else fflush(m_pFile);
  return ok;
}

bool XLogFile::WriteLine(const char* format, ...) {
  if (m_pFile == nullptr) return false;
  stringx text;
  va_list args;
  va_start(args, format);
  text.FormatV(format, args, 1);
  va_end(args);
  SYSTEMTIME st;
  GetLocalTime(&st);
  stringx line;
  line.Format("%02d-%02d-%02d %02d:%02d:%02d.%d : %s\r\n", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
              st.wSecond, st.wMilliseconds, text.c_str());
  return Write(line.c_str(), static_cast<int>(line.size()));
}

bool XLogFile::SetEncoding(int encoding) {
  if (encoding < 0 || encoding > 2 || m_pFile != nullptr) return false;
  m_nEncoding = encoding;
  return true;
}

bool XLogFile::SetFileName(const char* path) {
  if (m_pFile != nullptr) return false;
  m_strFileName = path;
  return true;
}

void XLogFile::SetMaxFileSize(uint32_t size) {
  if (size == 0) m_nMaxFileSize = 0xFFFFFFFFu;
  else if (size < 65536) m_nMaxFileSize = 65536;
  else m_nMaxFileSize = size;
}

bool XLogFile::MakePath(char* out, const char* drive, const char* folder, const char* name, const char* ext) {
  std::string path;
  if (drive != nullptr && *drive) {
    path += drive;
    if (path.size() == 1) path += ':';
  }
  if (folder != nullptr && *folder) {
    path += folder;
    if (path.back() != '\\' && path.back() != '/') path += '\\';
  }
  if (name != nullptr) path += name;
  if (ext != nullptr && *ext) {
    if (*ext != '.') path += '.';
    path += ext;
  }
  if (path.size() >= MAX_PATH) {
    out[0] = 0;
    return false;
  }
  std::memcpy(out, path.c_str(), path.size() + 1);
  return true;
}

void XLogFile::Rotate() {
  int64_t opened = m_tOpenTime;
  Close();
  time_t t = static_cast<time_t>(opened);
  struct tm local;
  localtime_r(&t, &local);
  char stamp[40] = {0};
  strftime(stamp, sizeof(stamp), "%Y.%m.%d %H.%M.%S", &local);
  char drive[_MAX_DRIVE] = {0}, folder[_MAX_DIR] = {0}, name[_MAX_FNAME] = {0}, ext[_MAX_EXT] = {0};
  _splitpath(m_strFileName.c_str(), drive, folder, name, ext);
  std::string newName = std::string(name) + " - " + stamp;
  char joined[MAX_PATH];
  bool made = MakePath(joined, drive, folder, newName.c_str(), ext);
  if (!made || _rename(m_strFileName.c_str(), joined) != 0) _unlink(m_strFileName.c_str());
  OpenFile();
}

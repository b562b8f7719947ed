// File and log-file utilities.
#include "FileUtil.h"

#include <cstdarg>
#include <cstring>

#include "SessionLog.h"
#include "StringConvert.h"

namespace {

// Existing files of at least this size are rotated when opened. WriteWhole also uses it as the
// size limit.
const uint32_t kOneGiB = 0x40000000u;

// FILETIME counts 100-ns ticks, so dividing by 10,000,000 gives seconds. The fixed offset moves
// the origin, and LocalTimeText adds it back.
int64_t CalendarSeconds() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  uint64_t t = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return static_cast<int64_t>(t / 10000000ull) - 11644473600ll;
}

// The fields are separated by dots rather than colons because Rotate puts this text into a file
// name, and Windows file names cannot contain colons.
std::string LocalTimeText(int64_t seconds) {
  uint64_t t = static_cast<uint64_t>(seconds + 11644473600ll) * 10000000ull;
  FILETIME utc{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
  FILETIME local;
  SYSTEMTIME st;
  FileTimeToLocalFileTime(&utc, &local);
  FileTimeToSystemTime(&local, &st);
  return FormatText("%04d.%02d.%02d %02d.%02d.%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
}

// The file position is restored after measuring. The result is -1 when ftell fails.
long FileSize(FILE* file) {
  long here = ftell(file);
  fseek(file, 0, SEEK_END);
  long size = ftell(file);
  fseek(file, here, SEEK_SET);
  return size;
}

}  // namespace

LogFile::~LogFile() { Close(); }

bool LogFile::SetName(const char* path) {
  // The name cannot change while a file is open.
  if (IsOpen()) return false;
  m_strName = path ? path : "";
  return true;
}

bool LogFile::SetEncoding(int encoding) {
  // Only encodings from LOGFILE_UTF16LE to LOGFILE_BYTES are accepted, and only while closed.
  if (IsOpen() || encoding < LOGFILE_UTF16LE || encoding > LOGFILE_BYTES) return false;
  m_iEncoding = encoding;
  return true;
}

void LogFile::SetMaxSize(uint32_t bytes) {
  // 0 means no limit, stored as the largest 32-bit value. Any other value is raised to at least 64
  // KiB, so 1000 becomes 65536.
  if (bytes == 0)
    m_dwMaxSize = 0xFFFFFFFFu;
  else
    m_dwMaxSize = bytes < 65536 ? 65536 : bytes;
}

int LogFile::Open(const char* path, const char* mode, int encoding, uint32_t maxSize) {
  if (IsOpen() || path == nullptr) return -1;
  m_strName = path;
  m_iEncoding = encoding;
  // Unlike SetMaxSize, Open stores maxSize without raising it.
  m_dwMaxSize = maxSize;
  return Reopen(mode);
}

int LogFile::Reopen(const char* mode) {
  if (IsOpen()) return -1;
  // _SH_DENYNO leaves the file open to other readers and writers.
  m_pFile = _fsopen(m_strName.c_str(), mode, _SH_DENYNO);
  if (m_pFile == nullptr) return -1;
  m_tOpenTime = CalendarSeconds();
  long size = FileSize(m_pFile);
  // Existing content counts toward the rotation size, so appending to a large file rotates sooner.
  m_dwWritten = static_cast<uint32_t>(size < 0 ? 0 : size);
  // A new empty file gets the byte-order mark of its encoding; byte files get none.
  if (size == 0) {
    static const unsigned char kUtf16[] = {0xFF, 0xFE};
    static const unsigned char kUtf8[] = {0xEF, 0xBB, 0xBF};
    if (m_iEncoding == LOGFILE_UTF16LE) fwrite(kUtf16, 1, sizeof(kUtf16), m_pFile);
    if (m_iEncoding == LOGFILE_UTF8) fwrite(kUtf8, 1, sizeof(kUtf8), m_pFile);
    fflush(m_pFile);
  } else if (size >= 2 && static_cast<uint32_t>(size) < kOneGiB) {
    unsigned char mark[2] = {0, 0};
    fseek(m_pFile, 0, SEEK_SET);
    size_t got = fread(mark, 1, 2, m_pFile);
    bool utf16 = got == 2 && mark[0] == 0xFF && mark[1] == 0xFE;
    bool utf8 = got == 2 && mark[0] == 0xEF && mark[1] == 0xBB;
    // An existing file is kept only when its first two bytes match the chosen encoding. A UTF-8
    // file opened for UTF-16 is rotated aside, and a fresh file is started.
    bool same = (m_iEncoding == LOGFILE_UTF16LE && utf16) || (m_iEncoding == LOGFILE_UTF8 && utf8) ||
                (m_iEncoding == LOGFILE_BYTES && !utf16 && !utf8);
    fseek(m_pFile, 0, SEEK_END);
    // m_bRotating stops the Reopen inside Rotate from rotating again.
    if (!same && !m_bRotating) Rotate();
  } else if (static_cast<uint32_t>(size) >= kOneGiB && !m_bRotating) {
    Rotate();
  }
  return 0;
}

bool LogFile::Close() {
  bool ok = true;
  if (m_pFile != nullptr) ok = fclose(m_pFile) == 0;
  m_pFile = nullptr;
  m_tOpenTime = 0;
  m_dwWritten = 0;
  return ok;
}

// Renames name.ext to "name - <time the file was opened>.ext" in the same folder. If that path is
// too long or the move fails, the old file is deleted instead. The reopened empty file then gets a
// fresh byte-order mark.
void LogFile::Rotate() {
  m_bRotating = 1;
  int64_t opened = m_tOpenTime;
  Close();
  char drive[_MAX_DRIVE] = "", folder[_MAX_DIR] = "", name[_MAX_FNAME] = "", ext[_MAX_EXT] = "";
  _splitpath(m_strName.c_str(), drive, folder, name, ext);
  std::string aside = std::string(name) + " - " + LocalTimeText(opened);
  char path[MAX_PATH];
  if (!MakePath(path, drive, folder, aside.c_str(), ext) || !MoveFileA(m_strName.c_str(), path))
    DeleteFileA(m_strName.c_str());
  Reopen("a+b");
  m_bRotating = 0;
}

bool LogFile::AfterWrite(size_t bytes) {
  // The error state is taken before any rotation, so the result describes this write.
  bool ok = ferror(m_pFile) == 0;
  m_dwWritten += static_cast<uint32_t>(bytes);
  // The count includes the bytes just written. With a limit of 65536, 65000 written plus a
  // 600-byte write gives 65600, which rotates the file.
  if (m_dwWritten < m_dwMaxSize)
    fflush(m_pFile);
  else
    Rotate();
  return ok;
}

bool LogFile::Write(const char* text, int length) {
  if (!IsOpen() || text == nullptr) return false;
  size_t bytes = 0;
  if (m_iEncoding == LOGFILE_UTF16LE) {
    std::u16string wide = CodePageToWide(text, CP_ACP);
    bytes = fwrite(wide.data(), 1, wide.size() * sizeof(char16_t), m_pFile);
  } else if (m_iEncoding == LOGFILE_UTF8) {
    std::string utf8 = CodePageToUtf8(text, CP_ACP);
    bytes = fwrite(utf8.data(), 1, utf8.size(), m_pFile);
  } else {
    // The length is used only for byte files; the converting branches read text up to its
    // terminator.
    size_t n = length < 0 ? strlen(text) : static_cast<size_t>(length);
    bytes = fwrite(text, 1, n, m_pFile);
  }
  return AfterWrite(bytes);
}

bool LogFile::WriteWide(const WCHAR* text, int length) {
  // Wide text is written only to UTF-16 files. Its length is counted in WCHARs, not bytes.
  if (!IsOpen() || text == nullptr || m_iEncoding != LOGFILE_UTF16LE) return false;
  size_t n = length < 0 ? static_cast<size_t>(lstrlenW(text)) : static_cast<size_t>(length);
  return AfterWrite(fwrite(text, 1, n * sizeof(WCHAR), m_pFile));
}

bool LogFile::WriteLine(const char* format, ...) {
  if (!IsOpen()) return false;
  va_list args;
  va_start(args, format);
  std::string text = FormatText(format, args);
  va_end(args);
  SYSTEMTIME st;
  GetLocalTime(&st);
  // The year is printed in full, and the milliseconds are not padded.
  std::string stamp = FormatText("%02d-%02d-%02d %02d:%02d:%02d.%d ", st.wYear, st.wMonth, st.wDay, st.wHour,
                                 st.wMinute, st.wSecond, st.wMilliseconds);
  std::string line = FormatText("%s: %s\r\n", stamp.c_str(), text.c_str());
  return Write(line.c_str(), static_cast<int>(line.size()));
}

FILE* LogFile::OpenForReading(const char* path, long* size) {
  if (path == nullptr || *path == 0) return nullptr;
  // m_strName is taken even when the open fails.
  m_strName = path;
  FILE* file = _fsopen(path, "r+b", _SH_DENYNO);
  if (file == nullptr) return nullptr;
  *size = FileSize(file);
  // Empty or unmeasurable files are closed and reported as absent.
  if (*size <= 0) {
    fclose(file);
    return nullptr;
  }
  return file;
}

int LogFile::ReadText(std::string& text, const char* path, UINT codePage) {
  long size = 0;
  FILE* file = OpenForReading(path, &size);
  if (file == nullptr) return 0;
  std::string all(static_cast<size_t>(size), '\0');
  all.resize(fread(all.data(), 1, all.size(), file));
  fclose(file);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(all.data());
  if (all.size() >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
    // A trailing odd byte after the UTF-16 mark is dropped by the division.
    std::u16string wide((all.size() - 2) / 2, u'\0');
    memcpy(wide.data(), all.data() + 2, wide.size() * sizeof(char16_t));
    text = WideToCodePage(wide, codePage);
  } else if (all.size() >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
    text = Utf8ToAnsi(all.substr(3));
  } else {
    text = all;
  }
  // Returns 0 for a missing or empty file, and 1 otherwise.
  return 1;
}

int LogFile::ReadBytes(char* buffer, uint32_t capacity, uint32_t* count, const char* path) {
  if (buffer == nullptr) return 0;
  long size = 0;
  FILE* file = OpenForReading(path, &size);
  if (file == nullptr) return 0;
  unsigned char mark[3] = {0, 0, 0};
  size_t got = fread(mark, 1, 3, file);
  long skip = 0;
  // A byte-order mark is skipped so the buffer holds only content. The bytes are not
  // NUL-terminated, and *count gives their number.
  if (got >= 2 && mark[0] == 0xFF && mark[1] == 0xFE) skip = 2;
  if (got == 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF) skip = 3;
  fseek(file, skip, SEEK_SET);
  size_t n = fread(buffer, 1, capacity, file);
  if (count) *count = static_cast<uint32_t>(n);
  fclose(file);
  return 1;
}

void ModuleFolder(int capacity, char* folder) {
  std::string path = ModuleFileName();
  // The last separator is removed with the name after it, so the folder has no trailing separator.
  // '/' is looked for only when no backslash is found.
  size_t cut = path.rfind('\\');
  if (cut == std::string::npos) cut = path.rfind('/');
  if (cut != std::string::npos) path.resize(cut);
  if (folder != nullptr && capacity > 0) {
    // The copy is cut to capacity - 1 characters so the terminator always fits.
    size_t n = path.size() < static_cast<size_t>(capacity) ? path.size() : static_cast<size_t>(capacity) - 1;
    memcpy(folder, path.data(), n);
    folder[n] = 0;
  }
}

std::string ModuleFileName() {
  char path[521] = "";
  // One byte more than the size passed is reserved for the terminator.
  GetModuleFileNameA(nullptr, path, 520);
  return path;
}

std::string CurrentFolder() {
  char path[MAX_PATH + 1] = "";
  GetCurrentDirectoryA(MAX_PATH, path);
  // A trailing backslash is added so file names can be appended directly.
  return std::string(path) + "\\";
}

int FindFiles(std::vector<std::string>& list, const std::string& folder) {
  WIN32_FIND_DATAA data;
  // folder must end with a separator because the pattern is appended directly. Results are added
  // to list without clearing it.
  HANDLE find = FindFirstFileA((folder + "*.*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return 1;
  do {
    // Names starting with '.' and subfolders are skipped.
    if (data.cFileName[0] != '.' && !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      list.push_back(folder + data.cFileName);
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return 0;
}

// A trailing backslash is ignored, so both "C:\a\b\" and "C:\a\b" give "C:\a\". A path without a
// backslash gives an empty string.
std::string ParentFolder(const std::string& path) {
  std::string p = path;
  if (!p.empty() && p.back() == '\\') p.pop_back();
  size_t cut = p.rfind('\\');
  return cut == std::string::npos ? std::string() : p.substr(0, cut + 1);
}

int IsFolder(const char* path) {
  DWORD attributes = path ? GetFileAttributesA(path) : INVALID_FILE_ATTRIBUTES;
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

int FileExists(const char* path) { return path && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES ? 1 : 0; }

// Joins the parts, adding a separator after the folder and a dot before the extension when
// missing. Drive "C:", folder "\logs", name "app" and extension "txt" give "C:\logs\app.txt".
// Paths of MAX_PATH characters or more fail and leave out empty.
bool MakePath(char* out, const char* drive, const char* folder, const char* name, const char* extension) {
  std::string path = drive ? drive : "";
  if (folder && *folder) {
    path += folder;
    if (path.back() != '\\' && path.back() != '/') path += '\\';
  }
  if (name) path += name;
  if (extension && *extension) {
    if (*extension != '.') path += '.';
    path += extension;
  }
  if (path.size() >= MAX_PATH) {
    if (out) *out = 0;
    return false;
  }
  if (out) memcpy(out, path.c_str(), path.size() + 1);
  return true;
}

WCHAR* AnsiToWide(const char* text, int* count) {
  if (text == nullptr) return nullptr;
  WCHAR* wide = MultiByteToWide(text, CP_ACP);
  // The count includes the terminating zero.
  if (count) *count = lstrlenW(wide) + 1;
  return wide;
}

namespace {

template <class Writer>
int WriteWhole(const char* path, const char* mode, int encoding, Writer write) {
  if (path == nullptr || *path == 0) return 0;
  MakeSureDirectoryPathExists(path);
  DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesA(path, attributes & 0x3E);  // not read-only
  LogFile file;
  file.Open(path, mode, encoding, kOneGiB);
  write(file);
  file.Close();
  return 1;
}

}  // namespace

int WriteTextFile(const char* text, const char* path, const char* mode, int encoding) {
  // Null text is written as empty, so the file is still opened and, when new, gets its byte-order
  // mark.
  return WriteWhole(path, mode, encoding, [&](LogFile& f) { f.Write(text ? text : "", -1); });
}

int WriteWideTextFile(const WCHAR* text, const char* path, const char* mode, int encoding) {
  // WriteWide writes only when encoding is UTF-16; for other encodings the file is opened but gets
  // no text.
  return WriteWhole(path, mode, encoding, [&](LogFile& f) { f.WriteWide(text ? text : u"", -1); });
}

// File, process, INI, field and conversion helpers of the host link program.
#include "Helper.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Global.h"
#include "HLXDefs.h"

namespace {

// Text mode: every LF reaches the file as CR LF.
std::string ToTextMode(const void* data, int len) {
  std::string out;
  const char* p = static_cast<const char*>(data);
  // The reserve covers the input plus some CRs; more LFs only make the string grow. "a\nb" of
  // length 3 becomes "a\r\nb" of length 4.
  out.reserve(static_cast<size_t>(len) + 16);
  for (int i = 0; i < len; ++i) {
    if (p[i] == '\n') out += '\r';
    out += p[i];
  }
  return out;
}

// Takes ownership of f and closes it on every path. It returns 0 on success, -61 when a write or
// flush fails with ENOSPC and -1 on any other failure. fwrite is repeated until every converted
// byte is out.
int WriteAll(FILE* f, const void* data, int len) {
  std::string text = ToTextMode(data, len);
  size_t done = 0;
  while (done < text.size()) {
    size_t n = fwrite(text.data() + done, 1, text.size() - done, f);
    if (n == 0) {
      int err = errno;
      fclose(f);
      return err == ENOSPC ? -61 : -1;
    }
    done += n;
  }
  if (fflush(f) != 0) {
    int err = errno;
    fclose(f);
    return err == ENOSPC ? -61 : -1;
  }
  fclose(f);
  return 0;
}

// Keeps the trailing separator, so "C:\\a\\b.txt" gives "C:\\a\\", and MakeSureDirectoryPathExists
// creates the last folder too. A path with no separator gives an empty string and no folder is
// made.
std::string FolderOfFile(const char* path) {
  std::string p(path);
  size_t cut = p.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : p.substr(0, cut + 1);
}

void MakeFolders(const char* path) {
  std::string folder = FolderOfFile(path);
  if (!folder.empty()) MakeSureDirectoryPathExists(folder.c_str());
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a character that IsHexDigit has already accepted.
int HexValueOf(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Copies up to the end of the field; -1 when it does not fit and truncation is off.
int CopyUntil(const char* src, char* dst, int dstSize, const char* stops, bool truncate) {
  if (!src || !dst || dstSize <= 0) return -1;
  const char* p = src;
  // The field ends at the first stop character or the NUL. With dstSize 5 and "ABCDEFG",
  // truncation gives "ABCD" and returns 4; without truncation it returns -1 and dst is left
  // untouched.
  size_t n = strcspn(p, stops);
  if (static_cast<int>(n) > dstSize - 1) {
    if (!truncate) return -1;
    n = static_cast<size_t>(dstSize - 1);
  }
  memcpy(dst, p, n);
  dst[n] = 0;
  return static_cast<int>(n);
}

}  // namespace

// A null data pointer is accepted only with len 0. Returns what WriteAll returns, or -1 if the
// file cannot be opened.
int CHelper::AppendFile(const char* path, const void* data, int len) {
  if (!path || (!data && len > 0)) return -1;
  MakeFolders(path);
  FILE* f = fopen(path, "ab");
  if (!f) return -1;
  return WriteAll(f, data, len);
}

namespace {

// Writes a new file beside the old one and puts it in its place, so a failed
// write never leaves a half file.
int ReplaceFile(const char* path, const void* data, int len) {
  MakeFolders(path);
  std::string temp = std::string(path) + ".tmp";
  FILE* f = fopen(temp.c_str(), "wb");
  if (!f) return -1;
  int r = WriteAll(f, data, len);
  if (r != 0) {
    DeleteFileA(temp.c_str());
    return r;
  }
  // The move comes after WriteAll has closed the temporary file; MOVEFILE_REPLACE_EXISTING
  // overwrites the old file.
  if (!MoveFileExA(temp.c_str(), path, MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileA(temp.c_str());
    return -1;
  }
  return 0;
}

}  // namespace

// The reserved-name path is tried only after a plain failure (-1) and only when useReservedName is
// 1; a disk-full -61 is returned at once.
int CHelper::SaveFile(const char* path, const void* data, int len, int useReservedName) {
  if (!path || (!data && len > 0)) return -1;
  int r = ReplaceFile(path, data, len);
  if (r == -1 && useReservedName == 1) {
    char other[MAX_PATH * 2] = "";
    GetReservedNamePath(path, other, sizeof(other));
    r = ReplaceFile(other, data, len);
  }
  return r;
}

// The base name runs from after the last backslash up to its first dot, so "C:\\d\\term.cfg" or
// "term.a.b" both give term_.txt under the application folder.
void CHelper::GetReservedNamePath(const char* path, char* out, int outSize) {
  if (!path || !*path || !out || outSize <= 0) return;
  const char* base = strrchr(path, '\\');
  base = base ? base + 1 : path;
  std::string name(base, strcspn(base, "."));
  snprintf(out, static_cast<size_t>(outSize), "%s\\hlxconfig\\OS_Reserved_Named_State\\%s_.txt", CGlobal::AppPath(),
           name.c_str());
}

void CHelper::DeleteFileIfExists(const char* path) {
  if (!path) return;
  if (_access(path, 0) == 0) DeleteFileA(path);
}

int CHelper::IsDirectory(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

// Splits only on '/', creating each prefix in order: "a/b/c" tries "a", "a/b" and "a/b/c".
// Failures along the way are ignored; the result is whether the full path is a directory at the
// end. An empty path returns 1.
int CHelper::CreateDirectoryTree(const std::string& path) {
  if (path.empty() || IsDirectory(path)) return 1;
  std::vector<std::string> prefixes;
  for (size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1))
    prefixes.push_back(path.substr(0, at));
  prefixes.push_back(path);
  for (const std::string& p : prefixes) {
    if (p.empty()) continue;
    CreateDirectoryA(p.c_str(), nullptr);
  }
  return IsDirectory(path);
}

// The last backslash wins; '/' is used only when there is no backslash. The separator is dropped:
// "C:\\x\\f.ini" gives "C:\\x".
std::string CHelper::GetFolder(const std::string& path) {
  size_t cut = path.rfind('\\');
  if (cut == std::string::npos) cut = path.rfind('/');
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// Reads count UTF-16 units starting two bytes past unit startPos and converts them to ANSI into
// out. It returns the bytes written, or -1 when the arguments are bad or the file cannot be opened
// (then *eof is 1).
int CHelper::ReadEJBlock(const char* path, int startPos, int count, char* out, int* eof) {
  if (!path || !out || !eof || count <= 0) return -1;
  char ini[MAX_PATH * 2];
  snprintf(ini, sizeof(ini), "%s\\hlxconfig\\device.ini", CGlobal::AppPath());
  char nullName[MAX_PATH] = "";
  GetPrivateProfileStringA("EJBLOCK", "EJHaveNullName", "", nullName, sizeof(nullName), ini);
  int nullPos = static_cast<int>(GetPrivateProfileIntA("EJBLOCK", "NullPos", 0, ini));
  int skipped = 0;
  // For the file recorded in device.ini, a position at or past the recorded NullPos is moved on by
  // that count.
  if (strcmp(path, nullName) == 0 && startPos >= nullPos) {
    startPos += nullPos;
    skipped = nullPos;
  }
  FILE* f = fopen(path, "r+b");
  if (!f) {
    *eof = 1;
    return -1;
  }
  std::vector<char16_t> buf(static_cast<size_t>(count) + 1, 0);
  int result = 0;
  bool nulBlock = false;
  do {
    std::fill(buf.begin(), buf.end(), 0);
    fseek(f, 2L * startPos + 2, SEEK_SET);
    size_t got = fread(buf.data(), 2, static_cast<size_t>(count), f);
    int needed = 0;
    result = WideToMultiByte(buf.data(), &needed, out, count);
    // A block whose first unit is zero converts to a lone terminator, so WideToMultiByte returns
    // 1. Such a block is skipped by advancing startPos by the units read, and the skip count is
    // recorded in device.ini.
    nulBlock = result == 1 && got > 0 && buf[0] == 0;
    if (nulBlock) {
      startPos += static_cast<int>(got);
      ++skipped;
      WriteIniString("EJBLOCK", "EJHaveNullName", path, ini);
      WriteIniInt("EJBLOCK", "NullPos", skipped, ini);
    }
    // *eof is set when no byte exists two units past the block just read. The loop goes on only
    // past NUL blocks that are not at the end.
    fseek(f, 4, SEEK_CUR);
    unsigned char one;
    *eof = fread(&one, 1, 1, f) == 1 ? 0 : 1;
  } while (*eof == 0 && nulBlock);
  // A file that ends in a NUL block returns 0.
  if (*eof == 1 && nulBlock) result = 0;
  fclose(f);
  return result;
}

int CHelper::WriteIniString(const char* section, const char* key, const char* value, const char* file) {
  if (!file) return 0;
  // The folder is created first so the profile write has a directory to go into. Returns 0 when
  // file is null, else the WritePrivateProfileStringA result.
  CreateDirectoryTree(GetFolder(file));
  return WritePrivateProfileStringA(section, key, value, file);
}

int CHelper::WriteIniInt(const char* section, const char* key, int value, const char* file) {
  char text[16];
  snprintf(text, sizeof(text), "%d", value);
  return WriteIniString(section, key, text, file);
}

// commandLine must be writable, since CreateProcessA may change it. The return is 1 whenever the
// process started, even if the wait ran out. The exit code is not read, and a process still
// running after the timeout is left to run.
int CHelper::ExecuteAndWait(char* commandLine, unsigned timeoutMs) {
  STARTUPINFOA si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
    return 0;
  WaitForSingleObject(pi.hProcess, timeoutMs);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return 1;
}

// Returns the n-th HLX_FS, counting from 1, or null if the string ends first. FindGS does the same
// for HLX_GS, also stopping at end.
char* CHelper::FindFS(const char* s, int n) {
  if (!s || n < 1) return nullptr;
  for (const char* p = s; *p; ++p)
    if (*p == HLX_FS && --n == 0) return const_cast<char*>(p);
  return nullptr;
}

char* CHelper::FindGS(const char* begin, const char* end, int n) {
  if (!begin || !end || n < 1) return nullptr;
  for (const char* p = begin; p < end && *p; ++p)
    if (*p == HLX_GS && --n == 0) return const_cast<char*>(p);
  return nullptr;
}

// Null when there is no n-th separator or it is the last character.
char* CHelper::AfterGS(const char* s, int n) {
  if (!s) return nullptr;
  char* gs = FindGS(s, s + strlen(s), n);
  if (!gs || gs[1] == 0) return nullptr;
  return gs + 1;
}

// One leading separator is skipped. The result is the copied length, or -1 when the field does not
// fit dstSize-1 bytes; the Trunc form cuts it instead.
int CHelper::GetFSField(const char* src, char* dst, int dstSize) {
  if (!src) return -1;
  if (*src == HLX_FS) ++src;
  return CopyUntil(src, dst, dstSize, "\x1C", false);
}

int CHelper::GetFSFieldTrunc(const char* src, char* dst, int dstSize) {
  if (!src) return -1;
  if (*src == HLX_FS) ++src;
  return CopyUntil(src, dst, dstSize, "\x1C", true);
}

int CHelper::GetFSGSField(const char* src, char* dst, int dstSize) {
  if (!src) return -1;
  if (*src == HLX_FS || *src == HLX_GS) ++src;
  return CopyUntil(src, dst, dstSize, "\x1C\x1D", false);
}

int CHelper::GetFDKLetter(const char* code, char* dst) {
  if (!code || !dst) return 0;
  static const struct {
    const char* a;
    const char* b;
    char letter;
  } kMap[] = {{"18", "F6", 'A'}, {"20", "F5", 'B'}, {"22", "F4", 'C'}, {"24", "F3", 'D'},
              {"23", "F7", 'F'}, {"21", "F8", 'G'}, {"19", "F9", 'H'}, {"17", "FA", 'I'}};
  // The first two characters may match either column: "21" or "F8" both give "G". With no match,
  // dst is left untouched and 0 is returned.
  for (const auto& m : kMap) {
    if (strncmp(code, m.a, 2) == 0 || strncmp(code, m.b, 2) == 0) {
      dst[0] = m.letter;
      dst[1] = 0;
      return 1;
    }
  }
  return 0;
}

int CHelper::IsDigitOrUpper(const char* s, int n) {
  if (!s) return 0;
  for (int i = 0; i < n; ++i) {
    char c = s[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) return 0;
  }
  return 1;
}

// n must be 1 to 99; any non-digit, or a value past 0x7fffffff, gives -1. "0042" with n 4 gives
// 42.
int CHelper::DecToInt(const char* s, int n) {
  if (!s || n <= 0 || n >= 100) return -1;
  long long v = 0;
  for (int i = 0; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
    if (v > 0x7fffffff) return -1;
  }
  return static_cast<int>(v);
}

int CHelper::HexToInt(const char* s, int n) {
  if (!s || n <= 0 || n >= 100) return -1;
  // The digits go into a zeroed buffer so sscanf reads exactly n of them.
  char buf[100] = "";
  for (int i = 0; i < n; ++i) {
    if (!IsHexDigit(s[i])) return -1;
    buf[i] = s[i];
  }
  unsigned v = 0;
  if (sscanf(buf, "%x", &v) != 1) return -1;
  return static_cast<int>(v);
}

// Each letter is replaced by its two-digit value, digits are kept, and the joined string is read
// as decimal: "A1" becomes "101", giving 101. A string with no letters goes straight to DecToInt.
int CHelper::Base36ToInt(const char* s, int n) {
  if (!s || n <= 0 || n >= 100) return -1;
  std::string joined;
  bool letter = false;
  for (int i = 0; i < n; ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') {
      joined += std::to_string(c - 'A' + 10);
      letter = true;
    } else if (c >= '0' && c <= '9') {
      joined += c;
    } else {
      return -1;
    }
  }
  if (!letter) return DecToInt(s, n);
  return DecToInt(joined.c_str(), static_cast<int>(joined.size()));
}

// Writes 2*len uppercase characters and no terminator.
int CHelper::BinToHex(const unsigned char* src, char* dst, int len) {
  static const char kHex[] = "0123456789ABCDEF";
  for (int i = 0; i < len; ++i) {
    dst[2 * i] = kHex[src[i] >> 4];
    dst[2 * i + 1] = kHex[src[i] & 0x0F];
  }
  return 0;
}

// len must be even and at least 2; otherwise outLen is not set. "0A1F" gives bytes 0x0A 0x1F and
// outLen 2.
void CHelper::HexToBin(const char* hex, int len, unsigned char* out, int* outLen) {
  if (!hex || !out || !outLen || len < 2 || len % 2 != 0) return;
  int n = 0;
  for (int i = 0; i + 1 < len; i += 2) {
    // A pair with a character that is not hexadecimal ends the conversion.
    if (!IsHexDigit(hex[i]) || !IsHexDigit(hex[i + 1])) break;
    out[n++] = static_cast<unsigned char>(HexValueOf(hex[i]) * 16 + HexValueOf(hex[i + 1]));
  }
  *outLen = n;
}

// The first call measures the length including the terminator. At most dstSize bytes are copied,
// so a cut result has no NUL. An empty input copies one NUL and returns 1, which ReadEJBlock
// relies on to spot NUL blocks.
int CHelper::WideToMultiByte(const char16_t* w, int* needed, char* dst, int dstSize) {
  if (!w || !dst) return 0;
  int full = WideCharToMultiByte(GetACP(), 0, reinterpret_cast<LPCWSTR>(w), -1, nullptr, 0, nullptr, nullptr);
  if (needed) *needed = full;
  if (full <= 0 || dstSize <= 0) return 0;
  std::string tmp(static_cast<size_t>(full), '\0');
  WideCharToMultiByte(GetACP(), 0, reinterpret_cast<LPCWSTR>(w), -1, tmp.data(), full, nullptr, nullptr);
  int n = full < dstSize ? full : dstSize;
  memcpy(dst, tmp.data(), static_cast<size_t>(n));
  return n;
}

// Every year is taken as 2000+yy for the leap rule. "991231" gives "000101" and "240228" gives
// "240229". A day past the month's end rolls over: "240435" gives "240501".
int CHelper::GetNextDate(const char* yymmdd, char* out) {
  if (!yymmdd || !out) return 0;
  int yy = DecToInt(yymmdd, 2), mm = DecToInt(yymmdd + 2, 2), dd = DecToInt(yymmdd + 4, 2);
  if (yy < 0 || mm < 0 || dd < 0) return 0;
  int year = 2000 + yy;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int days = 0;
  switch (mm) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12: days = 31; break;
    case 4: case 6: case 9: case 11: days = 30; break;
    case 2: days = leap ? 29 : 28; break;
    default: days = 0; break;
  }
  ++dd;
  if (dd > days) {
    dd = 1;
    ++mm;
    if (mm > 12) {
      mm = 1;
      yy = (yy + 1) % 100;
    }
  }
  sprintf(out, "%02d%02d%02d", yy, mm, dd);
  return 1;
}

int FindFormFeed(const char* s) {
  if (!s) return -1;
  const char* ff = strchr(s, HLX_FF);
  return ff ? static_cast<int>(ff - s) : -1;
}

// Cuts the text just after the first form feed only when nothing after it is in the range 32 to
// 127: "ABC", FF, CR, LF keeps "ABC" and the FF. Always returns 1.
int CutAfterFormFeed(char* s) {
  int at = FindFormFeed(s);
  if (at < 0) return 1;
  for (const char* p = s + at + 1; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 32 && c <= 127) return 1;
  }
  s[at + 1] = 0;
  return 1;
}

// Removes every form feed in place by moving the other characters left.
char* RemoveFormFeeds(char* s) {
  if (!s) return s;
  char* w = s;
  for (char* r = s; *r; ++r)
    if (*r != HLX_FF) *w++ = *r;
  *w = 0;
  return s;
}

// Three decimal digits give their value. Any other text packs its first bytes as b0*16384 + b1*128
// + b2 + 1000000, with b2 read only when b1 is not zero: "1A" gives 802816 + 8320 + 1000000 =
// 1811136.
int ScreenNumberToInt(const char* s) {
  if (!s) return 0;
  if (CHelper::DecToInt(s, 3) >= 0 && strnlen(s, 3) == 3) return CHelper::DecToInt(s, 3);
  const unsigned char* u = reinterpret_cast<const unsigned char*>(s);
  if (!u[0]) return 0;
  unsigned c2 = u[1] ? u[2] : 0;
  return u[0] * 16384 + u[1] * 128 + 1000000 + static_cast<int>(c2);
}

// Walks hex TLV text. A tag starting 5F or 9F takes four characters, any other tag two, followed
// by a two-character length in bytes. For tags 57 and 5A, value characters are masked except the
// first two and last two: "5A0412345678" becomes "5A0412****78". A bad length or a cut-off header
// stops the walk.
void MaskEMVTagData(char* hex, int len) {
  if (!hex) return;
  int pos = 0;
  while (pos < len && hex[pos]) {
    int tagLen = (strncmp(hex + pos, "5F", 2) == 0 || strncmp(hex + pos, "9F", 2) == 0) ? 4 : 2;
    if (pos + tagLen + 2 > len) break;
    int vlen = CHelper::HexToInt(hex + pos + tagLen, 2);
    if (vlen < 0) break;
    int valueAt = pos + tagLen + 2;
    int valueChars = vlen * 2;
    bool card = strncmp(hex + pos, "57", 2) == 0 || strncmp(hex + pos, "5A", 2) == 0;
    if (tagLen == 2 && card && valueChars > 4) {
      for (int i = 2; i < valueChars - 2 && valueAt + i < len && hex[valueAt + i]; ++i) hex[valueAt + i] = '*';
    }
    pos = valueAt + valueChars;
  }
}

// The named mutex is shared by every process that opens this name. The constructor blocks until it
// owns the mutex and the destructor releases it; if creation fails, nothing is locked.
CDeviceIniLock::CDeviceIniLock() : m_h(CreateMutexA(nullptr, FALSE, "Update Status Mutex")) {
  if (m_h) WaitForSingleObject(m_h, INFINITE);
}

CDeviceIniLock::~CDeviceIniLock() {
  if (m_h) {
    ReleaseMutex(m_h);
    CloseHandle(m_h);
  }
}

// Version resources read from the "<file>.version" text beside a program.
#include "win32/version.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/path.h"
#include "win32/profile.h"

namespace {

// The block GetFileVersionInfo fills: a header, the fixed part, the
// translation pairs, then "name\0value\0" pairs ended by an empty name.
struct BlockHeader {
  DWORD magic;
  // Whole block length in bytes, which gives VerQueryValueA the end for its string walk.
  DWORD size;
  // Number of language/code-page pairs, each two WORDs, that follow the fixed part.
  DWORD translations;
};
// Marks a block built by BuildBlock; VerQueryValueA refuses any block whose first field differs.
constexpr DWORD kMagic = 0x5652534Eu;

// Builds the block afresh on each call from the sidecar's [Version], [Translation] and
// [StringFileInfo] sections. It returns false for an empty name or a sidecar that cannot be
// opened, so the size and data calls each read the file as it is at that moment.
bool BuildBlock(LPCSTR fileName, std::vector<char>& block) {
  if (!fileName || !*fileName) return false;
  std::string path = platform::MapPath(std::string(fileName) + ".version");
  std::ifstream in(path);
  if (!in) return false;
  std::string sidecar = path;

  // Missing keys read as empty strings, and values longer than the buffer are cut to fit.
  auto read = [&](const char* section, const char* key) {
    char buf[1024];
    GetPrivateProfileStringA(section, key, "", buf, sizeof buf, sidecar.c_str());
    return std::string(buf);
  };
  auto version = [](const std::string& text, DWORD& ms, DWORD& ls) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    sscanf(text.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    ms = (a << 16) | (b & 0xffff);
    ls = (c << 16) | (d & 0xffff);
  };

  VS_FIXEDFILEINFO fixed{};
  fixed.dwSignature = VS_FFI_SIGNATURE;
  fixed.dwStrucVersion = 0x00010000;
  version(read("Version", "FileVersion"), fixed.dwFileVersionMS, fixed.dwFileVersionLS);
  version(read("Version", "ProductVersion"), fixed.dwProductVersionMS, fixed.dwProductVersionLS);
  fixed.dwFileOS = 0x00040004;
  fixed.dwFileType = 1;

  std::vector<WORD> pairs;
  std::string lang = read("Translation", "Language"), cp = read("Translation", "CodePage");
  // A pair is written only when Language is set. Both values are read as hex, so "0409" and "04b0"
  // become 0x0409 and 0x04B0, and a missing CodePage becomes 0.
  if (!lang.empty()) {
    pairs.push_back(static_cast<WORD>(strtoul(lang.c_str(), nullptr, 16)));
    pairs.push_back(static_cast<WORD>(strtoul(cp.c_str(), nullptr, 16)));
  }

  char keys[4096];
  DWORD n = GetPrivateProfileSectionA("StringFileInfo", keys, sizeof keys, sidecar.c_str());
  std::string strings;
  // The section comes back as "key=value\0" entries ended by an empty one. Each becomes
  // "key\0value\0", and entries without '=' are skipped.
  for (const char* p = keys; p < keys + n && *p; p += strlen(p) + 1) {
    const char* eq = strchr(p, '=');
    if (!eq) continue;
    strings.append(p, eq - p).push_back('\0');
    strings.append(eq + 1).push_back('\0');
  }
  // The empty name that ends the string list, where VerQueryValueA stops.
  strings.push_back('\0');

  BlockHeader header{kMagic, 0, static_cast<DWORD>(pairs.size() / 2)};
  // Example: one translation pair and strings "A\0b\0\0" give 12 + sizeof(VS_FIXEDFILEINFO) + 4 +
  // 5 bytes.
  size_t total = sizeof header + sizeof fixed + pairs.size() * sizeof(WORD) + strings.size();
  header.size = static_cast<DWORD>(total);
  block.assign(total, 0);
  char* out = block.data();
  memcpy(out, &header, sizeof header);
  memcpy(out + sizeof header, &fixed, sizeof fixed);
  if (!pairs.empty()) memcpy(out + sizeof header + sizeof fixed, pairs.data(), pairs.size() * sizeof(WORD));
  memcpy(out + sizeof header + sizeof fixed + pairs.size() * sizeof(WORD), strings.data(), strings.size());
  return true;
}

bool EqualNoCase(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

}  // namespace

// The size comes from a full build that is then thrown away; handle is set to 0 on every call.
DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle) {
  if (handle) *handle = 0;
  std::vector<char> block;
  if (!BuildBlock(fileName, block)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return 0;
  }
  return static_cast<DWORD>(block.size());
}

BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD, DWORD length, LPVOID data) {
  std::vector<char> block;
  if (!data || !BuildBlock(fileName, block)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  // The whole block must fit; a short buffer gets nothing copied.
  if (length < block.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  memcpy(data, block.data(), block.size());
  return TRUE;
}

BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length) {
  if (!block || !subBlock || !buffer) return FALSE;
  const char* base = static_cast<const char*>(block);
  BlockHeader header;
  memcpy(&header, base, sizeof header);
  if (header.magic != kMagic) return FALSE;
  const char* fixed = base + sizeof header;
  const char* pairs = fixed + sizeof(VS_FIXEDFILEINFO);
  // Offsets are recomputed from the header in the order BuildBlock wrote the parts.
  const char* strings = pairs + header.translations * 2 * sizeof(WORD);
  const char* end = base + header.size;
  auto give = [&](const char* p, UINT len) {
    *buffer = const_cast<char*>(p);
    if (length) *length = len;
    return TRUE;
  };
  // A lone backslash yields the fixed part. The translation path matches regardless of case and
  // fails when no pair was written.
  if (strcmp(subBlock, "\\") == 0) return give(fixed, sizeof(VS_FIXEDFILEINFO));
  if (EqualNoCase(subBlock, "\\VarFileInfo\\Translation")) {
    if (header.translations == 0) return FALSE;
    return give(pairs, header.translations * 2 * sizeof(WORD));
  }
  static const char kPrefix[] = "\\StringFileInfo\\";
  if (strncasecmp(subBlock, kPrefix, sizeof kPrefix - 1) != 0) return FALSE;
  const char* rest = subBlock + sizeof kPrefix - 1;
  const char* slash = strchr(rest, '\\');
  // The segment after the prefix must be exactly eight characters: four hex digits of language,
  // then four of code page. "040904b0" gives 0x0409 and 0x04B0.
  if (!slash || slash - rest != 8) return FALSE;
  // The language and code page must name one of the block's translations.
  unsigned wantLang = 0, wantCp = 0;
  if (sscanf(rest, "%4x%4x", &wantLang, &wantCp) != 2) return FALSE;
  bool known = false;
  for (DWORD i = 0; i < header.translations; ++i) {
    WORD pair[2];
    memcpy(pair, pairs + i * 4, 4);
    known = known || (pair[0] == wantLang && pair[1] == wantCp);
  }
  if (!known) return FALSE;
  const char* name = slash + 1;
  // Walks name/value pairs up to the empty name or the block end. Names match regardless of case,
  // and the returned length counts the value's terminator, so "1.0" reports 4.
  for (const char* p = strings; p < end && *p;) {
    const char* value = p + strlen(p) + 1;
    if (value >= end) break;
    if (EqualNoCase(p, name)) return give(value, static_cast<UINT>(strlen(value) + 1));
    p = value + strlen(value) + 1;
  }
  return FALSE;
}

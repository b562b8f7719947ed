// Version and platform information: the version file of start-up, the
// registry versions, version resources and a few display helpers.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "app/AppGlobals.h"
#include "app/TextFileWriter.h"
#include "cash/OCashBox.h"
#include "generic/OGeneric.h"

namespace {

// Registry paths below HKEY_LOCAL_MACHINE, shared by the readers and the writer below.
constexpr const char* kCorvaneKey = "Software\\Tessmar\\Corvane";
constexpr const char* kZepKey = "Software\\Tessmar\\ZEP";
constexpr const char* kXfsSpKey = "Software\\Tessmar\\KibXFSSP";

// A string of a module's version resource (first translation); false
// without a resource or without the string.
bool bVersionString(const std::vector<char>& block, const char* name, std::string* out) {
  void* value = nullptr;
  UINT length = 0;
  // The Translation value holds WORD pairs of language and code page. Fewer than 4 bytes means no
  // full pair, so no string path can be built.
  if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length) || length < 4) return false;
  WORD pair[2];
  memcpy(pair, value, sizeof pair);
  char sub[160];
  // For example, language 0x0409 and code page 0x04b0 give
  // "\StringFileInfo\040904b0\ProductVersion".
  snprintf(sub, sizeof sub, "\\StringFileInfo\\%04x%04x\\%s", pair[0], pair[1], name);
  if (!VerQueryValueA(block.data(), sub, &value, &length)) return false;
  *out = static_cast<const char*>(value);
  return true;
}

// The version resource of a file; false when it has none.
bool bVersionBlock(const char* path, std::vector<char>* block) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &handle);
  // A size of 0 means the file has no version resource or could not be read.
  if (size == 0) return false;
  block->assign(size, 0);
  return GetFileVersionInfoA(path, handle, size, block->data()) != FALSE;
}

// Copies text truncated to size - 1 characters and terminated. Every caller passes a nonzero size.
void vCopyCut(char* destination, size_t size, const std::string& text) {
  snprintf(destination, size, "%s", text.c_str());
}

// A string value of an open key into a buffer of the given size.
bool bRegString(HKEY key, const char* name, char* out, DWORD size) {
  DWORD type = 0;
  DWORD length = size;
  // The buffer is zeroed and length is in-out. A value larger than size makes the query fail, so
  // the result is false.
  memset(out, 0, size);
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(out), &length) != ERROR_SUCCESS)
    return false;
  // A value that fills the whole buffer without its own terminator still ends as a string.
  out[size - 1] = 0;
  return true;
}

// One value of a key opened with all access, into 128 bytes.
int iReadKeyValue(const char* keyPath, const char* name, char* destination) {
  HKEY key = nullptr;
  // A failure to open or to read gives -1. On success destination receives up to 127 characters
  // and must hold 128 bytes.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return -1;
  char value[128];
  const bool read = bRegString(key, name, value, sizeof value);
  RegCloseKey(key);
  if (!read) return -1;
  snprintf(destination, 128, "%s", value);
  return 0;
}

void vWriteLine(HANDLE file, const char* name, const char* version) {
  char line[1200];
  // The name is left-aligned in 40 columns. When the line is truncated, only its first 1199 bytes
  // are written.
  const int n = snprintf(line, sizeof(line), "%-40s version: %s\n", name, version);
  DWORD written = 0;
  WriteFile(file, line, static_cast<DWORD>(n < static_cast<int>(sizeof(line)) ? n : sizeof(line) - 1), &written,
            nullptr);
  // Each line is flushed on its own, so lines written before a later failure are already on disk.
  FlushFileBuffers(file);
}

}  // namespace

// Writes "name version: text" lines into ZEPVersion.txt and copies the file to
// C:\ATMSoftwareVersions.txt. Without Modulelist.ini it returns -1 and creates nothing. ejFolder
// is joined without a separator, so it must end with one.
int OGeneric::iWriteVersionFile(const char* installRoot, const char* ejFolder) {
  char list[400];
  snprintf(list, sizeof(list), "%s\\VARNEL\\Modulelist.ini", installRoot);
  if (GetFileAttributesA(list) == INVALID_FILE_ATTRIBUTES) return -1;
  char path[1100];
  snprintf(path, sizeof(path), "%sZEPVersion.txt", ejFolder);
  // OPEN_ALWAYS keeps an existing file's bytes, so the old file is deleted first. Without that,
  // old content beyond the new text would remain.
  if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) {
    DeleteFileA(path);
    Sleep(10);
  }
  HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    g_oTrace.vPrintError("%s\n", path);
    return -1;
  }
  // The RKT registry values go to the trace before any file line is written.
  iLogRktParameters();
  struct {
    const char* name;
    int (OGeneric::*read)(char*);
  } const kLines[] = {{"System", &OGeneric::iGetOsVersionName},    {"IE", &OGeneric::iGetIEVersion},
                      {".Net", &OGeneric::iGetDotNetVersion},      {"Corvane", &OGeneric::iGetCorvaneVersion},
                      {"SP", &OGeneric::iGetSpVersion}};
  // A line is written only when its reader returns 0, so the "No .Net" text of the .Net reader
  // never reaches the file.
  for (const auto& line : kLines) {
    char version[128] = {};
    if ((this->*line.read)(version) == 0) vWriteLine(file, line.name, version);
  }
  char software[128] = {};
  // This line appears only when both the ZEP Version and SP values could be read.
  if (iGetSoftwareVersion(software) == 0) vWriteLine(file, "ATM SOFTWARE VERSION", software);
  char monitor[400];
  snprintf(monitor, sizeof monitor, "%s\\ZEPMonitor\\Monitor.ini", installRoot);
  char protocol[128];
  GetPrivateProfileStringA("process2", "name", "Unknown", protocol, sizeof protocol, monitor);
  vWriteLine(file, "APPLICATION PROTOCOL(Using)", protocol);
  const int count = static_cast<int>(GetPrivateProfileIntA("Module", "ListNum", 0, list));
  // For ListNum N the keys name1 through name(N-1) are read, so ListNum 3 reads name1 and name2.
  // Empty names and files that do not exist are skipped.
  for (int i = 1; i < count; ++i) {
    char key[16];
    char name[256];
    snprintf(key, sizeof(key), "name%d", i);
    GetPrivateProfileStringA("Module", key, "", name, sizeof(name), list);
    char module[700];
    snprintf(module, sizeof(module), "%s\\%s", installRoot, name);
    if (!name[0] || GetFileAttributesA(module) == INVALID_FILE_ATTRIBUTES) continue;
    char version[1100] = {};
    // A module without a version resource still gets a line, with empty version text.
    iGetFileVersionText(module, version, sizeof version);
    vWriteLine(file, name, version);
  }
  CloseHandle(file);
  // FALSE allows the copy to overwrite an existing file. A failed copy is only traced, and the
  // result stays 0.
  if (!CopyFileA(path, "C:\\ATMSoftwareVersions.txt", FALSE))
    g_oTrace.vPrintError("CopyFile '%s' to '%s' failed, ErrCode = %d\n", path, "C:\\ATMSoftwareVersions.txt",
                         static_cast<int>(GetLastError()));
  return 0;
}

// Builds the Corvane, ZEP installation and update, and XFS-SP versions, in that order, starting
// from destination's current text. Destination is refreshed after each key, so an early return
// keeps what was gathered so far. The result is 1 only when all three keys open.
int OGeneric::bGetPlatformVersionText(char* destination, size_t size) {
  if (!destination || size == 0) return 0;
  HKEY key = nullptr;
  char value[260];
  std::string text = destination;
  auto open = [&](const char* path) {
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS;
  };
  // Without the Corvane key the function returns 0 and leaves destination untouched.
  if (!open(kCorvaneKey)) return 0;
  // A readable Corvane version replaces the incoming text. An unreadable one keeps the incoming
  // text.
  if (bRegString(key, "Version", value, sizeof value)) text = std::string("Corvane version: ") + value;
  RegCloseKey(key);
  vCopyCut(destination, size, text);
  if (!open(kZepKey)) return 0;
  // A ZEP key without Version clears destination, unlike the other early returns.
  if (!bRegString(key, "Version", value, sizeof value)) {
    RegCloseKey(key);
    destination[0] = 0;
    return 0;
  }
  text += std::string("\nZEP installation version: ") + value;
  if (bRegString(key, "SP", value, sizeof value)) text += std::string("\nZEP update version: ") + value;
  RegCloseKey(key);
  vCopyCut(destination, size, text);
  if (!open(kXfsSpKey)) return 0;
  if (bRegString(key, "SPVersion", value, sizeof value)) text += std::string("\nXFS-SP Version: ") + value;
  RegCloseKey(key);
  vCopyCut(destination, size, text);
  return 1;
}

// Writes one line per listed file: the file, then its ProductVersion, SpecialBuild and
// PrivateBuild, separated by two spaces. The whole list is truncated into destination.
int OGeneric::bGetModuleVersionList(char* destination, size_t size) {
  static const char* const kFiles[] = {
      "VARNEL\\Varnel.EXE",        "DDC\\DDC.EXE",
      "HLX\\HLX.EXE",              "HLX\\Sockline.dll",
      "ZEPConfiguration\\ZEPConfiguration.EXE", "ZEPMonitor\\ZEPMonitor.EXE",
      "ZEPNetwork\\ZEPNetwork.EXE", "ZEPNetwork\\Sockline.dll",
      "Vistel\\Vistel.EXE",        "ZEPView\\ZEPView.EXE",
      "VARNEL\\KIB_BCR.dll",       "VARNEL\\KIB_CDM_Ex.dll",
      "VARNEL\\KIB_CHK.dll",       "VARNEL\\KIB_CIM.dll",
      "VARNEL\\KIB_IDC.dll",       "VARNEL\\KIB_PIN.dll",
      "VARNEL\\KIB_PTR.dll",       "VARNEL\\KIB_SIU.dll",
      "VARNEL\\KIB_TTU.dll",       "VARNEL\\KIB_VDM.dll",
      "VARNEL\\KibEmvKernel.dll",  "VARNEL\\XFS_Base.dll"};
  if (!destination || size == 0) return 0;
  try {
    char current[520] = {};
    GetCurrentDirectoryA(sizeof current, current);
    // Drops the last path component, so "C:\Zep\VARNEL" becomes "C:\Zep" and every file is looked
    // up relative to that.
    if (char* cut = strrchr(current, '\\')) *cut = 0;
    std::string text;
    for (const char* file : kFiles) {
      // The path is cut to 259 characters so it stays within MAX_PATH.
      const std::string path = (std::string(current) + "\\" + file).substr(0, 259);
      char fields[3][260];
      bGetModuleVersionFields(path.c_str(), fields);
      char line[1200];
      snprintf(line, sizeof line, "%s  %s  %s  %s\n", file, fields[0], fields[1], fields[2]);
      text += line;
    }
    vCopyCut(destination, size, text);
    return 1;
  } catch (...) {
    destination[0] = 0;
    return 0;
  }
}

// fields are cleared first, so any string that is missing stays empty. The result is 0 for a null
// path or a file with no resource, and 1 otherwise, even when no string was found.
int OGeneric::bGetModuleVersionFields(const char* path, char fields[3][260]) {
  memset(fields, 0, 3 * 260);
  std::vector<char> block;
  if (!path || !bVersionBlock(path, &block)) return 0;
  static const char* const kNames[] = {"ProductVersion", "SpecialBuild", "PrivateBuild"};
  for (int i = 0; i < 3; ++i) {
    std::string value;
    if (bVersionString(block, kNames[i], &value)) vCopyCut(fields[i], 260, value);
  }
  return 1;
}

// Returns -1 for bad arguments or a missing file and 0 otherwise. Destination stays unchanged when
// the file has no version resource. FileVersion and SpecialBuild are joined without a separator,
// each capped at 511 characters.
int OGeneric::iGetFileVersionText(const char* path, char* destination, size_t size) {
  if (!path || !destination || size == 0 || GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return -1;
  std::vector<char> block;
  if (bVersionBlock(path, &block)) {
    std::string version, special;
    bVersionString(block, "FileVersion", &version);
    bVersionString(block, "SpecialBuild", &special);
    char both[1024];
    snprintf(both, sizeof both, "%.511s%.511s", version.c_str(), special.c_str());
    vCopyCut(destination, size, both);
  }
  return 0;
}

int OGeneric::iGetOsVersionName(char* destination) {
  static const struct {
    const char* version;
    const char* name;
  } kNames[] = {{"4.0", "Win95"},   {"4.10", "Win98"},  {"4.90", "Win_me"}, {"3.51", "Win_Nt_3_5"},
                {"5.0", "Win2000"}, {"5.1", "Win_xp"},  {"5.2", "Win2003"}, {"6.0", "Vista"},
                {"6.1", "Win7"},    {"6.2", "Win10"}};
  if (!destination) return -1;
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExA(&info)) return -1;
  char version[32];
  snprintf(version, sizeof version, "%d.%d", static_cast<int>(info.dwMajorVersion),
           static_cast<int>(info.dwMinorVersion));
  const char* name = "";
  // The match is on the exact "major.minor" string, so 6.1 gives "Win7". An unlisted version
  // leaves the name empty, which yields for example "-32Bits".
  for (const auto& entry : kNames)
    if (!strcmp(entry.version, version)) name = entry.name;
  // The native processor architecture: 64 bits on x64 and other 64-bit machines.
  const int bits = sizeof(void*) == 8 ? 64 : 32;
  // The bit count comes from this build's pointer size. destination must hold 128 bytes.
  snprintf(destination, 128, "%s-%dBits", name, bits);
  return 0;
}

int OGeneric::iGetDotNetVersion(char* destination) {
  static const struct {
    const char* key;
    const char* version;
  } kVersions[] = {{"SOFTWARE\\Microsoft\\.NETFramework\\v4.0.30319", "4.0"},
                   {"SOFTWARE\\Microsoft\\.NETFramework\\v2.0.50727", "2.0"}};
  if (!destination) return -1;
  // The 4.0 key is tried before 2.0, and the first key that opens wins. Only the key's presence is
  // tested.
  for (const auto& entry : kVersions) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, entry.key, 0, KEY_READ, &key) == ERROR_SUCCESS) {
      RegCloseKey(key);
      strcpy(destination, entry.version);
      return 0;
    }
  }
  // This text is written even on failure, so destination must hold at least 8 bytes.
  strcpy(destination, "No .Net");
  return -1;
}

int OGeneric::iGetIEVersion(char* destination) {
  // This reader and the two below return -1 for a null destination. Otherwise each reads one value
  // through iReadKeyValue into 128 bytes.
  return destination ? iReadKeyValue("SOFTWARE\\Microsoft\\Internet Explorer\\", "Version", destination) : -1;
}

int OGeneric::iGetCorvaneVersion(char* destination) {
  return destination ? iReadKeyValue(kCorvaneKey, "Version", destination) : -1;
}

int OGeneric::iGetSpVersion(char* destination) {
  return destination ? iReadKeyValue(kXfsSpKey, "SPVersion", destination) : -1;
}

// destination and second receive Version as soon as it is read, but 0 is returned only when SP is
// also read. Version "3.2", SP "5" and BETA "b1" give "3.2, SP:5b1". Both buffers must hold 128
// bytes.
int OGeneric::iGetSoftwareVersion(char* destination, char* second) {
  if (!destination) return -1;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kZepKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return -1;
  char value[128];
  int result = -1;
  if (bRegString(key, "Version", value, sizeof value)) {
    strcpy(destination, value);
    if (second) strcpy(second, value);
    char sp[128];
    if (bRegString(key, "SP", sp, sizeof sp)) {
      std::string text = std::string(value) + ", SP:" + sp;
      char beta[128];
      if (bRegString(key, "BETA", beta, sizeof beta)) text += beta;
      vCopyCut(destination, 128, text);
      result = 0;
    }
  }
  RegCloseKey(key);
  return result;
}

// Traces three values of the RKL subkey when that subkey opens, then GetRklShaAlg of the service
// key, printing "Null" for any unreadable value. Returns the service key's open error, or 0.
int OGeneric::iLogRktParameters() {
  static const char* const kSpKey = "SOFTWARE\\XFS\\PHYSICAL_SERVICES\\KibPIN_TessmarEPP_XFS30";
  g_oTrace.vPrint("Record RKT Parameters from Registry.");
  auto logValue = [](HKEY key, const char* name) {
    char value[128];
    if (bRegString(key, name, value, sizeof value)) {
      g_oTrace.vPrint("RKT %s = %s", name, value);
    } else {
      g_oTrace.vPrint("RKT %s = Null", name);
    }
  };
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(kSpKey) + "\\RKL").c_str(), 0, KEY_ALL_ACCESS, &key) ==
      ERROR_SUCCESS) {
    for (const char* name : {"EppPkWithPkcs1", "PinIdHead", "IsGetSignatureWithNoVenderData"}) logValue(key, name);
    RegCloseKey(key);
  }
  const LONG error = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSpKey, 0, KEY_ALL_ACCESS, &key);
  if (error != ERROR_SUCCESS) return static_cast<int>(error);
  logValue(key, "GetRklShaAlg");
  RegCloseKey(key);
  return 0;
}

// Opens ZEP\subkey, creating it as volatile when it is absent, so a created key and its values do
// not survive a restart. A null or empty name only makes sure the key exists, and a null value
// writes an empty string. Returns 0 once the key is open, whatever the write result.
int OGeneric::iWriteProductRegistryValue(const char* name, const char* value, const char* subkey) {
  if (!subkey) return -1;
  HKEY key = nullptr;
  const std::string path = std::string(kZepKey) + "\\" + subkey;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
    HKEY product = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kZepKey, 0, KEY_ALL_ACCESS, &product) != ERROR_SUCCESS) return -1;
    const LONG created = RegCreateKeyExA(product, subkey, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                         &key, nullptr);
    RegCloseKey(product);
    if (created != ERROR_SUCCESS) return -1;
  }
  if (name && name[0]) {
    const char* text = value ? value : "";
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), static_cast<DWORD>(strlen(text)));
  }
  RegCloseKey(key);
  return 0;
}

int OGeneric::iSetHopperPosFromRegistry() {
  char name[128] = {};
  if (iReadKeyValue("SOFTWARE\\XFS\\SERVICE_PROVIDERS\\KibSp_PhyCdm4630\\Physical\\CashUnits\\S1_I0",
                    "PositionName", name) != 0)
    return -1;
  // "S1" or "12" gives position 2, while "1" or an empty name gives 1.
  const bool second = name[0] == 'S' || name[0] == 's' || strlen(name) > 1;
  WritePrivateProfileStringA("CDM", "HopperPos", second ? "2" : "1", g_oConfiguration.m_szCommonConfigPath);
  g_oTrace.vPrint(second ? "Set CDM HopperPos = 2" : "Set CDM HopperPos = 1");
  return 0;
}

// Merges units of equal nonzero value into the first of them and zeroes the later value so it is
// skipped. This changes the caller's array. Values 100, 50, 100, 0 leave 100 with both sets of
// totals plus 50, so DenoTypeNum is 2.
void OGeneric::vWriteDenominationSettings(tCashBoxInfo units[4], const char* screenIni) {
  for (int i = 0; i < 4; ++i) {
    for (int j = i + 1; j < 4; ++j) {
      if (units[i].iValue == 0 || units[j].iValue != units[i].iValue) continue;
      units[i].iLoaded += units[j].iLoaded;
      units[i].iRemaining += units[j].iRemaining;
      units[i].iDispensed += units[j].iDispensed;
      units[i].iRejected += units[j].iRejected;
      units[i].iRetracted += units[j].iRetracted;
      units[j].iValue = 0;
    }
  }
  int kept = 0;
  for (int i = 0; i < 4; ++i) kept += units[i].iValue != 0;
  char text[16];
  snprintf(text, sizeof text, "%d", kept);
  WritePrivateProfileStringA("IdleErrScrSet", "DenoTypeNum", text, screenIni);
  for (int i = 0; i < 4; ++i) {
    if (units[i].iValue == 0) continue;
    snprintf(text, sizeof text, "%d", units[i].iValue);
    // Each kept denomination becomes its own key, "1" while notes remain and "0" when none remain.
    WritePrivateProfileStringA("IdleErrScrSet", text, units[i].iRemaining != 0 ? "1" : "0", screenIni);
  }
}

void OGeneric::vWriteIdleErrorScreenDenominations() {
  // Any exception is swallowed, which can leave screen.ini partly written.
  try {
    tCashBoxInfo all[OCashBox::kMaxCashBoxes] = {};
    OCashBox::GetInstance().vGetAllCashBox(all);
    char screenIni[400];
    snprintf(screenIni, sizeof screenIni, "%s\\Vistel\\screen.ini", g_szInstallRoot);
    vWriteDenominationSettings(all, screenIni);
  } catch (...) {
  }
}

// Keeps the first and last two characters, so "1234567" becomes "12***67". Texts of 4 or fewer
// characters are left unchanged and return 0.
int OGeneric::bMaskMiddle(char* text) {
  if (!text) return 0;
  const size_t length = strlen(text);
  if (length <= 4) return 0;
  for (size_t i = 2; i + 2 < length; ++i) text[i] = '*';
  return 1;
}

// With width 0, the width comes from the bars, so 3 bars of 2 pixels with gap 1 give 8, and no
// bars are drawn. With a given width, bars start at 0 and are spaced barWidth + gap apart, clipped
// at width.
void OGeneric::vWriteBarBitmap(const char* path, int barWidth, int height, int barCount, int gap, int width) {
  if (!path || height <= 0 || barCount < 0 || barWidth < 0 || gap < 0) return;
  const bool drawBars = width != 0;
  if (width == 0) width = barCount * barWidth + (barCount > 0 ? (barCount - 1) * gap : 0);
  if (width <= 0) return;
  // 16 bits per pixel (5-5-5): black 0x0000, white 0x7fff.
  const uint16_t background = drawBars ? 0x0000 : 0x7fff;
  const uint16_t bar = 0x0000;
  std::vector<uint16_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height), background);
  if (drawBars) {
    for (int i = 0; i < barCount; ++i) {
      const int x0 = i * (barWidth + gap);
      for (int x = x0; x < x0 + barWidth && x < width; ++x)
        for (int y = 0; y < height; ++y) pixels[static_cast<size_t>(y) * width + x] = bar;
    }
  }
  // Each row is padded to a multiple of 4 bytes: width 3 gives 6 bytes, padded to 8.
  const uint32_t rowBytes = (static_cast<uint32_t>(width) * 2 + 3) & ~3u;
  const uint32_t imageBytes = rowBytes * static_cast<uint32_t>(height);
  // A 14-byte file header plus a 40-byte info header. Fields left at 0 mean no compression.
  unsigned char header[54] = {};
  auto put32 = [&](int offset, uint32_t v) { memcpy(header + offset, &v, 4); };
  auto put16 = [&](int offset, uint16_t v) { memcpy(header + offset, &v, 2); };
  header[0] = 'B';
  header[1] = 'M';
  put32(2, 54 + imageBytes);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  put16(26, 1);
  put16(28, 16);
  FILE* file = fopen(path, "wb");
  if (!file) return;
  fwrite(header, 1, sizeof header, file);
  std::vector<unsigned char> row(rowBytes, 0);
  // A positive height marks bottom-up rows, so the last pixel row is written first.
  for (int y = height - 1; y >= 0; --y) {
    memcpy(row.data(), &pixels[static_cast<size_t>(y) * width], static_cast<size_t>(width) * 2);
    fwrite(row.data(), 1, rowBytes, file);
  }
  fclose(file);
}

// Appends text and a newline to a file in the log folder named KibVARNEL_ plus the local year,
// month and day, giving one file per day. The other two arguments are ignored.
void OGeneric::vPipeLogProc(int, const char* text, int) {
  if (!text) return;
  SYSTEMTIME st;
  GetLocalTime(&st);
  char path[600];
  snprintf(path, sizeof(path), "%sKibVARNEL_%04d-%02d-%02d.log", g_oGeneric.m_strLogFolder.c_str(), st.wYear,
           st.wMonth, st.wDay);
  iWriteTextFile(tTextFileRequest{std::string(text) + "\n", path, "a", 0});
}

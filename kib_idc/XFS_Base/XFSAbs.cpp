/*
 * Holds the XFSAbs base: configuration loading, tables that turn codes into names for log text,
 * logging through a detail log and a callback, and parsing of the extra multi-string carried by
 * status and error replies. The constructor fills the result-name and name-table maps through
 * XFSConf. When iCreateArg is non-zero it reads base settings from the error XML. Registry values
 * then override keys and log flags. Svc loads the device error descriptions and sets
 * m_bDevErrInfoLoaded under m_csTable only afterwards; GetErrorInfo checks that flag before using
 * them. Free helpers split NUL-separated lists, keep maintenance counters in an INI file and the
 * registry, and append exception records to dated files.
 */
#include "XFS_Base/XFSAbs.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Common/FileHelper.h"
#include "Common/StringConvert.h"

namespace {

// Characters trimmed from names, descriptions and registry or XML text.
const char* kBlanks = " \t\r\n";
// Base path under HKEY_LOCAL_MACHINE for every registry read and write in this file.
const char* kRegBase = "SOFTWARE\\Tessmar\\ZEP";

// Gives year-month-day hours:minutes:seconds.milliseconds followed by a space, for log callbacks.
stringx TimeStamp() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  stringx stamp;
  stamp.Format("%04d-%02d-%02d %02d:%02d:%02d.%03d ", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
               st.wSecond, st.wMilliseconds);
  return stamp;
}

}  // namespace

// The order sets precedence: the XML settings replace the defaults here, and registry values
// loaded last replace both. Once the XML loads, the error keys become ErrCode and Desc even when
// the attributes are absent.
XFSAbs::XFSAbs(int iCreateArg)
    : XThread(0),
      m_sErrDescFile("ErrodDesc.xml"),
      m_sDevErrDescFile("DevErrodDesc.xml"),
      m_sErrCodeKey("ErrorCode"),
      m_sErrDescKey("ErrDesc"),
      m_iCreateArg(iCreateArg) {
  XFSConf conf(&m_mapResultNames, &m_mapNameTables);
  conf.InitAll();
  if (iCreateArg != 0) LoadBaseConfig(m_sErrDescFile);
  LoadRegistryConfig();
}

XFSAbs::~XFSAbs() = default;

// pair.first is the name and pair.second the numeric code text. Non-numeric codes become 0, and
// for a duplicate code emplace keeps the first name.
int XFSAbs::FillNameTable(const std::vector<FIELD>& pairs, NAME_MAP& map) {
  CSafeLock lock(m_csTable);
  for (auto& pair : pairs) {
    stringx name(pair.first);
    name.Trim(kBlanks);
    map.emplace(atoi(pair.second.c_str()), name);
  }
  return 0;
}

void XFSAbs::LoadBaseConfig(const stringx& path) {
  XmlConfigImp reader;
  if (!reader.LoadFile(path)) return;
  m_sErrCodeKey = reader.GetValue("/Config/Base/@ErrorKey", "ErrCode");
  m_sErrDescKey = reader.GetValue("/Config/Base/@DescKey", "Desc");
  m_iDescFlag = atoi(reader.GetValue("/Config/Base/@DescFlag", "1").c_str());
  // ShowConsole is stored as 1 only for the value 1; any other value gives 0.
  m_iShowConsole = atoi(reader.GetValue("/Config/Base/@ShowConsole", "1").c_str()) == 1 ? 1 : 0;
  m_iLogLevel = atoi(reader.GetValue("/Config/Base/@LogLevel", "0").c_str());
  reader.Release();
}

void XFSAbs::LoadRegistryConfig() {
  HKEY key = nullptr;
  stringx path(kRegBase);
  path += "\\XFSBase";
  // When the key cannot be opened, every setting keeps its earlier value.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  auto query = [key](const char* name, stringx* out) {
    char buffer[1024] = {0};
    // One byte is held back so the zeroed buffer stays terminated when the value fills the rest.
    DWORD size = sizeof(buffer) - 1;
    DWORD type = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size) != ERROR_SUCCESS)
      return false;
    *out = buffer;
    return true;
  };
  stringx value;
  if (query("SPVersionStr", &value)) m_sSPVersionKey = value;
  if (query("DriverVersionStr", &value)) m_sDriverVersionKey = value;
  if (query("FirmwareVersionStr", &value)) m_sFirmwareVersionKey = value;
  if (query("ErrCodeStr", &value)) m_sErrCodeKey = value;
  if (query("ErrDescStr", &value)) m_sErrDescKey = value;
  if (query("ShowConsole", &value)) m_iShowConsole = atoi(value.c_str()) == 1 ? 1 : 0;
  if (query("LogLevel", &value)) m_iLogLevel = atoi(value.c_str());
  RegCloseKey(key);
}

// Each description is converted from UTF-8 to ANSI. Text with double-byte characters loses only
// its leading spaces, handled through a wide string; other text is trimmed of blanks at both ends.
// For a duplicate code the first entry is kept.
int XFSAbs::Svc() {
  XmlConfigImp reader;
  if (reader.LoadFile(m_sDevErrDescFile)) {
    std::vector<FIELD> entries = reader.GetAttrTextList("/Config/CIM/ERROR_Desc/case", "Desc");
    for (auto& pair : entries) {
      EROOR_INFO info;
      info.Clear();
      info.iCode = atoi(pair.second.c_str());
      info.sDesc = Utf8ToAnsi(pair.first);
      if (XStringTools::ContainsDoubleByte(info.sDesc.c_str())) {
        CAnsiToWide wide(info.sDesc.c_str());
        std::u16string w(wide.Text() ? wide.Text() : u"");
        size_t first = w.find_first_not_of(u' ');
        w = first == std::u16string::npos ? std::u16string() : w.substr(first);
        CWideToAnsi back(w.c_str());
        info.sDesc = back.Text();
      } else {
        info.sDesc.Trim(kBlanks);
      }
      m_mapDevErrInfo.emplace(info.iCode, info);
    }
  }
  {
    // The flag is set under the lock after the map is complete, and readers check it under the
    // same lock.
    CSafeLock lock(m_csTable);
    m_bDevErrInfoLoaded = 1;
  }
  reader.Release();
  return 0;
}

// Returns the index of the first of two consecutive NULs. Example: "A\0BC\0\0" gives 4, and "\0\0"
// gives 0.
int GetMultiSzLength(const char* list) {
  if (list == nullptr) return 0;
  int i = 0;
  while (!(list[i] == 0 && list[i + 1] == 0)) ++i;
  return i;
}

int GetMultiSzLengthW(const WCHAR* list) {
  if (list == nullptr) return 0;
  int i = 0;
  while (!(list[i] == 0 && list[i + 1] == 0)) ++i;
  return i;
}

// Appends to items without clearing it, and joins the items into listText with ",\r\n\t\t".
// Example: "A\0BC\0\0" adds "A" and "BC", and the text becomes "A,\r\n\t\tBC".
void SplitMultiSz(std::vector<stringx>& items, const char* list, stringx* listText) {
  if (listText != nullptr) listText->clear();
  if (list == nullptr || (list[0] == 0 && list[1] == 0)) return;
  // The +1 keeps the last item's terminator, so the loop emits that item too.
  int n = GetMultiSzLength(list) + 1;
  std::string copy(list, static_cast<size_t>(n));
  size_t start = 0;
  bool first = true;
  for (size_t i = 0; i < copy.size(); ++i) {
    if (copy[i] != 0) continue;
    stringx item(copy.substr(start, i - start));
    items.push_back(item);
    if (listText != nullptr) {
      if (!first) *listText += ",\r\n\t\t";
      *listText += item;
    }
    first = false;
    start = i + 1;
  }
}

// Keeps only the items; the joined text is discarded.
void SplitMultiSzList(std::vector<stringx>& items, const char* list) {
  stringx text;
  SplitMultiSz(items, list, &text);
}

void MultiSzToText(const char* list, stringx* listText) {
  std::vector<stringx> items;
  SplitMultiSz(items, list, listText);
}

// Same split for wide lists, joined with ", ".
void SplitMultiSzW(std::vector<std::u16string>& items, const WCHAR* list, std::u16string* listText) {
  if (listText != nullptr) listText->clear();
  if (list == nullptr || (list[0] == 0 && list[1] == 0)) return;
  int n = GetMultiSzLengthW(list) + 1;
  std::u16string copy(list, static_cast<size_t>(n));
  size_t start = 0;
  for (size_t i = 0; i < copy.size(); ++i) {
    if (copy[i] != 0) continue;
    std::u16string item = copy.substr(start, i - start);
    if (listText != nullptr) {
      if (!items.empty()) *listText += u", ";
      *listText += item;
    }
    items.push_back(item);
    start = i + 1;
  }
}

void MultiSzToTextW(const WCHAR* list, std::u16string* listText) {
  std::vector<std::u16string> items;
  SplitMultiSzW(items, list, listText);
}

// Needs an = separator and compares the trimmed name exactly. The value is the second piece,
// untrimmed. Returns 1 only on a match.
int XFSAbs::GetKeyValue(const stringx& item, const stringx& key, stringx* value) {
  value->clear();
  if (item.empty()) return 0;
  std::vector<XStringTools> pieces = item.Split("=");
  if (pieces.size() < 2) return 0;
  stringx name(pieces[0]);
  name.Trim(kBlanks);
  if (name != key) return 0;
  *value = pieces[1];
  return 1;
}

// Returns the first matching item's value; value stays empty when none matches.
int XFSAbs::FindKeyValue(const std::vector<stringx>& items, const stringx& key, stringx* value) {
  value->clear();
  for (auto& item : items)
    if (GetKeyValue(item, key, value)) return 1;
  return 0;
}

// Returns 1 only when the error code key is found. Description and versions are written only when
// present, and versions only when withVersions is non-zero.
int XFSAbs::ParseExtra(int* code, stringx* desc, stringx* firmware, stringx* driver, const char* extra,
                       stringx* listText, int withVersions) {
  std::vector<stringx> items;
  SplitMultiSz(items, extra, listText);
  int found = 0;
  stringx value;
  if (FindKeyValue(items, m_sErrCodeKey, &value)) {
    *code = atoi(value.c_str());
    found = 1;
  }
  if (FindKeyValue(items, m_sErrDescKey, &value)) *desc = value;
  if (withVersions) {
    if (FindKeyValue(items, m_sFirmwareVersionKey, &value)) *firmware = value;
    if (FindKeyValue(items, m_sDriverVersionKey, &value)) *driver = value;
  }
  return found;
}

int XFSAbs::GetErrorInfo(int* code, stringx* desc, stringx* confDesc, const char* extra, stringx* listText) {
  desc->clear();
  confDesc->clear();
  stringx firmware, driver;
  int found = ParseExtra(code, desc, &firmware, &driver, extra, listText, 0);
  // confDesc comes from the device table only when a code was found and Svc has finished loading.
  if (found) {
    desc->Trim(kBlanks);
    int loaded;
    {
      CSafeLock lock(m_csTable);
      loaded = m_bDevErrInfoLoaded;
    }
    if (loaded) {
      auto it = m_mapDevErrInfo.find(*code);
      if (it != m_mapDevErrInfo.end()) {
        *confDesc = it->second.sDesc;
        confDesc->Trim(kBlanks);
      }
    }
  }
  return found;
}

int XFSAbs::GetErrorCode(int* code, const char* extra) {
  stringx desc, confDesc, listText;
  return GetErrorInfo(code, &desc, &confDesc, extra, &listText);
}

// Reads m_mapErrInfo without a lock and returns 0 for an unknown code.
int XFSAbs::GetErrorDesc(int code, stringx* desc) {
  auto it = m_mapErrInfo.find(code);
  if (it == m_mapErrInfo.end()) return 0;
  *desc = it->second.sDesc;
  return 1;
}

// The path is /Config/section/subsection/case. An existing table with the same id is kept, because
// emplace does not replace it.
void XFSAbs::LoadNameTable(XmlConfigImp& reader, const stringx& section, const stringx& subsection, int table) {
  stringx path;
  path.Format("/Config/%s/%s/case", section.c_str(), subsection.c_str());
  NAME_MAP map;
  FillNameTable(reader.GetAttrTextList(path, "Desc"), map);
  CSafeLock lock(m_csTable);
  m_mapNameTables.emplace(table, map);
}

void XFSAbs::LoadSectionNameTable(XmlConfigImp& reader, const stringx& section, int table) {
  stringx path;
  path.Format("/Config/%s/case", section.c_str());
  NAME_MAP map;
  FillNameTable(reader.GetAttrTextList(path, "Desc"), map);
  CSafeLock lock(m_csTable);
  m_mapNameTables.emplace(table, map);
}

void XFSAbs::LoadNameTableFromFile(const stringx& file, const stringx& section, const stringx& subsection,
                                   int table) {
  if (file.empty()) return;
  XmlConfigImp reader;
  if (reader.LoadFile(file)) LoadNameTable(reader, section, subsection, table);
  reader.Release();
}

// Gives Name(code) when the code has a name, otherwise just the number.
stringx XFSAbs::GetResultName(int result) {
  CSafeLock lock(m_csTable);
  stringx text;
  auto it = m_mapResultNames.find(result);
  if (it != m_mapResultNames.end()) text.Format("%s(%d)", it->second.c_str(), result);
  else text.Format("%d", result);
  return text;
}

stringx XFSAbs::GetValueName(int table, int value) {
  CSafeLock lock(m_csTable);
  stringx text;
  auto t = m_mapNameTables.find(table);
  if (t != m_mapNameTables.end()) {
    auto it = t->second.find(value);
    if (it != t->second.end()) {
      text.Format("%s(%d)", it->second.c_str(), value);
      return text;
    }
  }
  text.Format("%d", value);
  return text;
}

// Starts with {mask} and appends each entry whose bits are all set in mask, joined by |. A zero
// mask names only the zero entry. Example: mask 5 with entries 1 A and 4 C gives {5} followed by
// A(1) and C(4). An unknown table gives the plain number.
stringx XFSAbs::GetFlagsName(int table, int mask) {
  CSafeLock lock(m_csTable);
  stringx text;
  auto t = m_mapNameTables.find(table);
  if (t == m_mapNameTables.end()) {
    text.Format("%d", mask);
    return text;
  }
  text.Format("{%d}", mask);
  int matches = 0;
  for (auto& [k, name] : t->second) {
    if (mask != 0 && k != 0 && (mask & k) == k) {
      text.AppendFormat(matches++ == 0 ? "%s(%d)" : "|%s(%d)", name.c_str(), k);
    } else if (mask == 0 && k == 0) {
      text.AppendFormat("%s(%d)", name.c_str(), 0);
    }
  }
  return text;
}

// Same matching in hex, with each name on its own line indented by two tabs; an unknown table
// gives 0x plus the mask.
stringx XFSAbs::GetFlagsNameList(int table, int mask) {
  CSafeLock lock(m_csTable);
  stringx text;
  auto t = m_mapNameTables.find(table);
  if (t == m_mapNameTables.end()) {
    text.Format("0x%x", mask);
    return text;
  }
  text.Format("{0x%X}\r\n", mask);
  int matches = 0;
  for (auto& [k, name] : t->second) {
    if (mask != 0 && k != 0 && (mask & k) == k) {
      text.AppendFormat(matches++ == 0 ? "\t\t%s(0x%X)" : "|\r\n\t\t%s(0x%X)", name.c_str(), k);
    } else if (mask == 0 && k == 0) {
      text.AppendFormat("\t\t%s(0x%X)", name.c_str(), 0);
    }
  }
  return text;
}

void XFSAbs::WriteLogFmt(const char* format, ...) {
  stringx text;
  va_list args;
  va_start(args, format);
  text.FormatV(format, args, 1);
  va_end(args);
  WriteLog(text, 0);
}

// The callback runs here only when m_bLogCallBack is set, while SendLog returns early in that
// case, so each message reaches the callback at most once.
void XFSAbs::WriteLog(const stringx& text, int word) {
  if (m_bDetailTrace) m_logDetail.WriteLog(text, word);
  if (m_bLogCallBack && m_pfnLogCallBack != nullptr) {
    stringx stamp = TimeStamp();
    CSafeLock lock(m_csLogCallBack);
    m_pfnLogCallBack(const_cast<char*>(stamp.c_str()), const_cast<char*>(text.c_str()), nullptr, nullptr, nullptr);
  }
}

void XFSAbs::SendLogFmt(const char* format, ...) {
  stringx text;
  va_list args;
  va_start(args, format);
  text.FormatV(format, args, 1);
  va_end(args);
  SendLog(text);
}

void XFSAbs::SendLog(const stringx& text) {
  // A callback must be set even when the message goes to the event window instead.
  if (m_bLogCallBack || m_pfnLogCallBack == nullptr) return;
  stringx stamp = TimeStamp();
  if (m_hEventWnd != nullptr) {
    stringx line = stamp + ":" + text;
    // SendMessageA waits until the window has handled the message, so line stays valid while it is
    // read.
    SendMessageA(m_hEventWnd, WM_XFS_BRIEF_LOG, reinterpret_cast<WPARAM>(line.c_str()), 0);
    return;
  }
  CSafeLock lock(m_csLogCallBack);
  m_pfnLogCallBack(const_cast<char*>(stamp.c_str()), const_cast<char*>(text.c_str()), m_hEventWnd, nullptr, nullptr);
}

void XFSAbs::WriteAndSendLogFmt(const char* format, ...) {
  stringx text;
  va_list args;
  va_start(args, format);
  text.FormatV(format, args, 1);
  va_end(args);
  WriteAndSendLog(text);
}

void XFSAbs::WriteAndSendLog(const stringx& text) {
  WriteLog(text, 0);
  SendLog(text);
}

void XFSAbs::TraceFmt(int word, const char* format, ...) {
  // Bit 1 writes the log and bit 2 sends it; when neither is set, formatting is skipped.
  if ((word & 3) == 0) return;
  stringx text;
  va_list args;
  va_start(args, format);
  text.FormatV(format, args, 1);
  va_end(args);
  Trace(word, text);
}

void XFSAbs::Trace(int word, const stringx& text) {
  if (word & 1) WriteLog(text, word);
  if (word & 2) SendLog(text);
}

IDC_LOG_FUN XFSAbs::SetLogCallBack(IDC_LOG_FUN callback, int flag) {
  m_pfnLogCallBack = callback;
  m_bLogCallBack = flag;
  return callback;
}

// Unlisted states give 0, like state 0.
int DeviceStateToResult(int state) {
  switch (state) {
    case 0: return 0;
    case 1:
    case 2:
    case 4: return -14;
    case 3: return -43;
    case 5: return -55;
    case 6: return -13;
    default: return 0;
  }
}

// Example: "E[12]" gives codeText "12" and code 12, returning 1. Without a bracket pair it returns
// 0, with code 0 and codeText unchanged.
int ParseBracketCode(int* code, stringx* codeText, const stringx& source) {
  *code = 0;
  size_t open = source.find('[');
  if (open == std::string::npos) return 0;
  size_t close = source.find(']', open + 1);
  if (close == std::string::npos) return 0;
  *codeText = source.substr(open + 1, close - open - 1);
  *code = atoi(codeText->c_str());
  return 1;
}

int ReadRegText(stringx* value, const stringx& name, const stringx& subkey) {
  stringx path;
  path.Format("%s\\%s", kRegBase, subkey.c_str());
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return 0;
  char buffer[1024] = {0};
  DWORD size = sizeof(buffer) - 1;
  DWORD type = 0;
  // On a failed query value becomes empty and the result is -1.
  LONG rc = RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size);
  *value = rc == ERROR_SUCCESS ? buffer : "";
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? 0 : -1;
}

int WriteRegText(const stringx& name, const stringx& data, const stringx& subkey) {
  stringx path;
  path.Format("%s\\%s", kRegBase, subkey.c_str());
  HKEY key = nullptr;
  // A missing subkey is created, with the base key opened or created first. An empty name only
  // makes sure the key exists.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
    HKEY parent = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRegBase, 0, KEY_ALL_ACCESS, &parent) != ERROR_SUCCESS &&
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRegBase, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &parent, nullptr) != ERROR_SUCCESS)
      return -1;
    DWORD disposition = 0;
    LONG rc = RegCreateKeyExA(parent, subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                              &key, &disposition);
    RegCloseKey(parent);
    if (rc != ERROR_SUCCESS) return -1;
  }
  if (!name.empty())
    RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                   static_cast<DWORD>(data.size()));
  RegCloseKey(key);
  return 0;
}

// A missing value counts as 0. Example: stored "12" with step 1 writes "13" as text.
int AddPMRegCount(const stringx& name, int step) {
  stringx value;
  ReadRegText(&value, name, "PM");
  stringx count;
  count.Format("%d", atoi(value.c_str()) + step);
  WriteRegText(name, count, "PM");
  return 0;
}

int AddPMCount(const char* section, const char* key, int step) {
  // Only positive steps count. The INI value changes only when the key already exists, since -1
  // marks it missing, while the registry value is always raised.
  if (key == nullptr || step <= 0) return -1;
  char dir[256] = {0};
  GetCurrentDirectoryA(sizeof(dir) - 1, dir);
  stringx file(dir);
  file += "\\ZEP_XFS_Config.ini";
  int v = static_cast<int>(GetPrivateProfileIntA(section, key, -1, file.c_str()));
  if (v != -1) {
    stringx text;
    text.Format("%d", v + step);
    WritePrivateProfileStringA(section, key, text.c_str(), file.c_str());
  }
  stringx name(section);
  // The registry name joins section and key, so IDC and ReadCardCount give IDCReadCardCount.
  name += key;
  AddPMRegCount(name, step);
  return 0;
}

// Appends to basePath_year-month-day.txt using openMode. Returns 1 for an empty path, 2 when the
// file cannot be opened and 0 after writing.
int WriteExceptionRecord(const stringx& text, const stringx& basePath, const stringx& openMode) {
  if (basePath.empty()) return 1;
  SYSTEMTIME st;
  GetLocalTime(&st);
  stringx date, stamp, path;
  date.Format("%02d-%02d-%02d", st.wYear, st.wMonth, st.wDay);
  stamp.Format("%02d-%02d-%02d %02d:%02d:%02d.%d ", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond,
               st.wMilliseconds);
  path = basePath;
  path.AppendFormat("_%s.txt", date.c_str());
  MakeSureDirectoryPathExists(path.c_str());
  // An existing file is made writable before it is opened.
  if (!FileNotExists(path)) MakeFileWritable(path);
  FILE* file = fopen(path.c_str(), openMode.c_str());
  if (file == nullptr) return 2;
  fprintf(file, "%s: %s\n", stamp.c_str(), text.c_str());
  fclose(file);
  return 0;
}

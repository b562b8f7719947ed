/*
 * Keeps every state in a table behind a shared pointer that is replaced whole and never changed in
 * place. Readers copy the pointer under m_mtx and search their own snapshot, while loads,
 * serialised by m_mtxLoad, build a new table and publish it. Each file's name gives a state number
 * and its text gives the record. A missing number yields a synthesised 'J' record instead of a
 * failure.
 */
#include "states/CStateManager.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "app/AppGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"

CStateManager& CStateManager::GetInstance() {
  static CStateManager* instance = new CStateManager();
  return *instance;
}

int CStateManager::iCharClass(char c) {
  if (c >= '0' && c <= '9') return 0;
  if ((c >= 'A' && c <= 'Z') || c == '@') return 1;
  return -1;
}

// Three digits give 0-999, e.g. "123" gives 123. Anything else packs the first three characters in
// base 128 above 1000000, e.g. "@@@" gives 1000000 + 64*16384 + 64*128 + 64 = 2056832. A shorter
// name reads zeros past its end.
int CStateManager::iStateNameToNum(const char* name) {
  if (!name) return 0;
  const signed char c1 = static_cast<signed char>(name[0]);
  const signed char c2 = c1 ? static_cast<signed char>(name[1]) : 0;
  const signed char c3 = c2 ? static_cast<signed char>(name[2]) : 0;
  if (iCharClass(c1) == 0 && iCharClass(c2) == 0 && iCharClass(c3) == 0)
    return (c1 - '0') * 100 + (c2 - '0') * 10 + (c3 - '0');
  return 1000000 + c1 * 16384 + c2 * 128 + c3;
}

// This is the inverse of iStateNameToNum: packed numbers split back into three characters, and the
// others print with three digits, e.g. 5 as "005".
std::string CStateManager::sStateNumToName(int number) {
  if (number >= 1000000) {
    const int rest = number - 1000000;
    const char name[4] = {static_cast<char>(rest / 16384), static_cast<char>((rest % 16384) / 128),
                          static_cast<char>(rest % 128), 0};
    return std::string(name, 3);
  }
  char text[16];
  snprintf(text, sizeof text, "%03d", number);
  return text;
}

// This record is handed out both for kDefaultClose (asked true) and for any unknown number (asked
// false); only field 0 differs between the two.
tStateRecord CStateManager::DefaultCloseRecord(bool asked) {
  tStateRecord r;
  memset(&r, 0, sizeof r);
  r.type = 'J';
  r.value[0] = asked ? 2 : 999;
  r.value[2] = r.value[3] = r.value[4] = 999;
  r.value[6] = 999;
  r.value[7] = 255;
  r.stateNumber = kDefaultClose;
  return r;
}

std::shared_ptr<const CStateManager::Table> CStateManager::pTable() {
  std::lock_guard<std::mutex> lock(m_mtx);
  return m_pTable;
}

void CStateManager::vPublish(std::shared_ptr<const Table> table) {
  std::lock_guard<std::mutex> lock(m_mtx);
  m_pTable = std::move(table);
}

// Publishes an empty table; a reader that still holds the old snapshot keeps it until it releases
// it.
int CStateManager::iClearStateTables() {
  std::lock_guard<std::mutex> load(m_mtxLoad);
  vPublish(std::make_shared<Table>());
  return 0;
}

std::string CStateManager::sBaseFolder() const {
  const OConfiguration& cfg = m_pConfig ? *m_pConfig : g_oConfiguration;
  char base[600];
  const std::string& run = cfg.strRunFolder();
  snprintf(base, sizeof base, "%s\\%s", run.empty() ? g_szRunFolder : run.c_str(),
           cfg.bIsDDC() ? "ddcconfig" : "hlxconfig");
  return base;
}

// Option 80 comes from the ZEP file's HLXENPARAM_L section, defaulting to the HLXENPARAM value. A
// which of 1 loads Localstate only; any other value loads the reserved-named folder (outside DDC)
// and then the state folder.
int CStateManager::iLoadInto(int which) {
  const OConfiguration& cfg = m_pConfig ? *m_pConfig : g_oConfiguration;
  const char* zep = cfg.m_szZEPConfigPath;
  const int general = static_cast<int>(GetPrivateProfileIntA("HLXENPARAM", "o80", 0, zep));
  m_iOption80 = static_cast<int>(GetPrivateProfileIntA("HLXENPARAM_L", "o80", general, zep));
  const std::string base = sBaseFolder();
  if (which == 1) {
    iLoadStateFolder((base + "\\Localstate").c_str(), 0, ".txt");
    return 0;
  }
  if (!cfg.bIsDDC()) iLoadStateFolder((base + "\\OS_Reserved_Named_State").c_str(), 1, ".txt");
  iLoadStateFolder((base + "\\state").c_str(), 0, ".txt");
  return 0;
}

// Starts from a copy of the published table; because emplace keeps an existing entry, the files
// only add numbers that are not yet present.
int CStateManager::iLoadStateTables(int which) {
  std::lock_guard<std::mutex> load(m_mtxLoad);
  Table building(*pTable());
  m_pBuilding = &building;
  iLoadInto(which);
  m_pBuilding = nullptr;
  vPublish(std::make_shared<Table>(std::move(building)));
  return 0;
}

int CStateManager::iReloadStateTables(int localFirst) { return iReloadStateTables(localFirst, g_oConfiguration); }

// Builds from scratch using the given configuration. Since the first entry for a number stays, a
// localFirst of 1 lets Localstate win over the main folders, and any other value lets the main
// folders win.
int CStateManager::iReloadStateTables(int localFirst, const OConfiguration& config) {
  std::lock_guard<std::mutex> load(m_mtxLoad);
  m_pConfig = &config;
  Table building;
  m_pBuilding = &building;
  iLoadInto(localFirst == 1 ? 1 : 0);
  iLoadInto(localFirst == 1 ? 0 : 1);
  m_pBuilding = nullptr;
  m_pConfig = nullptr;
  const size_t count = building.size();
  vPublish(std::make_shared<Table>(std::move(building)));
  g_oTrace.vPrint("STATE TABLES LOADED: %d STATES.\n", static_cast<int>(count));
  return 0;
}

// Names longer than 8 characters are skipped. For reserved names, underscores are dropped before
// the first three characters become the number. A file that fails to read is not parsed, and the
// return is the last file's read status.
int CStateManager::iLoadStateFolder(const char* folder, int reservedNames, const char* extension) {
  char pattern[700];
  snprintf(pattern, sizeof pattern, "%s\\*%s", folder, extension);
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA(pattern, &found);
  if (h == INVALID_HANDLE_VALUE) return 0;
  int result = 0;
  do {
    if (!strcmp(found.cFileName, ".") || !strcmp(found.cFileName, "..")) continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (strlen(found.cFileName) > 8) continue;
    char buffer[kFileBuffer];
    memset(buffer, 0, sizeof buffer);
    result = iReadStateFile(folder, found.cFileName, buffer);
    char name[16] = {};
    int n = 0;
    for (const char* c = found.cFileName; *c && n < 15; ++c)
      if (!(reservedNames && *c == '_')) name[n++] = *c;
    int number = 0;
    iFileNameToStateNum(name, &number);
    if (result == 0) iParseStateRecord(buffer, number);
  } while (FindNextFileA(h, &found));
  FindClose(h);
  return result;
}

// Returns 1 when the path is missing, cannot be opened, the read fails or the file is empty;
// otherwise returns 0 with zero-terminated text.
int CStateManager::iReadStateFile(const char* folder, const char* fileName, char* buffer) {
  char path[800];
  snprintf(path, sizeof path, "%s\\%s", folder, fileName);
  if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return 1;
  HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    char line[128];
    snprintf(line, sizeof line, "OCONFIGURATION:open state file error.code %d", static_cast<int>(GetLastError()));
    OutputDebugStringA(line);
    return 1;
  }
  // At most 511 bytes: the buffer keeps its terminating zero.
  DWORD got = 0;
  const BOOL ok = ReadFile(f, buffer, kFileBuffer - 1, &got, nullptr);
  CloseHandle(f);
  buffer[got < kFileBuffer ? got : kFileBuffer - 1] = 0;
  return ok && got > 0 ? 0 : 1;
}

int CStateManager::iFileNameToStateNum(const char* fileName, int* number) {
  const int n = iStateNameToNum(fileName);
  if (number) *number = n;
  return n;
}

// Character 0 is the type; when character 2 is a space, character 1 is type2 and fields start at
// 3. Fields are 3-character groups and a trailing partial group is dropped: "A001002" gives 'A'
// with 1 and 2, and "CR 123" gives 'C', 'R' and 123.
int CStateManager::iParseStateRecord(const char* text, int number) {
  if (!text || !*text) return 0;
  const size_t length = strnlen(text, kFileBuffer - 1);
  tStateRecord r;
  memset(&r, 0, sizeof r);
  r.stateNumber = number;
  r.type = text[0];
  size_t start = 1;
  size_t count = (length - 1) / 3;
  if (length >= 3 && text[2] == ' ') {
    r.type2 = text[1];
    start = 3;
    count = (length - 3) / 3;
  }
  if (count > 128) count = 128;
  for (size_t i = 0; i < count; ++i) {
    memcpy(r.fieldText[i], text + start + 3 * i, 3);
    r.fieldText[i][3] = 0;
    r.value[i] = iStateNameToNum(r.fieldText[i]);
  }
  r.fieldCount = static_cast<int32_t>(count);
  // During a load this thread already holds m_mtxLoad, so the record goes into the table being
  // built; locking again would deadlock. Outside a load, the whole table is copied and republished
  // for one record.
  if (m_pBuilding) {
    m_pBuilding->emplace(number, r);
  } else {
    std::lock_guard<std::mutex> load(m_mtxLoad);
    auto table = std::make_shared<Table>(*pTable());
    table->emplace(number, r);
    vPublish(table);
  }
  return 0;
}

// Returns 1 only for a stored state; kDefaultClose and unknown numbers return 0 with a synthesised
// record.
int CStateManager::bGetStateRecord(int number, tStateRecord* record) {
  if (number == kDefaultClose) {
    if (record) *record = DefaultCloseRecord(true);
    return 0;
  }
  const auto table = pTable();
  const auto it = table->find(number);
  if (it == table->end()) {
    if (record) *record = DefaultCloseRecord(false);
    return 0;
  }
  if (record) *record = it->second;
  return 1;
}

tStateRecord CStateManager::GetStateNoLog(int number) {
  tStateRecord r;
  bGetStateRecord(number, &r);
  return r;
}

// Logs the fall-back only for unknown numbers, not for kDefaultClose itself.
tStateRecord CStateManager::GetState(int number) {
  tStateRecord r;
  if (!bGetStateRecord(number, &r) && number != kDefaultClose)
    g_oTrace.vPrint("STATE %s NOT EXIST, GO-TO-DEFAULT-CLOSE-STATE.\n", sStateNumToName(number).c_str());
  return r;
}

// "@@@" counts as no state only when option 80 is 1.
bool CStateManager::bIsNoState(int number) {
  if (number == kNoState) return true;
  return number == iStateNameToNum("@@@") && m_iOption80 == 1;
}

int CStateManager::iStateCount() { return static_cast<int>(pTable()->size()); }

// Returns the first stored state numbered 0-999 whose type is one of the given letters and which
// has no type2, in the table's iteration order; -1 when there is none.
int CStateManager::iFindFirstState(const char* types) {
  const auto table = pTable();
  for (const auto& entry : *table) {
    if (entry.first < 0 || entry.first > 999) continue;
    const tStateRecord& r = entry.second;
    for (const char* t = types; *t; ++t)
      if (r.type == *t && r.type2 == 0) return entry.first;
  }
  return -1;
}

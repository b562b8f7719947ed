/*
 * Keeps one host reply record and executes the up to ten fixed-size command entries inside it.
 * vSetReplyData clears all state and copies the record; iParseFuncCmdMsg runs iRunCommands, which
 * hands each entry's command character and text to vExecCommand, then sends ready and sets the
 * in-service next state read from the record. vExecCommand stores a configuration ID or reserved
 * screen numbers directly; other commands split the text into GS-separated key/data groups, append
 * them to that command's list and write them out as state, screen, template or FIT files or as
 * buffer values.
 */
#include "states/CEnhanceTransReply.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "app/AppGlobals.h"
#include "aux/CPubVarMgr.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "cash/CLogicalCassetteMgr.h"
#include "generic/OGeneric.h"
#include "states/OInService.h"
#include "states/enhanced/CEnhanceNeighbours.h"

namespace {

// Group separator between key/data groups and before the reserved screen numbers of command '4'.
constexpr char GS = 0x1D;
constexpr int kBufLanguageBase = 8898;

// A folder held by the configuration wins and the global is the fallback when it is empty;
// sInstallRoot does the same for the install root.
std::string sRunFolder() {
  const std::string& run = g_oConfiguration.strRunFolder();
  return run.empty() ? g_szRunFolder : run;
}

std::string sInstallRoot() {
  const std::string& root = g_oConfiguration.strInstallRoot();
  return root.empty() ? g_szInstallRoot : root;
}

std::string sConfigFolder() { return sRunFolder() + (g_oConfiguration.bIsDDC() ? "\\ddcconfig" : "\\hlxconfig"); }

// Decimal value of an all-digit key, or -1 when it is empty or holds any other character: "042"
// gives 42, "4 2" gives -1. Callers pass three characters, so the value stays in 0..999.
int iNumber(const std::string& key) {
  int value = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return key.empty() ? -1 : value;
}

}  // namespace

CEnhanceTransReply& CEnhanceTransReply::GetInstance() {
  static CEnhanceTransReply* instance = new CEnhanceTransReply();
  return *instance;
}

void CEnhanceTransReply::vClear() {
  memset(m_acRecord, 0, sizeof m_acRecord);
  for (auto& list : m_aLists) list.clear();
  memset(m_szConfigId, 0, sizeof m_szConfigId);
  // Reserved screen defaults in the slot order vReservedScreens fills: 0 offline, 1 out of
  // service, 2 more time, 3 to 5 from fixed positions of the command '4' text.
  const int32_t defaults[6] = {1, 2, 1, 3, 20, 10};
  memcpy(m_aiReserved, defaults, sizeof defaults);
  m_bScriptUpdated = 0;
  m_iWriteFailures = 0;
}

void CEnhanceTransReply::vSetReplyData(const void* data, int length) {
  vClear();
  if (!data || length <= 0) return;
  if (length > kRecordSize) {
    g_oTrace.vPrintWarning("CNTR_ENHANCETRANSREPLY OF %d BYTES, %d KEPT.\n", length, kRecordSize);
    length = kRecordSize;
  }
  memcpy(m_acRecord, data, static_cast<size_t>(length));
}

int32_t CEnhanceTransReply::iGetNextState() const {
  int32_t next = 0;
  // Bytes 5 to 8 hold the next state in host byte order, read by memcpy with no alignment need;
  // the entries start right after, at offset 9.
  memcpy(&next, m_acRecord + 5, sizeof next);
  return next;
}

// Exactly three characters from digits, uppercase letters, '@' or space, and not all spaces, so a
// name holding dots or slashes can't reach a path.
bool CEnhanceTransReply::bIsSafeName(const std::string& name) {
  if (name.size() != 3) return false;
  for (char c : name)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '@' || c == ' ')) return false;
  return name != "   ";
}

bool CEnhanceTransReply::bIsLoadableBuffer(int id) { return (id >= 65 && id <= 87) || (id >= 93 && id <= 999); }

std::vector<CEnhanceTransReply::tEnhanceFuncData> CEnhanceTransReply::SplitGroups(const std::string& text) {
  std::vector<tEnhanceFuncData> groups;
  // Example: "ABCdata" GS "XY" GS "DEFmore" yields {ABC,data} and {DEF,more}, dropping "XY" as too
  // short. The first piece is kept whatever its length, so its key may be under three characters;
  // text under four characters yields nothing.
  if (text.size() < 4) return groups;
  size_t start = 0;
  bool first = true;
  for (;;) {
    const size_t gs = text.find(GS, start);
    const std::string piece = text.substr(start, gs == std::string::npos ? std::string::npos : gs - start);
    // A piece too short for a key and data is ignored.
    if (first || piece.size() >= 4) groups.push_back({piece.substr(0, 3), piece.size() > 3 ? piece.substr(3) : ""});
    first = false;
    if (gs == std::string::npos) break;
    start = gs + 1;
    if (text.size() - start < 4) break;
  }
  return groups;
}

bool CEnhanceTransReply::bWriteFile(const std::string& path, const std::string& data) {
  // Set before any check, so a call counts as an update even when the file is unchanged or the
  // write fails.
  m_bScriptUpdated = 1;
  const size_t slash = path.rfind('\\');
  if (slash != std::string::npos) CreateDirectoryA(path.substr(0, slash).c_str(), nullptr);
  // A file that already holds these bytes is not written again.
  if (OGeneric::bHoldsWholeFile(path.c_str(), data.data(), static_cast<int32_t>(data.size()))) return true;
  // Writing a temporary file and renaming it over the target leaves the old file in place when the
  // write fails.
  const std::string temporary = path + ".tmp";
  bool ok = g_oGeneric.iWriteWholeFile(temporary.c_str(), data.data(), static_cast<int32_t>(data.size())) == 0 &&
            MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
  if (!ok) {
    DeleteFileA(temporary.c_str());
    ++m_iWriteFailures;
    g_oTrace.vPrintError("CEnhanceTransReply: WRITE OF %s FAILED.\n", path.c_str());
    g_oGeneric.vJournalError(4, "ENHANCED REPLY: WRITE OF %s FAILED\n", path.c_str());
  }
  return ok;
}

void CEnhanceTransReply::vReservedScreens(const std::string& t) {
  const char* zep = g_oConfiguration.m_szZEPConfigPath;
  auto number = [&t](size_t at) { return iNumber(t.substr(at, 3)); };
  // Characters 3 to 5, when the text is longer than five, set the more-time screen; a non-digit
  // value keeps the old number.
  if (t.size() > 5 && number(3) >= 0) {
    m_aiReserved[2] = number(3);
    WritePrivateProfileStringA("ReserverScrSetting", "MoreTimeScr", std::to_string(m_aiReserved[2]).c_str(), zep);
  }
  if (t.size() > 14) {
    for (int i = 0; i < 3; ++i)
      if (number(6 + 3 * i) >= 0) m_aiReserved[3 + i] = number(6 + 3 * i);
    const size_t g = t.find(GS);
    // The offline screen is the three characters starting three past the first GS, and the
    // out-of-service screen the same past the second GS, each read only when that many characters
    // remain.
    if (g != std::string::npos && t.size() >= g + 6 && number(g + 3) >= 0) {
      m_aiReserved[0] = number(g + 3);
      WritePrivateProfileStringA("ReserverScrSetting", "offlineScr", std::to_string(m_aiReserved[0]).c_str(), zep);
      const size_t h = t.find(GS, g + 1);
      if (h != std::string::npos && t.size() >= h + 6 && number(h + 3) >= 0) {
        m_aiReserved[1] = number(h + 3);
        WritePrivateProfileStringA("ReserverScrSetting", "OOSScr", std::to_string(m_aiReserved[1]).c_str(), zep);
      }
    }
  }
  CPubVarMgr::GetInstance().vLoadSettings(zep);
}

void CEnhanceTransReply::vExecCommand(char command, const char* text) {
  const std::string t = text ? text : "";
  // Slot indexes m_aLists: '0' to '9' give 0 to 9 and ':' gives 10; any other character returns
  // here.
  const int slot = command - '0';
  if (slot < 0 || slot > 10) return;
  switch (command) {
    case '0':
      return;
    case '1':
      if (t.size() > 3) {
        snprintf(m_szConfigId, sizeof m_szConfigId, "%.4s", t.c_str());
        WritePrivateProfileStringA("CONFIGID", "configid", m_szConfigId, g_oConfiguration.m_szZEPConfigPath);
      }
      return;
    case '4':
      vReservedScreens(t);
      return;
    default:
      break;
  }
  const std::vector<tEnhanceFuncData> groups = SplitGroups(t);
  int language = 0;
  if (command == '6') {
    char base[16] = {};
    OBufferMgr::GetInstance().vGetBufferStr(kBufLanguageBase, base);
    language = atoi(base);
  }
  for (const tEnhanceFuncData& group : groups) {
    // Each group is recorded before the checks below, so refused groups still appear in the list,
    // and commands '2' and '3' only record.
    m_aLists[slot].push_back(group);
    const int number = iNumber(group.key);
    switch (command) {
      case '5':
        if (!bIsSafeName(group.key)) break;
        bWriteFile(sConfigFolder() + "\\state\\" + group.key + ".txt", group.data);
        break;
      case '6': {
        if (!bIsSafeName(group.key)) break;
        char folder[32];
        snprintf(folder, sizeof folder, "%03d", language);
        bWriteFile(sInstallRoot() + "\\Vistel\\script\\" + folder + "\\" + group.key + ".txt", group.data);
        break;
      }
      case '7': {
        if (number < 0) break;
        char name[16];
        // Key "007" names 007.txt; a key with a space or letter gives -1 and is skipped.
        snprintf(name, sizeof name, "%03d.txt", number);
        bWriteFile(sInstallRoot() + "\\Vistel\\script\\Templates\\" + name, group.data);
        break;
      }
      case '8': {
        if (number < 0) break;
        if (group.data.size() > static_cast<size_t>(kFitDataLimit)) {
          g_oTrace.vPrintError("CEnhanceTransReply: FIT %03d OF %d CHARACTERS REFUSED.\n", number,
                               static_cast<int>(group.data.size()));
          break;
        }
        char name[16];
        snprintf(name, sizeof name, "%03d.txt", number);
        bWriteFile(sConfigFolder() + "\\fit\\" + name, group.data);
        break;
      }
      case '9':
        if (number < 0 || !bIsLoadableBuffer(number)) {
          g_oTrace.vPrintWarning("CEnhanceTransReply: BUFFER %s NOT LOADABLE.\n", group.key.c_str());
          break;
        }
        OBufferMgr::GetInstance().vSetBufferStr(number, group.data.c_str());
        break;
      default:
        break;
    }
  }
  if (command == ':')
    for (const tEnhanceFuncData& group : m_aLists[slot]) {
      if (group.key != "CI ") continue;
      g_oTrace.vPrint("CEnhanceTransReply::vExeEnhanceFunctoinCmd(%s)\n", group.data.c_str());
      CCurrencyAcceptor::GetInstance().DoFuncCurrencyAcceptorDDC(("CI " + group.data).c_str());
    }
}

int CEnhanceTransReply::iRunCommands() {
  m_iWriteFailures = 0;
  for (int i = 0; i < kEntries; ++i) {
    // Entry i starts at 9 + 4097*i, so ten entries end at 9 + 40970 = 40979, the whole record; its
    // first byte is the command, the other 4096 the text.
    const unsigned char* entry = m_acRecord + 9 + kEntrySize * i;
    const char command = static_cast<char>(entry[0]);
    if (command < '0' || command > ':') continue;
    // The buffer keeps a final terminator, so a text filling all 4096 bytes still ends; a zero
    // byte inside ends it sooner, and zero-filled entries fail the command check above.
    char text[kEntrySize] = {};
    memcpy(text, entry + 1, kEntrySize - 1);
    text[kEntrySize - 1] = 0;
    vExecCommand(command, text);
  }
  return 0;
}

int CEnhanceTransReply::iParseFuncCmdMsg() {
  g_oTrace.vPrint("-----CEnhanceTransReply::iParseFuncCmdMsg---- !\n");
  iRunCommands();
  if (m_iWriteFailures) g_oTrace.vPrintError("CEnhanceTransReply: %d FILE WRITES FAILED.\n", m_iWriteFailures);
  CLogicalCassetteMgr::GetInstance().vSendReady();
  g_oGeneric.iSetLastSendReady(1);
  OInService::GetInstance().vSetNextState(iGetNextState());
  return 9003;
}

/*
 * Reads EMV settings from INI files in the run folder through GetPrivateProfileString, fresh on
 * each call. Application sections are numbered 0 to 255. Their names and the AID key depend on the
 * EMV handler's mode: mode 1 uses three decimal digits and "AID", any other mode two hex digits
 * and "AID_Primary". The tag-list lookups first find the section whose AID begins the card's AID,
 * then read one key from that section.
 */
#include "emv/OEmvCfg.h"

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "emv/OEMVHandler.h"

namespace {

// At most 2047 characters plus the NUL come back; a missing file or key yields def.
std::string sRead(const std::string& file, const char* section, const char* key, const char* def = "") {
  char text[2048] = "";
  GetPrivateProfileStringA(section, key, def, text, sizeof text, file.c_str());
  return text;
}

bool bWincorMode1() { return OEMVHandler::GetInstance().iGetEmvMode() == 1; }

std::string sSection(int i) {
  char name[8];
  // For example, i = 10 gives "010" in mode 1 and "0A" otherwise; both fit name[8] because i stays
  // below 256.
  snprintf(name, sizeof name, bWincorMode1() ? "%03d" : "%02X", i);
  return name;
}

const char* sAidKey() { return bWincorMode1() ? "AID" : "AID_Primary"; }

std::string sFolder() { return g_oConfiguration.strRunFolder(); }

}  // namespace

std::string OEmvCfg::strAppFile() { return sFolder() + OEMVProcFunc::strGetAppIdFile(); }
std::string OEmvCfg::strLangFile() { return sFolder() + "\\" + OEMVProcFunc::strGetLangFile(); }
std::string OEmvCfg::strVersionFile() { return sFolder() + "\\" + OEMVProcFunc::strGetAppVersionFile(); }

int OEmvCfg::iGetAppIdList(std::string* out) {
  out->clear();
  const std::string file = strAppFile();
  // All 256 sections are read, and an empty one is skipped rather than ending the list. For
  // example, AIDs in sections 1 and 5 only give "A1=A5=".
  for (int i = 0; i < 256; ++i) {
    const std::string aid = sRead(file, sSection(i).c_str(), sAidKey());
    if (!aid.empty()) *out += aid + "=";
  }
  return 1;
}

int OEmvCfg::iGetLangList(std::string* out) {
  out->clear();
  const std::string file = strLangFile();
  const int n = GetPrivateProfileIntA("Common", "NumOfEntry", 0, file.c_str());
  // Section names run in hex from 01 up to NumOfEntry, capped at 255. A code that is not exactly
  // two characters long is dropped.
  for (int i = 1; i <= n && i < 256; ++i) {
    char section[8];
    snprintf(section, sizeof section, "%02X", i);
    const std::string code = sRead(file, section, "LangCode");
    if (code.size() == 2) *out += code;
  }
  g_oTrace.vPrint("HOST Language List: %s\n", out->c_str());
  // When no valid code was found, CUSTOMIZE DefaultEMVLanguageList of the common configuration is
  // used, and it defaults to "enfr".
  if (out->empty()) {
    *out = sRead(g_oConfiguration.m_szCommonConfigPath, "CUSTOMIZE", "DefaultEMVLanguageList", "enfr");
    g_oTrace.vPrint("Set Default Language: %s\n", out->c_str());
  }
  return 1;
}

int OEmvCfg::iGetTermData(std::string* out) {
  *out = sRead(sFolder() + "\\hlxconfig\\EmvCfg\\Term.ini", "01", "Data");
  return 1;
}

// The tag argument is not used; the same section "01" is read every time.
int OEmvCfg::iGetCurrData(std::string* out, const char*) {
  *out = sRead(sFolder() + "\\hlxconfig\\EmvCfg\\Currency.ini", "01", "Data");
  return 1;
}

std::string OEmvCfg::strFindApp(const char* aid) {
  if (!aid || !aid[0]) return {};
  const std::string file = strAppFile();
  for (int i = 0; i < 256; ++i) {
    const std::string section = sSection(i);
    const std::string fileAid = sRead(file, section.c_str(), sAidKey(), "0000000000");
    // A file AID matches when it is a case-insensitive prefix of the given AID, and the first such
    // section wins. For example, a file AID of "A000000003" matches "A0000000031010", and a file
    // AID longer than the given one is skipped.
    if (fileAid.empty() || fileAid.size() > strlen(aid)) continue;
    if (strncasecmp(fileAid.c_str(), aid, fileAid.size()) == 0) return section;
  }
  return {};
}

int OEmvCfg::bGetTransReqTags(const char* aid, std::string* out) {
  const std::string section = strFindApp(aid);
  if (section.empty()) return 0;
  *out = sRead(strAppFile(), section.c_str(), "Data_TransReq", "00");
  return 1;
}

int OEmvCfg::bGetCompletionTags(const char* aid, std::string* out) {
  const std::string section = strFindApp(aid);
  if (section.empty()) return 0;
  *out = sRead(strAppFile(), section.c_str(), "Data_Completion_Local");
  // Data_Completion_Local takes precedence; Data_Completion (default "00") is read only when the
  // local key is missing or empty.
  if (out->empty()) *out = sRead(strAppFile(), section.c_str(), "Data_Completion", "00");
  return 1;
}

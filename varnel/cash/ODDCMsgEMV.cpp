#include "cash/ODDCMsgEMV.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "emv/OEMVHandler.h"
#include "generic/OGeneric.h"

namespace {

constexpr char kUS = '\x1f';

size_t iTagWidthAt(const char* at) {
  return (strncmp(at, "5F", 2) == 0 || strncmp(at, "9F", 2) == 0 || strncmp(at, "DF", 2) == 0) ? 4 : 2;
}

std::vector<std::string> vTags(const char* list) {
  std::vector<std::string> tags;
  if (!list) return tags;
  const size_t n = strlen(list);
  for (size_t at = 0; at + 2 <= n;) {
    const size_t w = iTagWidthAt(list + at);
    if (at + w > n) break;
    tags.emplace_back(list + at, w);
    at += w;
  }
  return tags;
}

std::string sKeepSixFour(const std::string& s) {
  if (s.size() <= 10) return std::string(s.size(), '*');
  return s.substr(0, 6) + std::string(s.size() - 10, '*') + s.substr(s.size() - 4);
}

// The account number keeps its first six and last four digits; track 2
// equivalent data the same for its account number, the rest starred.
std::string sMasked(const std::string& tag, const std::string& value) {
  if (tag == "5A") return sKeepSixFour(value);
  if (tag != "57") return value;
  const size_t d = value.find_first_of("Dd");
  if (d == std::string::npos) return std::string(value.size(), '*');
  return sKeepSixFour(value.substr(0, d)) + std::string(value.size() - d, '*');
}

std::string sTrim(std::string s) {
  const char* blanks = " \t\r\n";
  s.erase(0, s.find_first_not_of(blanks));
  const size_t end = s.find_last_not_of(blanks);
  s.erase(end == std::string::npos ? 0 : end + 1);
  return s;
}

}  // namespace

ODDCMsgEMV* ODDCMsgEMV::oGetInstance() {
  static ODDCMsgEMV* instance = new ODDCMsgEMV();
  return instance;
}

ODDCMsgEMV::ODDCMsgEMV() {
  snprintf(m_szTagList, sizeof m_szTagList, "%s",
           "8C9F029F035F24829F369F268A9F279F105A5F349F339F1A9F1C9F3595575F2A9A9B9C9F37");
}

void ODDCMsgEMV::vSetStatusFile(const char* path) {
  if (!path) return;
  memset(m_szStatusFile, 0, sizeof m_szStatusFile);
  snprintf(m_szStatusFile, sizeof m_szStatusFile, "%s", path);
}

int ODDCMsgEMV::iWrite(const char* key, const std::string& value) {
  return WritePrivateProfileStringA("EMVFUNCS", key, value.c_str(), m_szStatusFile) ? 1 : 0;
}

int ODDCMsgEMV::vSetDeviceIdentifier(int stateType) {
  char id[16];
  snprintf(id, sizeof id, "SV%02d", stateType % 100);
  return iWrite("DeviceIdentifier", id);
}

int ODDCMsgEMV::vSetStatusCode(const char* status) {
  try {
    if (!status) return 0;
    return iWrite("StatusCode", status);
  } catch (...) {
    g_oTrace.vPrintError("ODDCMsgEMV::vSetStatusCode Exception...\n");
    return 0;
  }
}

std::string ODDCMsgEMV::strTagData(const char* baseList, const char* extraList) {
  OEMVHandler& emv = OEMVHandler::GetInstance();
  std::vector<std::string> tags = vTags(baseList);
  const std::string base = baseList ? baseList : "";
  std::string extraTaken;
  for (const std::string& t : vTags(extraList)) {
    // An extra tag already in the base list or among the extra tags taken is skipped.
    if (base.find(t) != std::string::npos || extraTaken.find(t) != std::string::npos) continue;
    extraTaken += t;
    tags.push_back(t);
  }
  const std::string aid = emv.m_szSelectedAID;
  char head[160];
  snprintf(head, sizeof head, "9077%02zu%s%03zu", aid.size() % 100, aid.c_str(), tags.size() % 1000);
  std::string out = head;
  out += kUS;
  for (const std::string& t : tags) {
    std::string value;
    if (t == "9F06") {
      value = aid;
    } else {
      char text[1100] = "";
      int length = 0;
      if (emv.iGetTagValue(t.c_str(), text, &length) == 0 && text[0]) value = sMasked(t, text);
      else if (t == "9F53") value = "5A";
    }
    out += t + kUS + value + kUS;
  }
  return out;
}

int ODDCMsgEMV::vSetTLVs() {
  try {
    const std::string file = g_oConfiguration.strRunFolder() + OEMVProcFunc::strGetAppIdFile();
    char aid[129] = "";
    OEMVHandler::GetInstance().bGetSelectedAppId(aid, nullptr);
    std::string extra;
    for (int i = 0; i < 256; ++i) {
      char section[4];
      snprintf(section, sizeof section, "%02X", i);
      char primary[129] = "";
      GetPrivateProfileStringA(section, "AID_Primary", "0000000000", primary, sizeof primary, file.c_str());
      const std::string p = sTrim(primary);
      if (strncasecmp(aid, p.c_str(), p.size()) != 0) continue;
      char dol[256] = "";
      GetPrivateProfileStringA(section, "NSolicited_DOL", "", dol, sizeof dol, file.c_str());
      extra = dol;
      break;
    }
    if (extra == "NODATA") extra.clear();
    std::string data = strTagData(m_szTagList, extra.c_str());
    if (data.size() > 2048) data.resize(2048);
    return iWrite("TransStatus", data);
  } catch (...) {
    g_oTrace.vPrintError("ODDCMsgEMV::vSetTLVs Exception...\n");
    return 0;
  }
}

int ODDCMsgEMV::vSetMsgData(int stateType, const char* status, int flag) {
  try {
    vSetDeviceIdentifier(stateType);
    int rc = vSetStatusCode(status);
    if (stateType == 77 && flag != 0) rc = vSetTLVs();
    return rc;
  } catch (...) {
    g_oTrace.vPrintError("ODDCMsgEMV::vSetMsgData Exception...\n");
    return 0;
  }
}

int ODDCMsgEMV::vSendUnsoliMsg() {
  try {
    g_oGeneric.iSendDeviceFaultMsg(HOST_LINK_WINDOW, 'c', static_cast<char>(22), '1');
    return 0;
  } catch (...) {
    g_oTrace.vPrintError("ODDCMsgEMV::vSendUnsoliMsg Exception...\n");
    return 1;
  }
}

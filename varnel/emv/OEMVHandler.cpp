/*
 * Drives contact EMV through one OEMVHandler. Initialize creates the kernel and its data object,
 * loads configuration with LoadEmvCfg and opens the kernel's data store. If opening fails, it
 * restores the store from the copy saved at the last good start. vResetTransaction clears the
 * selection and online state, which the application-init steps, the tag builders and the callbacks
 * then share through members such as m_szSelectedAID and m_iSelectedAPPID. Initialize registers
 * the handler with the kernel through vSetCallback; the callback methods reach the card reader,
 * the in-service state and the buffer manager. Tag lists are walked two or four hex characters at
 * a time and turned into tag-length-value text or into a unit-separated field.
 */
#include "emv/OEMVHandler.h"

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "OCardDev.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "Hardware/CCardReader.h"
#include "Hardware/CEmvclessCardReader.h"
#include "Hardware/CRFReader.h"
#include "states/OInService.h"
#include "trans/OProcFunction.h"
#include "trans/TransBuffers.h"

// Declared here: the device globals' header names the device libraries' own
// result record, which the card reader library defines apart.
extern CCardReader* g_pCardReader;

namespace {

// Tags start with 5F, 9F or DF for four characters, else two.
size_t iTagWidth(const char* at) {
  // Case-insensitive, e.g. "9f27" and "DF01" take four characters and "95" takes two.
  return (!strncasecmp(at, "5F", 2) || !strncasecmp(at, "9F", 2) || !strncasecmp(at, "DF", 2)) ? 4 : 2;
}

// A tag list split by the tag width rule.
std::vector<std::string> vSplitTags(const char* list) {
  std::vector<std::string> tags;
  const size_t n = list ? strlen(list) : 0;
  // A trailing single character, or a long tag cut short at the end, is dropped, e.g. "9F2682"
  // gives 9F26 and 82, while "9F2" gives nothing.
  for (size_t at = 0; at + 2 <= n;) {
    const size_t w = iTagWidth(list + at);
    if (at + w > n) break;
    tags.emplace_back(list + at, w);
    at += w;
  }
  return tags;
}

std::string strKeepSixFour(const std::string& s) {
  // Ten characters or fewer are starred in full; 16 digits keep 6, get 6 stars, then keep 4.
  if (s.size() <= 10) return std::string(s.size(), '*');
  return s.substr(0, 6) + std::string(s.size() - 10, '*') + s.substr(s.size() - 4);
}

// The account number keeps its first six and last four digits; the track 2
// equivalent the same for its account number, the rest starred.
std::string strMaskedCardData(const std::string& tag, const std::string& value) {
  if (tag == "5A") return strKeepSixFour(value);
  if (tag != "57") return value;
  // Without a D separator, the whole track 2 value is starred.
  const size_t d = value.find_first_of("Dd");
  if (d == std::string::npos) return std::string(value.size(), '*');
  return strKeepSixFour(value.substr(0, d)) + std::string(value.size() - d, '*');
}

void vCopy(char* out, size_t size, const std::string& text) {
  if (!out || !size) return;
  // Copies at most size - 1 characters and adds a NUL, e.g. size 3 with "ENG" gives "EN".
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

OEMVHandler& OEMVHandler::GetInstance() {
  // Created on the first call; later calls return the same object.
  static OEMVHandler* instance = new OEMVHandler();
  return *instance;
}

int OEMVHandler::iGetEmvMode() { return m_iEmvMode; }

// Modes 1 and 2 are grouped under 9; other modes come back unchanged.
int OEMVHandler::iGetEmvModeFamily() { return m_iEmvMode == 1 || m_iEmvMode == 2 ? 9 : m_iEmvMode; }

int OEMVHandler::iLoadContactlessConfig() {
  m_iEmvMode = g_oConfiguration.iGetEMVMode();
  static const char* const kNames[] = {"EMV MODE: EMV_NCR_HLX\n", "EMV MODE: EMV_WINCORE_HLX\n",
                                       "EMV MODE: EMV_WINCORE_DDC\n", "EMV MODE: EMV_DIEBORD_DDC\n"};
  // Only modes 1-3 index their own name; mode 0 and any other value print the first name.
  g_oTrace.vPrint("%s", kNames[m_iEmvMode >= 1 && m_iEmvMode <= 3 ? m_iEmvMode : 0]);
  // Without contactless enabled or a contactless reader, only the mode is read and returned.
  if (!g_oConfiguration.m_iContactless || !g_pEmvclessCardReader) return m_iEmvMode;
  // The contactless reader's configuration records from the EMVContactless folder.
  CRFReader& reader = CRFReader::GetInstance();
  snprintf(reader.m_szConfigFolder, sizeof reader.m_szConfigFolder, "%s\\%s\\EMVContactless",
           g_oConfiguration.strRunFolder().c_str(), g_oConfiguration.bIsDDC() ? "DDCConfig" : "HLXConfig");
  int load = 0;
  // iLoadConfig sets load; only a non-zero value sends the configuration data to the contactless
  // reader through ExecuteCMD.
  reader.m_oConfig.iLoadConfig(reader.m_szConfigFolder, 0, &load);
  if (load)
    g_pEmvclessCardReader->ExecuteCMD(221, const_cast<tEmvclessConfigureData*>(&reader.m_oConfig.tGetConfigureData()),
                                      0, nullptr, nullptr, 0);
  else
    g_oTrace.vPrint("Ignore Load WFS_CMD_IDC_EMVCLESS_CONFIGURE!!!");
  return m_iEmvMode;
}

void OEMVHandler::vResetTransaction() {
  m_iEmvStage = 0;
  m_iEMVStatus = 0;
  // -1 means no remembered choice, so iSelectApplication consults the selection logic again.
  m_iSelectedAPPID = -1;
  m_iOnlineResult = 10;
  m_iOnlineNotSent = 0;
  m_szSelectedAID[0] = m_szSelectedAppName[0] = m_szCdol1ExtraTags[0] = '\0';
  m_iTagCount = 0;
  m_iLogAppCount = -1;
}

int OEMVHandler::Initialize() {
  const std::string folder = g_oConfiguration.strRunFolder();
  const std::string store = folder + "\\data\\EmvXData.mdb";
  const std::string backup = folder + "\\data\\EmvXData_Pre.mdb";
  // A failed create leaves the pointer null. The data object is created on its own, so it exists
  // even without a kernel, and Uninitialize releases it.
  if (!m_oKernelIntf.m_pKernel && EmvKernelCreate(&m_oKernelIntf.m_pKernel) != 0) m_oKernelIntf.m_pKernel = nullptr;
  if (!m_pKernelData) {
    void* object = nullptr;
    if (EmvKernelCreateObject(2, &object) == 0) m_pKernelData = static_cast<emvk::KernelData*>(object);
  }
  // Without a kernel, returns 0 before touching the data folder or the configuration.
  if (!m_oKernelIntf.m_pKernel) return 0;
  m_oKernelIntf.m_pKernel->vSetHomeFolder(folder);
  // The result is not checked, so a folder that already exists does not stop the start.
  CreateDirectoryA((folder + "\\data").c_str(), nullptr);
  if (!LoadEmvCfg()) g_oTrace.vPrintWarning("OEMVHandler::Initialize->Some EMV Config load failed.\n");
  // With the store open, the callback is registered and the store is copied over the backup for a
  // later recovery; a failed copy is only logged.
  if (m_oKernelIntf.iOpenDataStore() == 0) {
      m_oKernelIntf.vSetCallback(this);
    if (!CopyFileA(store.c_str(), backup.c_str(), FALSE))
      g_oTrace.vPrintError("Bacup '%s' to '%s' failed.\n", store.c_str(), backup.c_str());
    return 1;
  }
  // A damaged data store: the backup of the last good start comes back.
  EmvKernelRelease(m_oKernelIntf.m_pKernel);
  m_oKernelIntf.m_pKernel = nullptr;
  Sleep(1000);
  if (!CopyFileA(backup.c_str(), store.c_str(), FALSE))
    g_oTrace.vPrintError("CopyFile '%s' to '%s' failed.\n", backup.c_str(), store.c_str());
  if (EmvKernelCreate(&m_oKernelIntf.m_pKernel) != 0 || !m_oKernelIntf.m_pKernel) {
    m_oKernelIntf.m_pKernel = nullptr;
    return 0;
  }
  m_oKernelIntf.m_pKernel->vSetHomeFolder(folder);
  if (!LoadEmvCfg()) g_oTrace.vPrintWarning("OEMVHandler::Initialize->Some EMV Config load failed again.\n");
  // A second open failure returns 0, and the new kernel stays in m_pKernel.
  if (m_oKernelIntf.iOpenDataStore() != 0) return 0;
  m_oKernelIntf.vSetCallback(this);
  g_oTrace.vPrint("EmvXData.mdb recover succussful.\n");
  return 1;
}

void OEMVHandler::Uninitialize() {
  if (m_oKernelIntf.m_pKernel) EmvKernelRelease(m_oKernelIntf.m_pKernel);
  m_oKernelIntf.m_pKernel = nullptr;
  if (m_pKernelData) emvk::KernelData::Release(m_pKernelData);
  m_pKernelData = nullptr;
}

int OEMVHandler::LoadEmvCfg() {
  // Returns 1 without a kernel, so Initialize does not warn.
  if (!m_oKernelIntf.m_pKernel) return 1;
  try {
    std::string aids, langs, term, curr;
    m_oEmvCfg.iGetAppIdList(&aids);
    m_oEmvCfg.iGetLangList(&langs);
    m_oEmvCfg.iGetTermData(&term);
    m_oEmvCfg.iGetCurrData(&curr, "5F2A");
    vCopy(m_szLanguages, sizeof m_szLanguages, langs);
    // LoadCfg_AppIds gives 0 on failure, which is only logged.
    if (!m_oKernelIntf.LoadCfg_AppIds(aids.c_str()))
      g_oTrace.vPrintWarning("LoadCfg_AppIds('%s') failed.\n", aids.c_str());
    // The application table: version, selection option and action codes of each application.
    std::vector<tEmvAppRecord> records(255);
    // The 255 records are zeroed, then filled from the kernel data object, before the ini sections
    // overwrite them from the first slot.
    memset(records.data(), 0, records.size() * sizeof(tEmvAppRecord));
    emvk::KernelData::Open(m_pKernelData);
    emvk::KernelData::Read(m_pKernelData, records.data(), 255);
    const std::string file = OEmvCfg::strAppFile();
    const bool mode1 = m_iEmvMode == 1;
    int filled = 0;
    // Sections 0-255 are scanned, named "000".."255" in mode 1 or "00".."FF" otherwise. Each
    // section with a readable AID of at most 16 bytes takes the next slot, and only the filled
    // slots are written back.
    for (int i = 0; i < 256 && filled < 255; ++i) {
      char section[8], text[256] = "";
      snprintf(section, sizeof section, mode1 ? "%03d" : "%02X", i);
      GetPrivateProfileStringA(section, mode1 ? "AID" : "AID_Primary", "", text, sizeof text, file.c_str());
      emvk::Bytes aid;
      // An empty, non-hex or longer-than-16-byte AID skips the section without using a slot.
      if (!text[0] || !emvk::FromHex(text, &aid) || aid.size() > 16) continue;
      tEmvAppRecord& r = records[static_cast<size_t>(filled++)];
      memset(&r, 0, sizeof r);
      r.ucAidLength = static_cast<uint8_t>(aid.size());
      memcpy(r.acAid, aid.data(), aid.size());
      GetPrivateProfileStringA(section, mode1 ? "AppVerHi" : "AppVerHi_Primary", "", text, sizeof text, file.c_str());
      if (text[0]) r.usVersion = static_cast<uint16_t>(strtoul(text, nullptr, 16));
      GetPrivateProfileStringA(section, "Opt_AppSel", "", text, sizeof text, file.c_str());
      // Opt_AppSel 1 gives ASI 1 and any other number 0; a missing key defaults to 1.
      r.ucASI = text[0] ? (atoi(text) == 1 ? 1 : 0) : 1;
      if (!mode1) {
        GetPrivateProfileStringA(section, "TACDec_Primary", "", text, sizeof text, file.c_str());
        emvk::Bytes tac;
        // Only a 10-character text, 5 bytes, sets the denial action code; otherwise the slot
        // leaves it at zero length.
        if (strlen(text) == 10 && emvk::FromHex(text, &tac)) {
          r.tTACDenial.iLength = 5;
          memcpy(r.tTACDenial.acData, tac.data(), 5);
        }
      }
    }
    emvk::KernelData::Write(m_pKernelData, records.data(), filled);
    if (!emvk::KernelData::Save(m_pKernelData)) g_oTrace.vPrintWarning("set_app_list() then save() failed.\n");
    const bool hlx = !g_oConfiguration.bIsDDC();
    int rc = m_oKernelIntf.LoadCfg_Lang(langs.c_str());
    // Loader failures are logged only when not running DDC. Only LoadCfg_Curr's result becomes the
    // return value.
    if (!rc && hlx) g_oTrace.vPrintWarning("LoadCfg_Lang('%s') failed.\n", langs.c_str());
    rc = m_oKernelIntf.LoadCfg_Term(term.c_str());
    if (!rc && hlx) g_oTrace.vPrintWarning("LoadCfg_Term('%s') failed.\n", term.c_str());
    rc = m_oKernelIntf.LoadCfg_Curr(curr.c_str());
    if (!rc && hlx) g_oTrace.vPrintWarning("LoadCfg_Curr('%s') failed.\n", curr.c_str());
    return rc;
  } catch (...) {
    g_oTrace.vPrintWarning("EXCEPTION IN OEMVHandler::LoadEmvCfg().\n");
    return 0;
  }
}

int OEMVHandler::iLanguageMatch(char* language) {
  if (!language) return 1;
  const int rc = m_oKernelIntf.iMatchLanguage(language);
  // 0 means the kernel matched the language.
  if (rc == 0) {
    g_oTrace.vPrint("EMV Kernel Matched: %s from %s\n", language, m_szLanguages);
    return 0;
  }
  // Otherwise the first two characters of the configured list are written into language, which
  // needs 3 bytes, and 1 is returned.
  if (m_szLanguages[0]) {
    vCopy(language, 3, std::string(m_szLanguages, 2));
    return 1;
  }
  return rc;
}

int OEMVHandler::bGetSelectedAppId(char* aid, char* name) {
  // Cleared first, so a kernel that writes no AID reads as no selection and 0 is returned.
  m_szSelectedAID[0] = '\0';
  char label[64] = "";
  m_oKernelIntf.iGetSelectedApp(m_szSelectedAID, label);
  if (!m_szSelectedAID[0]) return 0;
  if (aid) strcpy(aid, m_szSelectedAID);
  if (name && label[0]) {
    // The label is upper-cased into name, which must hold the label plus its NUL; an empty label
    // leaves name untouched.
    for (size_t i = 0; label[i]; ++i) name[i] = static_cast<char>(toupper(static_cast<unsigned char>(label[i])));
    name[strlen(label)] = '\0';
  }
  return 1;
}

int OEMVHandler::iGetTagValue(const char* tag, char* value, int* length) {
  return m_oKernelIntf.iGetTagValue(tag, value, length);
}

int OEMVHandler::iGetTrack2Equivalent(char* text, size_t size) {
  char value[1100] = "";
  int length = 0;
  // Returns 1 when tag 57 cannot be read or is empty.
  if (iGetTagValue("57", value, &length) != 0 || !value[0]) return 1;
  std::string t2 = value;
  const size_t d = t2.find_first_of("Dd");
  // e.g. "12D34F" becomes "12=34": the first D turns into '=' and a trailing F is dropped.
  if (d != std::string::npos) t2[d] = '=';
  if (!t2.empty() && (t2.back() == 'F' || t2.back() == 'f')) t2.pop_back();
  vCopy(text, size, t2);
  return 0;
}

int OEMVHandler::iBuildTagData(const char* tagList, std::string* out, bool recordNames) {
  if (!tagList) return 0;
  // TrimTagWithZeroLen defaults to 1, which leaves out tags with no value; any other setting emits
  // them as the tag followed by "00".
  const bool trim =
      GetPrivateProfileIntA("CUSTOMIZE", "TrimTagWithZeroLen", 1, g_oConfiguration.m_szCommonConfigPath) == 1;
  const size_t n = strlen(tagList);
  for (size_t at = 0; at + 2 <= n;) {
    const size_t w = iTagWidth(tagList + at);
    if (at + w > n) break;
    const std::string tag(tagList + at, w);
    at += w;
    char value[1100] = "";
    int length = 0;
    const bool read = iGetTagValue(tag.c_str(), value, &length) == 0;
    if (read && value[0]) {
      char len[8];
      // The length byte is the kernel's length cut to its low 8 bits in two hex digits, e.g. 5
      // gives "05" and 300 gives "2C".
      snprintf(len, sizeof len, "%02X", static_cast<unsigned>(length) & 0xFF);
      *out += tag + len + value;
    } else if (!trim) {
      *out += tag + "00";
    }
    // Up to 512 tags that were read are recorded, with or without a value; m_aTagNames entries
    // hold 4 characters and a NUL.
    if (recordNames && read && m_iTagCount < 512) vCopy(m_aTagNames[m_iTagCount++], 5, tag);
    // The CDOL1 value is a list of tag-length entries: each is a 2- or 4-character tag plus a
    // 2-character length, so the walk steps tw + 2. For example, "9F02069F0306" yields 9F02 and
    // 9F03.
    if (recordNames && read && tag == "8C") {
      // CDOL1 entries whose tags the list does not carry.
      m_szCdol1ExtraTags[0] = '\0';
      std::string extra;
      const std::string cdol = value;
      for (size_t k = 0; k + 2 <= cdol.size();) {
        const size_t tw = iTagWidth(cdol.c_str() + k);
        if (k + tw + 2 > cdol.size()) break;
        const std::string t = cdol.substr(k, tw);
        // Presence is tested by a substring search in the whole list text.
        if (!strstr(tagList, t.c_str())) extra += t;
        k += tw + 2;
      }
      vCopy(m_szCdol1ExtraTags, sizeof m_szCdol1ExtraTags, extra);
    }
  }
  return 1;
}

int OEMVHandler::iBuildTagDataString(const char* extraList, std::string* out, const char* baseList,
                                     bool maskCardData) {
  const char* base = baseList ? baseList : m_szDefaultTagList;
  // Base tags come first in their own order; each extra tag is appended once and skipped if found
  // in the base text or already taken.
  std::vector<std::string> tags = vSplitTags(base);
  std::string extraTaken;
  for (const std::string& t : vSplitTags(extraList)) {
    if (strstr(base, t.c_str()) || extraTaken.find(t) != std::string::npos) continue;
    extraTaken += t;
    tags.push_back(t);
  }
  const std::string aid = m_szSelectedAID;
  char head[160];
  // The header is "9077", the AID length in two digits, the AID, then the tag count in three
  // digits; a 14-character AID with 20 tags gives "907714", the AID, then "020".
  snprintf(head, sizeof head, "9077%02zu%s%03zu", aid.size() % 100, aid.c_str(), tags.size() % 1000);
  // Each tag and each value is followed by the 0x1F unit separator, e.g. tag 9A with value 250101
  // adds "9A", 0x1F, "250101", 0x1F.
  const char us = '\x1f';
  std::string field = head;
  field += us;
  for (const std::string& t : tags) {
    std::string value;
    // 9F06 is taken from the selected AID, not read from the kernel.
    if (t == "9F06") {
      value = aid;
    } else {
      char text[1100] = "";
      int length = 0;
      if (iGetTagValue(t.c_str(), text, &length) == 0 && text[0])
        value = maskCardData ? strMaskedCardData(t, text) : text;
      else if (t == "9F53")
        value = "5A";
    }
    field += t + us + value + us;
  }
  // out is appended to, not replaced; the return value is the tag count.
  if (out) *out += field;
  return static_cast<int>(tags.size());
}

int OEMVHandler::iGetTransReqObjTags(char* out, size_t outSize) {
  if (!out || !outSize) return 1;
  out[0] = '\0';
  // The tag names and AID are cleared before the kernel's selection is read; without a selection,
  // returns 1 with out empty.
  memset(m_aTagNames, 0, sizeof m_aTagNames);
  m_iTagCount = 0;
  m_szSelectedAID[0] = '\0';
  m_oKernelIntf.iGetSelectedApp(m_szSelectedAID, nullptr);
  g_oTrace.vPrint("SelectedAppId=%s", m_szSelectedAID);
  if (!m_szSelectedAID[0]) return 1;
  std::string list;
  // A missing or "00" configured list falls back to the built-in list.
  if (!m_oEmvCfg.bGetTransReqTags(m_szSelectedAID, &list) || list == "00") list.clear();
  if (list.empty()) list = "9F2682959F279F109F369F379F029F039F1A5F2A9A9C9F339F349F359F1E84";
  g_oTrace.vPrint("original tag list: %s\n", list.c_str());
  char append[512] = "", remove[512] = "";
  GetPrivateProfileStringA("IDC", "AppendTransReqObj", "", append, sizeof append, g_oConfiguration.m_szCommonConfigPath);
  GetPrivateProfileStringA("IDC", "RemoveTransReqObj", "", remove, sizeof remove, g_oConfiguration.m_szCommonConfigPath);
  list += append;
  g_oTrace.vPrint("  append tag list: %s\n", append);
  for (size_t at = 0; remove[at] && remove[at + 1];) {
    // Here only 5F and 9F start four-character tags; each occurrence of the tag text is erased
    // from the list.
    const size_t w = (!strncasecmp(remove + at, "5F", 2) || !strncasecmp(remove + at, "9F", 2)) ? 4 : 2;
    const std::string tag(remove + at, strnlen(remove + at, w));
    at += tag.size();
    for (size_t p = list.find(tag); p != std::string::npos; p = list.find(tag)) list.erase(p, tag.size());
  }
  g_oTrace.vPrint("  remove tag list: %s\n", remove);
  std::string field;
  // Mode 3 builds the unit-separated field against the default list; other modes build
  // tag-length-value text and record tag names.
  if (m_iEmvMode == 3)
    iBuildTagDataString(list.c_str(), &field, m_szDefaultTagList);
  else
    iBuildTagData(list.c_str(), &field, true);
  // Cut to outSize - 1 characters.
  vCopy(out, outSize, field);
  return 0;
}

int OEMVHandler::iGetTransCompletionTags(std::string* out) {
  out->clear();
  m_szSelectedAID[0] = '\0';
  m_oKernelIntf.iGetSelectedApp(m_szSelectedAID, nullptr);
  if (!m_szSelectedAID[0]) return 1;
  std::string list;
  // A missing or "00" list falls back to the built-in completion tags; tag names are not recorded
  // here.
  if (!m_oEmvCfg.bGetCompletionTags(m_szSelectedAID, &list) || list == "00") list = "9F26959F279F368A";
  iBuildTagData(list.c_str(), out, false);
  return 0;
}

std::string OEMVHandler::strGetCompletionData() {
  std::string text;
  iGetTransCompletionTags(&text);
  // Kept to at most 2047 characters.
  if (text.size() > 2047) text.resize(2047);
  return text;
}

std::string OEMVHandler::strGetScriptResult() {
  char text[2048] = "";
  m_oKernelIntf.iGetScriptResult(text);
  return text;
}

// The callbacks.

int OEMVHandler::iIFDIccExchangeAPDU(int commandLength, const unsigned char* command, unsigned* answerLength,
                                     unsigned char* answer) {
  g_oTrace.vPrint("Execute APDU!");
  // A missing pointer or a command shorter than its four header bytes returns 1 without calling
  // the reader; *answerLength enters as the answer buffer's capacity.
  if (!g_pCardReader || !command || commandLength < 4 || !answerLength || !answer) return 1;
  tDevReturn ret[DEV_RETURN_COUNT];
  memset(ret, 0, sizeof ret);
  unsigned length = *answerLength;
  const int rc = g_pCardReader->iAutoICControl(reinterpret_cast<const char*>(command),
                                               static_cast<unsigned>(commandLength), reinterpret_cast<char*>(answer),
                                               length, ret);
  if (rc != 0)
    g_oTrace.vPrint("iIFDIccExchangeAPDU FAIL. ret=%d, (%d|%d|%s)", rc, ret[0].iLogicCode, ret[0].iPhyCode,
                    ret[1].acDevDesc);
  char text[16];
  snprintf(text, sizeof text, "%d", rc);
  // The reader's result code is published as decimal text in the buffer manager before the answer
  // length is settled.
  OBufferMgr::GetInstance().vSetBufferStr(8954, text);
  *answerLength = rc == 0 && length <= *answerLength ? length : 0;
  // Command and answer are traced by their header and status words only: their data carry PINs and card numbers.
  const unsigned n = *answerLength;
  g_oTrace.vPrint("APDU: %02X %02X, %d bytes sent to ICC\n", command[0], command[1], commandLength);
  if (n >= 2)
    g_oTrace.vPrint("APDU: %d bytes received from ICC, SW %02X%02X\n", n, answer[n - 2], answer[n - 1]);
  else
    g_oTrace.vPrint("APDU: %d bytes received from ICC\n", n);
  // Success needs reader result 0 and at least two status bytes; a reader error is returned as it
  // is and a short answer as 1. A received length above the capacity counts as zero bytes.
  return rc != 0 || n < 2 ? (rc ? rc : 1) : 0;
}

int OEMVHandler::iOnlineAuthorisation(int, int, unsigned char* response, int) {
  m_iOnlineResult = 10;
  int answer = 0;
  const int rc = OInService::GetInstance().iEmvOnlineRequest(&answer);
  m_iOnlineNotSent = rc == 1443 ? 6 : 0;
  // On any request failure no host response is copied, and the request's code goes back to the
  // caller.
  if (rc != 0) {
    m_iOnlineResult = 10;
    return rc;
  }
  // The host's EMV answer as the reply execution parsed it.
  const OProcFunction& proc = OProcFunction::GetInstance();
  // Zero-initialised, then filled from the reply parsed by OProcFunction; response must hold a
  // whole tEmvHostResponse.
  tEmvHostResponse r{};
  r.iARCLength = proc.m_iARCLength;
  memcpy(r.acARC, proc.m_acARC, sizeof r.acARC);
  r.iIADLength = proc.m_iIADLength;
  memcpy(r.acIAD, proc.m_acIAD, sizeof r.acIAD);
  r.iScriptLength = proc.m_iScriptLength;
  memcpy(r.acScript, proc.m_acScript, sizeof r.acScript);
  if (response) memcpy(response, &r, sizeof r);
  return 0;
}

int OEMVHandler::iGetPin(char* pinBlock, int* pinLength, int) {
  g_oTrace.vPrint("EMVKernel iGetPin");
  // The record holds the PIN block text in its first 64 bytes and a 32-bit PIN length at offset
  // 128.
  unsigned char record[524] = {};
  const int rc = iRequestPinFromApp(record);
  int32_t length = 0;
  memcpy(&length, record + 128, sizeof length);
  // pinBlock needs 64 bytes, since at most 63 characters and a NUL are copied.
  if (pinBlock) vCopy(pinBlock, 64, std::string(reinterpret_cast<const char*>(record), strnlen(reinterpret_cast<const char*>(record), 64)));
  if (pinLength) *pinLength = length;
  g_oTrace.vPrint("OEMVHandler::iGetPin iPinLength=%d\n", length);
  // The record is wiped before returning.
  memset(record, 0, sizeof record);
  return rc;
}

int OEMVHandler::iGetAmount(double* amount) {
  char text[64] = "";
  OBufferMgr::GetInstance().vGetBufferStr(kBufAmount, text);
  // An empty or non-numeric buffer text gives 0.0; the result is 0 in every case.
  if (amount) *amount = strtod(text, nullptr);
  return 0;
}

int OEMVHandler::iSelectApplication(char** names, unsigned count, int* chosen, int) {
  // A remembered choice is returned without consulting the selection logic; iBeginAppInit clears
  // it to -1 before retrying.
  if (m_iSelectedAPPID != -1 && chosen) {
    g_oTrace.vPrint("Use the latest Selection: %d\n", m_iSelectedAPPID);
    *chosen = m_iSelectedAPPID;
    return 0;
  }
  // Returns 1 for no names, a zero count or a null chosen.
  if (!names || !count || !chosen) return 1;
  return iSelectApp_HLXSpec(names, count, chosen);
}

int OEMVHandler::DisplayMessage(int message, int status) {
  // Only traced, with status shown as four hex digits; returns 0.
  g_oTrace.vPrint("DisplayMessage(%d, %04X)!\n", message, status & 0xFFFF);
  return 0;
}

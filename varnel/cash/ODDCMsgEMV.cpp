/*
 * Writes the parts of an EMV status message as keys of the [EMVFUNCS] section of a status file,
 * through the Win32 profile-string API. One object is shared through oGetInstance. vSetStatusFile
 * should come first, because every write goes to m_szStatusFile. vSetMsgData drives the writes:
 * DeviceIdentifier, then StatusCode, and for state type 77 with the flag set also TransStatus.
 * TransStatus is built by the EMV handler from the fixed tag list plus an extra data object list
 * chosen by the selected AID. vSendUnsoliMsg then reports to the host link window as a device
 * fault.
 */
#include "cash/ODDCMsgEMV.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "emv/OEMVHandler.h"
#include "generic/OGeneric.h"

namespace {

// Strips spaces, tabs, CR and LF at both ends, e.g. " A0 \r\n" becomes "A0". An all-blank string
// becomes empty, because both find calls then return npos.
std::string sTrim(std::string s) {
  const char* blanks = " \t\r\n";
  s.erase(0, s.find_first_not_of(blanks));
  const size_t end = s.find_last_not_of(blanks);
  s.erase(end == std::string::npos ? 0 : end + 1);
  return s;
}

}  // namespace

ODDCMsgEMV* ODDCMsgEMV::oGetInstance() {
  // Allocated on the heap and never deleted, so the object is not destroyed among the exit
  // handlers.
  static ODDCMsgEMV* instance = new ODDCMsgEMV();
  return instance;
}

ODDCMsgEMV::ODDCMsgEMV() {
  // The tag list that vSetTLVs hands to iBuildTagDataString.
  snprintf(m_szTagList, sizeof m_szTagList, "%s",
           "8C9F029F035F24829F369F268A9F279F105A5F349F339F1A9F1C9F3595575F2A9A9B9C9F37");
}

void ODDCMsgEMV::vSetStatusFile(const char* path) {
  if (!path) return;
  // Clearing first leaves no bytes of a longer earlier path behind the terminator. A path over 511
  // characters is cut.
  memset(m_szStatusFile, 0, sizeof m_szStatusFile);
  snprintf(m_szStatusFile, sizeof m_szStatusFile, "%s", path);
}

int ODDCMsgEMV::iWrite(const char* key, const std::string& value) {
  // Maps the API's non-zero success result to 1 and its failure to 0.
  return WritePrivateProfileStringA("EMVFUNCS", key, value.c_str(), m_szStatusFile) ? 1 : 0;
}

int ODDCMsgEMV::vSetDeviceIdentifier(int stateType) {
  char id[16];
  // Keeps two digits of the state type: 77 gives "SV77", 177 also gives "SV77", and 5 gives
  // "SV05".
  snprintf(id, sizeof id, "SV%02d", stateType % 100);
  return iWrite("DeviceIdentifier", id);
}

int ODDCMsgEMV::vSetStatusCode(const char* status) {
  try {
    // A null status writes nothing and reports 0.
    if (!status) return 0;
    return iWrite("StatusCode", status);
  } catch (...) {
    g_oTrace.vPrintError("ODDCMsgEMV::vSetStatusCode Exception...\n");
    return 0;
  }
}

int ODDCMsgEMV::vSetTLVs() {
  try {
    const std::string file = g_oConfiguration.strRunFolder() + OEMVProcFunc::strGetAppIdFile();
    char aid[129] = "";
    // Fills aid with the AID the EMV handler has selected.
    OEMVHandler::GetInstance().bGetSelectedAppId(aid, nullptr);
    std::string extra;
    // Scans the sections "00" to "FF" of the app-id file and takes the first one whose AID_Primary
    // matches.
    for (int i = 0; i < 256; ++i) {
      char section[4];
      snprintf(section, sizeof section, "%02X", i);
      char primary[129] = "";
      GetPrivateProfileStringA(section, "AID_Primary", "0000000000", primary, sizeof primary, file.c_str());
      const std::string p = sTrim(primary);
      // Compares only as many characters as AID_Primary has, ignoring case. For example,
      // "a000000003" matches a selected "A0000000031010". A missing key falls back to
      // "0000000000".
      if (strncasecmp(aid, p.c_str(), p.size()) != 0) continue;
      char dol[256] = "";
      GetPrivateProfileStringA(section, "NSolicited_DOL", "", dol, sizeof dol, file.c_str());
      // With no matching section, extra stays empty and only the fixed tag list is used.
      extra = dol;
      break;
    }
    // "NODATA" in the file means no extra tags.
    if (extra == "NODATA") extra.clear();
    // Device.ini is no place for the card number: 5A and 57 go masked.
    std::string data;
    OEMVHandler::GetInstance().iBuildTagDataString(extra.c_str(), &data, m_szTagList, true);
    // The value written to the file is capped at 2048 characters.
    if (data.size() > 2048) data.resize(2048);
    return iWrite("TransStatus", data);
  } catch (...) {
    g_oTrace.vPrintError("ODDCMsgEMV::vSetTLVs Exception...\n");
    return 0;
  }
}

// The DeviceIdentifier result is ignored.
int ODDCMsgEMV::vSetMsgData(int stateType, const char* status, int flag) {
  try {
    vSetDeviceIdentifier(stateType);
    int rc = vSetStatusCode(status);
    // The TLV result replaces the status-code result. A failed StatusCode write followed by a
    // successful TransStatus write therefore returns 1.
    if (stateType == 77 && flag != 0) rc = vSetTLVs();
    return rc;
  } catch (...) {
    g_oTrace.vPrintError("ODDCMsgEMV::vSetMsgData Exception...\n");
    return 0;
  }
}

int ODDCMsgEMV::vSendUnsoliMsg() {
  try {
    // Returns 0 whatever iSendDeviceFaultMsg returns; 1 comes only from an exception.
    g_oGeneric.iSendDeviceFaultMsg(HOST_LINK_WINDOW, 'c', static_cast<char>(22), '1');
    return 0;
  } catch (...) {
    g_oTrace.vPrintError("ODDCMsgEMV::vSendUnsoliMsg Exception...\n");
    return 1;
  }
}

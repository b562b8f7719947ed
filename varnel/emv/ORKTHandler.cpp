/*
 * Answers four remote key transport commands from the host. Each handler decodes or fetches the
 * 256-byte RSA blocks through ORKTHelper and the global PIN pad object g_pEPPKey. iReply then
 * writes a one-character reply code and a text into the caller's buffer and points the
 * COPYDATASTRUCT at that buffer. Some reply codes depend on the mode read from PIN_KEY_Config.ini:
 * mode 2 uses '9', 'I' and 'P', any other mode '5', '1' and '2'. A null g_pEPPKey or any failed
 * step gives code '0' with text "-60".
 */
#include "emv/ORKTHandler.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/DeviceGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "emv/OEPPKey.h"
#include "emv/ORKTHelper.h"

namespace {
// Imports wait up to 20 seconds on the PIN pad and exports up to 2 seconds.
constexpr int kImportTimeoutMs = 20000;
constexpr int kExportTimeoutMs = 2000;

// Hex of at most the first `most` bytes. The string holds one extra byte for the NUL that
// iValuesToHex writes, and the resize drops it again.
std::string sAsHex(const ORKTHelper::Block& data, size_t most) {
  const size_t n = data.size() < most ? data.size() : most;
  std::string text(2 * n + 1, '\0');
  ORKTHelper::iValuesToHex(data.data(), static_cast<int>(n), text.data());
  text.resize(2 * n);
  return text;
}
}  // namespace

ORKTHandler& ORKTHandler::oGetInstance() {
  // The instance is created on the first call and is never deleted. The mode is read only at that
  // moment, so a later change to the INI file has no effect on the running program.
  static ORKTHandler* instance = new ORKTHandler(iReadMode());
  return *instance;
}

int ORKTHandler::iReadMode() {
  const std::string ini = g_oConfiguration.strRunFolder() + "\\PIN_KEY_Config.ini";
  // A missing file or key gives mode 0.
  return static_cast<int>(GetPrivateProfileIntA("PIN_COMMON", "RKTMode", 0, ini.c_str()));
}

int ORKTHandler::iReply(bool ok, char code, const char* text, char* reply, COPYDATASTRUCT* record,
                        const char* trace) const {
  // The whole buffer is zeroed, so the text after the code is NUL-terminated, and the record
  // always carries kReplySize bytes, trailing zeros included.
  std::memset(reply, 0, kReplySize);
  reply[0] = ok ? code : '0';
  std::snprintf(reply + 1, kReplySize - 1, "%s", ok ? text : "-60");
  *record = COPYDATASTRUCT{static_cast<ULONG_PTR>(kTermEekcLoaded), static_cast<DWORD>(kReplySize), reply};
  char line[128];
  std::snprintf(line, sizeof line, "'%c' - %s%s\n", reply[0], trace, ok ? "" : ": FAILED!!!");
  g_oTrace.vPrint("%s", line);
  return ok ? 1 : 0;
}

int ORKTHandler::iLoadHsmPublicKey(const char* command, int length, char* reply, COPYDATASTRUCT* record) {
  ORKTHelper::Block value, signature;
  // If decoding fails, the && chain never reaches the PIN pad. The key is stored as "BPK" with a
  // null signature key, which means the PIN pad's issuer signed it.
  const bool ok = ORKTHelper::bDecodeCommandFields(command, length, &value, &signature) && g_pEPPKey &&
                  g_pEPPKey->iImportRSAPublicKey(
                      {"BPK", nullptr, 0x8000000, value.data(), signature.data(), kImportTimeoutMs}) == 0;
  return iReply(ok, m_iMode == 2 ? '9' : '5', "", reply, record, "Load HSM public key and signature");
}

int ORKTHandler::iLoadInitialMasterKey(const char* command, int length, char* reply, COPYDATASTRUCT* record) {
  ORKTHelper::Block value, signature;
  std::string kvv;
  const bool ok = ORKTHelper::bDecodeCommandFields(command, length, &value, &signature) && g_pEPPKey &&
                  g_pEPPKey->iImportRSASignedDESKey(
                      {"MK1", "BPK", 32, value.data(), signature.data(), kImportTimeoutMs}, &kvv) == 0;
  return iReply(ok, '3', kvv.c_str(), reply, record, "Load initial master key(A-key) with RSA key");
}

int ORKTHandler::iSendItem(int item, char code, char* reply, COPYDATASTRUCT* record, const char* trace) {
  ORKTHelper::Block value, signature;
  const bool ok = g_pEPPKey && g_pEPPKey->iExportRSASignedItem(item, kExportTimeoutMs, &value, &signature) == 0 &&
                  signature.size() == static_cast<size_t>(ORKTHelper::kKeyBlock);
  std::string text;
  // The serial reply sends up to 8 raw serial characters and then the base-94 signature; the
  // public key reply sends both blocks in base 94.
  if (ok && item == PIN_ITEM_SERIAL) {
    text = ORKTHelper::sEncodeSerialReply(value, signature);
    g_oTrace.vPrint("The serial-NO:%s\n. The EPP Signature:%s\n", std::string(value.begin(), value.end()).c_str(),
                    sAsHex(signature, ORKTHelper::kKeyBlock).c_str());
  } else if (ok) {
    text = ORKTHelper::sEncodePublicKeyReply(value, signature);
  }
  return iReply(ok, code, text.c_str(), reply, record, trace);
}

int ORKTHandler::iSendEppSerialNumber(const char*, int, char* reply, COPYDATASTRUCT* record) {
  return iSendItem(PIN_ITEM_SERIAL, m_iMode == 2 ? 'I' : '1', reply, record,
                   "Send EPP serial number and signature(RSA)");
}

int ORKTHandler::iSendEppPublicKey(const char*, int, char* reply, COPYDATASTRUCT* record) {
  return iSendItem(PIN_ITEM_PUBLIC_KEY, m_iMode == 2 ? 'P' : '2', reply, record,
                   "Send EPP public key and signature(RSA)");
}

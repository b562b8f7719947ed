// Remote key transport: four host commands on the PIN pad's RSA
// operations, each answered by a key-loaded record for the host link.
#pragma once

#include <windows.h>

#include <cstdint>

class ORKTHandler {
 public:
  static constexpr int kReplySize = 2049;
  static constexpr int kTermEekcLoaded = 13;

  explicit ORKTHandler(int mode) : m_iMode(mode) {}
  virtual ~ORKTHandler() = default;
  // The instance; the first call reads PIN_KEY_Config.ini [PIN_COMMON] RKTMode.
  static ORKTHandler& oGetInstance();
  static int iReadMode();
  int iGetMode() const { return m_iMode; }

  // Each takes the host's command text (five leading characters, then the
  // fields), fills reply (kReplySize characters: the reply code, then the
  // result text) and the record for the host link window. 1 when the PIN
  // pad did it; 0 with reply code '0' and "-60" otherwise.
  int iLoadHsmPublicKey(const char* command, int length, char* reply, COPYDATASTRUCT* record);
  int iLoadInitialMasterKey(const char* command, int length, char* reply, COPYDATASTRUCT* record);
  int iSendEppSerialNumber(const char* command, int length, char* reply, COPYDATASTRUCT* record);
  int iSendEppPublicKey(const char* command, int length, char* reply, COPYDATASTRUCT* record);

 private:
  int iReply(bool ok, char code, const char* text, char* reply, COPYDATASTRUCT* record, const char* trace) const;
  int iSendItem(int item, char code, char* reply, COPYDATASTRUCT* record, const char* trace);

  int m_iMode;
};

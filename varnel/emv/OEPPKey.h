// The encrypting PIN pad object: a keyboard (key events into one-character
// keys, a key queue, key waits with a time-out) and a key store (PIN entry,
// PIN block, key import, check values, encipherment) over the PIN pad
// library's key object. The clear PIN never reaches this object: it sees key
// events only and takes the PIN as an enciphered block.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "DevReturn.h"
#include "KIB_PIN.h"

// Set by event 4003 (PIN entry ended with 0); cleared when PIN entry starts.
extern volatile int32_t g_bEnterComplete;

class OEPPKey {
 public:
  OEPPKey();
  virtual ~OEPPKey();
  OEPPUserKey* pGetKey() { return &m_oKey; }
  IPIN* pGetPin() { return &m_oKey; }
  // Registers the program's device event procedure with the key object.
  void vSetProcFun(DevEventProc proc) { m_oKey.vSetProcFun(proc); }
  // Ends the key store's use at exit.
  void vDestroyKeyStore();

  // ---- keyboard ----
  void vSetMode(int mode) { m_iMode = mode; }
  int iGetMode() const { return m_iMode; }
  void vSetStatus(int status) { m_iStatus = status; }
  void vPushKey(char key);
  bool bPopKey(char* key);
  bool bIsKeyQueueEmpty();
  void vClearKeyQueue();
  void vSetKey(char key) { m_cKey = key; }
  char cTakeKey();
  // Waits up to a seconds for a key, at most b seconds since the input
  // started; '?' on time-out or when the program stops.
  char cWaitKey(double a, double b);
  int iEnableKey(const char* keys, int length);
  // True while the data entry iEnableKey opened for these keys still runs.
  bool bKeysEnabled(const char* keys, int length);
  char cGetKey(const char* keys, double seconds, int toneMode, int unused);
  char cGetPinKey(int unused, int minLength, int maxLength, double seconds, int toneMode, int step,
                  const char* extraFdks);
  int iStopKeyInput();
  int iCheckReady();
  void vSendDevStatusToHost(char deviceId, char status);
  void vHandleDevEvent(int event, void* data, int length);
  void vOnKey(char letter);
  void vPlayKeyTone(int toneMode);

  static char cMapDeviceKey(char letter);
  static char cMapDdcFdk(char key);
  static char cMapDdcControlKey(char key);
  static void vGetActiveKeyString(const char* keys, int length, std::string* out);
  static void vBuildKeyNameList(const char* keys, std::string* out);
  static void vKeyToFdkName(char key, bool ddc, std::string* out);
  static char cFdkTextToKey(const char* text);

  // ---- key store ----
  int iInitDev(tDevReturn* ret) { return m_oKey.iInitDev(ret); }
  int iGetDevStatus(tDevReturn* ret) { return m_oKey.iGetDevStatus(ret); }
  int iDisableKey(tDevReturn* ret) {
    m_strEnabledKeys.clear();
    return m_oKey.iDisableKey(ret);
  }
  int iEndDataEntry(tDevReturn* ret) { return m_oKey.iEndDataEntry(ret); }
  int iStartPinEntry(int minLength, int maxLength, const char* extraFdks);
  // Starts a data entry of the active keys and FDKs (key name lists, the
  // FDKs also end it); 0 started, 1 failed.
  int iGetData(const char* activeKeys, const char* fdks);
  // The PIN pad's remote key scheme into scheme (0 none, 1 signature,
  // 2 certificate, 3 both); 0 read, 1 the query failed (scheme 0).
  int iGetRemoteKeyScheme(int* scheme);
  // The PIN block (16 hex characters) of the PIN just entered; 0 success.
  // A failed encipherment leaves block empty.
  int iGetPinBlock(const char* keyName, char format, char pad, const char* customerData, char* block,
                   tDevReturn* ret);
  int iImportKey(const char* keyName, const char* encKey, unsigned char use, const unsigned char* value,
                 uint16_t length, char* kcv, tDevReturn* ret);
  int iCryptData(const char* keyName, unsigned char mode, const unsigned char* data, uint16_t length,
                 unsigned char* out, int* outLength, tDevReturn* ret);
  int iGetKVV(const char* keyName, char* kcv, tDevReturn* ret) { return m_oKey.iGetKVV(keyName, kcv, ret); }
  int iCancel(tDevReturn* ret, int* cancelFlag);

  // ---- remote key loading by RSA (256-byte keys and signatures) ----
  struct tRsaImport {
    const char* pszKeyName;
    const char* pszSignatureKey;  // null or empty: the PIN pad's issuer
    uint32_t uUse;
    const unsigned char* pValue;
    const unsigned char* pSignature;
    int iTimeoutMs;
  };
  // A public key signed by the signature key, after a key exchange start;
  // 0 imported.
  int iImportRSAPublicKey(const tRsaImport& args);
  // A DES key enciphered under the PIN pad's public key and signed by the
  // signature key; kvv gets its six hex check digits. 0 imported.
  int iImportRSASignedDESKey(const tRsaImport& args, std::string* kvv);
  // The serial number (PIN_ITEM_SERIAL, at most 16 bytes) or the public
  // key (PIN_ITEM_PUBLIC_KEY) with the issuer's signature; 0 exported.
  int iExportRSASignedItem(int item, int timeoutMs, std::vector<unsigned char>* value,
                           std::vector<unsigned char>* signature);
  int iDeleteAllKeys(tDevReturn* ret) { return m_oKey.iDeleteAllKeys(ret); }
  int iTestDev(tDevReturn* ret) { return m_oKey.iTestDev(ret); }
  int iCloseDev(int flag) { return m_oKey.iCloseDev(flag); }

  // ---- device key entry, passwords and key parts (manual key loading) ----
  // Each start checks the PIN pad ready and empties the key queue; 0
  // started, 1 failed (mode and status unchanged).
  int iStartKeyEntry();
  int iStartPasswordEntry();
  int iStartPasswordReentry();
  int iStartKeyPartEntry();
  void vResumeKeyPartEntry();
  // Step 2 starts the key-part entry, 3 resumes it; 0 / 1.
  int iKeyPartEntry(int step);
  // One key of a device key entry (steps 1 and 2 start it; 1, 4 and 6 end
  // it); 1 when the entry could not start.
  char cGetDataEntryKey(const char* keys, double seconds, int toneMode, int step);
  // One key of a password entry (step 2 first entry, 3 re-entry); 0 when
  // the entry could not start, '?' on time-out. The digits stay in the PIN
  // pad: each arrives as '0'.
  char cGetPasswordKey(int, int, int, int toneMode, int step);
  void vSetEnterKeyInfo(const char* keyName, int length) { m_oKey.SetEnterKeyInfo(keyName, length); }
  void vSetKeyPartAndPasswordFlag(unsigned char part, int step, int length) {
    m_oKey.SetKeyPartAndPasswordFlag(part, step, length);
  }
  int iSubmitPassword(unsigned char part, tDevReturn* ret) { return m_oKey.iSubmitPassword(part, ret); }
  int iChangePassword(unsigned char part, tDevReturn* ret) { return m_oKey.iChangePassword(part, ret); }
  int iGetKeyPartKVV(char* kcv, tDevReturn* ret) { return m_oKey.iGetKeyPartKVV(kcv, ret, 0); }
  int iConfirmKeyPart(unsigned char part, tDevReturn* ret) { return m_oKey.iConfirmKeyPart(part, ret); }
  int SetKey(const char* keyName, unsigned char mode, tDevReturn* ret) { return m_oKey.SetKey(keyName, mode, ret); }

  char m_cLastHostStatus = '0';

 private:
  bool bKindIsEpp() const;
  // The common start: ready check, empty queue, start ticks; false when
  // the PIN pad is not ready.
  bool bPrepareStart();
  void vClearDevReturn();
  void vEventReport(const tDevReturn& r);

  OEPPUserKey m_oKey;
  HANDLE m_evKey;
  tDevReturn m_tDevReturn[kDevReturnEntries];
  DWORD m_dwStartTicks = 0;
  volatile char m_cKey = 0;
  volatile int m_iMode = 0;
  std::deque<char> m_dqKeys;
  // Key names of the data entry opened last and not stopped since.
  std::string m_strEnabledKeys;
  std::mutex m_csKeys;
  volatile int m_iStatus = 0;
};

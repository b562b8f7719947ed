// PIN pad library: the PIN pad device and its two key stores.
//
// The encrypting PIN pad holds its keys and the PIN digits inside: callers
// enable keys and get key events (digits of a PIN entry are reported as the
// '0' key, never with their value), and take the PIN only as an enciphered
// PIN block. Key values live in the simulated PIN pad's key store.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "KIB_XfsDevice.h"

#pragma pack(push, 1)
// PIN entry request.
struct _pin_getpin_ex {
  uint16_t usMinLen;
  uint16_t usMaxLen;
  int32_t bAutoEnd;
  char cEchoChar;
  char szActiveFDKs[1024];
  char szActiveKeys[1024];
  char szTerminateFDKs[1024];
  char szTerminateKeys[1024];
};
// Data entry request.
struct _pin_getdata_ex {
  uint16_t usMaxLen;
  int32_t bAutoEnd;
  char szActiveFDKs[1024];
  char szActiveKeys[1024];
  char szTerminateFDKs[1024];
  char szTerminateKeys[1024];
};
// Capabilities; szExtra holds "name=value" texts, each ended by a zero
// byte, the list by a second one.
struct _pin_caps_ex {
  uint16_t wClass;
  uint16_t fwType;
  int32_t bCompound;
  uint16_t usKeyNum;
  uint16_t fwAlgorithms;
  uint16_t fwPinFormats;
  uint16_t fwDerivationAlgorithms;
  uint16_t fwPresentationAlgorithms;
  uint16_t fwDisplay;
  int32_t bIDConnect;
  uint16_t fwIDKey;
  uint16_t fwValidationAlgorithms;
  uint16_t fwKeyCheckModes;
  char szExtra[1024];
};
#pragma pack(pop)
static_assert(sizeof(_pin_caps_ex) == 1054);
static_assert(sizeof(_pin_getpin_ex) == 4105);
static_assert(sizeof(_pin_getdata_ex) == 4102);

// PIN pad event numbers.
enum {
  PIN_EVT_STATUS_CHANGED = 4001,
  PIN_EVT_PIN_END = 4003,
  PIN_EVT_DATA_END = 4005,
  PIN_EVT_KEY = 4007,
};

// Result codes of the PIN pad's own refusals.
enum {
  PIN_ERR_NO_PIN = -301,       // no completed PIN entry to form a block from
  PIN_ERR_KEY_NOT_FOUND = -302,
  PIN_ERR_CRYPT = -303,        // the cipher failed or the data has a bad length
  PIN_ERR_FORMAT = -304,       // unknown PIN block format or bad customer data
  PIN_ERR_BUSY = -305,         // another entry is running
  PIN_ERR_PASSWORD = -306,     // a password that does not match
  PIN_ERR_SIGNATURE = -307,    // a signature that its key does not verify
  PIN_ERR_NOT_CERTIFIED = -308,  // no signature issuer key or signatures in the PIN pad
};

// Remote key loading by RSA: items of ExportRSAIssuerSignedItem and the
// signature algorithm (RSASSA-PKCS1-v1.5 with SHA-256).
enum { PIN_ITEM_SERIAL = 1, PIN_ITEM_PUBLIC_KEY = 2, PIN_SIGN_RSASSA_PKCS1_V1_5 = 1 };

// Status record of the PIN pad.
struct _pin_status_ex : tDeviceStatusRecord<1028> {};
static_assert(sizeof(_pin_status_ex) == 1028);

class IPIN : public KIB_XfsDevice {
 public:
  IPIN();
  explicit IPIN(const char* family);
  ~IPIN() override;
  using KIB_XfsDevice::GetStatus;
  int GetStatus(tDevReturn* ret, _pin_status_ex* status, int timeoutMs, int) {
    return iGetStatusRecord(ret, status, timeoutMs);
  }

  // Starts a PIN entry; the keys arrive as events 4007, the end as 4003.
  int GetPin(tDevReturn* ret, const _pin_getpin_ex* request, void* entry, int flag, int timeoutMs, void* status);
  // Starts a data entry of the listed keys.
  int GetData(tDevReturn* ret, const _pin_getdata_ex* request, void*, void*, void*, int flag, int, void*);
  int CancleRequest(tDevReturn* ret, int timeoutMs);
  // The capabilities (a cleared record when the query fails).
  int GetCaps(_pin_caps_ex* caps, int timeoutMs, int trace);
  // The PIN block of the completed entry as 16 upper-case hex characters,
  // enciphered under the named key. Format '0'/'1' ISO 9564 format 0 (with
  // the 12 account digits of customer data), '5' format 1, '3' format 3.
  // The entered digits are wiped afterwards, whatever the result.
  int GetPinBlock(tDevReturn* ret, const char* keyName, char format, char pad, const char* customerData,
                  char* block, int blockSize);

  // Remote key loading by RSA. Public keys are 256-byte moduli (exponent
  // 65537); signatures 256 bytes. A null or empty signature key name is the
  // signature issuer's key installed by the factory.
  // The random number of a key exchange (up to *randomLength bytes).
  int StartKeyChange(tDevReturn* ret, unsigned char* random, int* randomLength, int timeoutMs);
  int ImportRSAPublicKey(tDevReturn* ret, const char* keyName, uint32_t use, const unsigned char* value,
                         int valueLength, const char* signatureKey, int algorithm, const unsigned char* signature,
                         int signatureLength, int timeoutMs);
  // A DES key enciphered under the PIN pad's public key (RSAES-OAEP, SHA-256)
  // and signed by signatureKey over the enciphered block; kcv gets the
  // key's 3-byte check value.
  int ImportRSASignedDesKey(tDevReturn* ret, const char* keyName, uint32_t use, const unsigned char* value,
                            int valueLength, const char* signatureKey, int algorithm, const unsigned char* signature,
                            int signatureLength, unsigned char* kcv, int* kcvLength, int timeoutMs);
  // The serial number (item 1) or the PIN pad's public key (item 2) with the
  // issuer's signature; each out length holds the buffer's size on entry.
  int ExportRSAIssuerSignedItem(tDevReturn* ret, int item, unsigned char* value, int* valueLength,
                                unsigned char* signature, int* signatureLength, int timeoutMs);

 protected:
  enum class Entry { None, Data, Pin, Text };
  void vOnKey(char key);
  void vWipePin();
  void vPublishAccepting();
  int iDisable(tDevReturn* ret, const char* operation);
  // A secret text entry inside the device (passwords, key parts): up to
  // maxLength characters of the accepted ones, reported as the '0' key;
  // Enter with a full text ends it (event 4005 "0"), Cancel and Clear empty
  // it. The FDKs A-D, F and G stand for the hex digits A-F.
  int iStartTextEntry(tDevReturn* ret, const char* operation, int maxLength, bool hex);
  // The completed text (moved out; the caller wipes it); empty when none.
  std::string strTakeText();

 private:
  std::mutex m_mtx;
  Entry m_eEntry = Entry::None;
  std::set<std::string> m_setActive;
  std::set<std::string> m_setTerminate;
  std::string m_strDigits;  // the PIN being entered: never leaves this object
  bool m_bPinComplete = false;
  int m_iMinLen = 4;
  int m_iMaxLen = 12;
  bool m_bAutoEnd = false;
  int m_iDataKeys = 0;  // keys the running data entry took
  int m_iObserver = 0;
  std::string m_strText;  // the secret text being entered
  bool m_bTextComplete = false;
  bool m_bTextHex = false;
  int m_iTextMax = 0;
};

// Key store of the plain PIN pad.
class OUserKey : public IPIN {
 public:
  OUserKey() : IPIN("OUserKey") {}
  int iGetStatus(tDevReturn* ret) { return GetStatus(ret); }
  // Crypto state stop, secure module initialisation and the load of a key
  // text into a key number: recorded by name only, never with the key.
  int iStopCryptState() { return iResult("StopCryptState", nullptr); }
  // Ends the crypt state's entry as well.
  int iStopCryptState(tDevReturn* ret) { return iDisable(ret, "StopCryptState"); }
  int iInitalSam() { return iResult("InitalSam", nullptr); }
  int iLoadCryptKey(int keyNumber, int, int, int, const char* keyText) {
    const int rc = iResult("LoadCryptKey", nullptr);
    if (rc == 0 && keyNumber >= 0 && keyNumber < 8 && keyText) m_astrKey[keyNumber] = keyText;
    return rc;
  }
  // Encryption under a held key: recorded; this stand-in computes none, so
  // the call fails (its fault's code, else -1) and gives no output.
  int iCryptData(char keyNumber, char mode, const char* data, unsigned length, char* out, unsigned& outLength,
                 tDevReturn* ret) {
    (void)keyNumber;
    (void)mode;
    (void)data;
    (void)length;
    (void)out;
    outLength = 0;
    const int rc = iResult("CryptData", ret);
    return rc != 0 ? rc : -1;
  }
  // The key held by a key number (in memory only, as the PIN pad holds it).
  const std::string& strHeldKey(int keyNumber) const { return m_astrKey[keyNumber & 7]; }

  // The crypt state: the digits typed on the pad stay inside it (each
  // arrives as the '0' key); Enter ends the entry of at least four digits.
  int iEnterCryptState(tDevReturn* ret);
  // The PIN block of the digits entered in the crypt state, enciphered
  // under the key number of the mode (1 or 2); format 1 ISO 9564 format 0
  // (customer data: the account number), 2 format 1. The block is 8 bytes;
  // the digits are wiped whatever the result.
  int iCryptPin(int mode, int format, unsigned char* block, unsigned& blockLength, tDevReturn* ret,
                const char* customerData, int customerLength);

 private:
  std::string m_astrKey[8];
};

// Key store of the encrypting PIN pad.
class OEPPUserKey : public IPIN {
 public:
  OEPPUserKey() : IPIN("OEPPUserKey") {}
  int iGetStatus(tDevReturn* ret) { return GetStatus(ret); }
  void vSetProcFun(DevEventProc proc) { SetProcFun(proc); }
  int iInitDev(tDevReturn* ret) { return Init(ret); }
  int iGetDevStatus(tDevReturn* ret) { return GetStatus(ret); }
  int iTestDev(tDevReturn* ret) { return iResult("TestDev", ret); }
  // Enables the listed key names ("0,1,ENTER,F1") for a data entry.
  int iStartDataEntry(tDevReturn* ret, const char* keyNames);
  int iDisableKey(tDevReturn* ret) { return iDisable(ret, "DisableKey"); }
  int iEndDataEntry(tDevReturn* ret) { return iDisable(ret, "EndDataEntry"); }
  int iGetPinBlock(const char* keyName, char format, char pad, const char* customerData, char* block,
                   tDevReturn* ret) {
    return GetPinBlock(ret, keyName, format, pad, customerData, block, 17);
  }
  // Imports a key value; under encKey (when named) the value is enciphered
  // under that key; with no value the key under encKey is copied. The check value (6 hex characters) goes to kcv.
  int iImportKey(const char* keyName, const char* encKey, unsigned char use, const unsigned char* value,
                 uint16_t length, char* kcv, tDevReturn* ret);
  // Mode 1 enciphers, 2 deciphers (DES ECB, 8-byte blocks) under the key.
  int iCryptData(const char* keyName, unsigned char mode, const char* secondKey, const unsigned char* value,
                 uint16_t valueLength, const unsigned char* data, uint16_t dataLength, unsigned char* out,
                 int* outLength, tDevReturn* ret);
  int iGetKVV(const char* keyName, char* kcv, tDevReturn* ret);
  int iDeleteAllKeys(tDevReturn* ret);
  int iCloseDev(int) { return CloseDevice(180000, nullptr); }

  // Manual key loading: the key the parts form (name, length in hex
  // characters 16 or 32), the part ('A' or 'B') and the password length.
  void SetEnterKeyInfo(const char* keyName, int length);
  void SetKeyPartAndPasswordFlag(unsigned char part, int step, int length);
  // Key entry of the device's keys (all keys, one at a time).
  int iStartKeyEntry(tDevReturn* ret);
  // The password of the current part, entered inside the device; checked
  // against the part's password (the device's factory password is
  // "000000"). A new password (after the current one was accepted) is
  // entered, then re-entered, and both must match.
  int iStartPasswordEntry(tDevReturn* ret);
  int iSubmitPassword(unsigned char part, tDevReturn* ret);
  int iStartPasswordReentry(tDevReturn* ret);
  int iChangePassword(unsigned char part, tDevReturn* ret);
  // A key part in hex digits inside the device, its check value, its
  // confirmation as part A or B, and the key formed of both (A xor B).
  int iStartKeyPartEntry(tDevReturn* ret);
  int iGetKeyPartKVV(char* kcv, tDevReturn* ret, int unused);
  int iConfirmKeyPart(unsigned char part, tDevReturn* ret);
  int SetKey(const char* keyName, unsigned char mode, tDevReturn* ret);

 private:
  void vWipe(std::string* text);
  std::string m_strKeyName;
  int m_iKeyLength = 32;
  int m_iPasswordLength = 6;
  std::string m_astrPassword[3] = {"000000", "000000", "000000"};  // parts A, B, C
  int m_iPasswordStep = 1;       // 1 check, 2 new password, 3 its confirmation
  std::string m_strNewPassword;  // the first entry of a new password
  std::string m_strPart;         // the part just entered, until confirmed
  std::string m_astrPart[2];     // confirmed parts A and B
  bool m_bPasswordOk = false;
};

// DES ECB of whole 8-byte blocks under a key of 8, 16 or 24 bytes; false on
// a bad length or a cipher failure (out is then cleared).
bool bPinPadDes(const unsigned char* key, size_t keyLength, bool encrypt, const unsigned char* in, size_t length,
                unsigned char* out);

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
#pragma pack(pop)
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
};

class IPIN : public KIB_XfsDevice {
 public:
  IPIN();
  explicit IPIN(const char* family);
  ~IPIN() override;

  // Starts a PIN entry; the keys arrive as events 4007, the end as 4003.
  int GetPin(tDevReturn* ret, const _pin_getpin_ex* request, void* entry, int flag, int timeoutMs, void* status);
  // Starts a data entry of the listed keys.
  int GetData(tDevReturn* ret, const _pin_getdata_ex* request, void*, void*, void*, int flag, int, void*);
  int CancleRequest(tDevReturn* ret, int timeoutMs);
  // The PIN block of the completed entry as 16 upper-case hex characters,
  // enciphered under the named key. Format '0'/'1' ISO 9564 format 0 (with
  // the 12 account digits of customer data), '5' format 1, '3' format 3.
  // The entered digits are wiped afterwards, whatever the result.
  int GetPinBlock(tDevReturn* ret, const char* keyName, char format, char pad, const char* customerData,
                  char* block, int blockSize);

 protected:
  enum class Entry { None, Data, Pin };
  void vOnKey(char key);
  void vWipePin();
  void vPublishAccepting();
  int iDisable(tDevReturn* ret, const char* operation);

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
  int m_iObserver = 0;
};

// Key store of the plain PIN pad.
class OUserKey : public IPIN {
 public:
  OUserKey() : IPIN("OUserKey") {}
  int iGetStatus(tDevReturn* ret) { return GetStatus(ret); }
  // Crypto state stop, secure module initialisation and the load of a key
  // text into a key number: recorded by name only, never with the key.
  int iStopCryptState() { return iResult("StopCryptState", nullptr); }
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
  // under that key. The check value (6 hex characters) goes to kcv.
  int iImportKey(const char* keyName, const char* encKey, unsigned char use, const unsigned char* value,
                 uint16_t length, char* kcv, tDevReturn* ret);
  // Mode 1 enciphers, 2 deciphers (DES ECB, 8-byte blocks) under the key.
  int iCryptData(const char* keyName, unsigned char mode, const char* secondKey, const unsigned char* value,
                 uint16_t valueLength, const unsigned char* data, uint16_t dataLength, unsigned char* out,
                 int* outLength, tDevReturn* ret);
  int iGetKVV(const char* keyName, char* kcv, tDevReturn* ret);
  int iDeleteAllKeys(tDevReturn* ret);
  int iCloseDev(int) { return CloseDevice(180000, nullptr); }
};

// DES ECB of whole 8-byte blocks under a key of 8, 16 or 24 bytes; false on
// a bad length or a cipher failure (out is then cleared).
bool bPinPadDes(const unsigned char* key, size_t keyLength, bool encrypt, const unsigned char* in, size_t length,
                unsigned char* out);

// PIN pad library: the PIN pad device and its two key stores.
#pragma once

#include <string>

#include "KIB_XfsDevice.h"

class IPIN : public KIB_XfsDevice {
 public:
  IPIN() : KIB_XfsDevice("IPIN") {}
  explicit IPIN(const char* family) : KIB_XfsDevice(family) {}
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
};

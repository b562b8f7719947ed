#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "KIB_PIN.h"
#include "sim/control.h"
#include "sim/pin_pad.h"

namespace {

// The device's key letter of a terminal key character.
char cDeviceLetter(char key) {
  static const char* const kFrom = "0123456789!%@ABCDFGHI";
  static const char* const kTo = "AEFGIJKMNODPLSQUVWXTR";
  const char* at = strchr(kFrom, key);
  return at && key ? kTo[at - kFrom] : 0;
}

// The key name of a terminal key character, as key lists name them.
std::string strKeyName(char key) {
  if (key >= '0' && key <= '9') return std::string(1, key);
  switch (key) {
    case '!': return "ENTER";
    case '%': return "CANCEL";
    case '@': return "CLEAR";
    case 'A': return "F2";
    case 'B': return "F4";
    case 'C': return "F6";
    case 'D': return "F8";
    case 'F': return "F7";
    case 'G': return "F5";
    case 'H': return "F3";
    case 'I': return "F1";
  }
  return "";
}

// FDK names of the pipe form ("FDK1") are the same keys as "F1".
std::string strNormalName(std::string name) {
  size_t b = name.find_first_not_of(" \t\r\n");
  size_t e = name.find_last_not_of(" \t\r\n");
  name = b == std::string::npos ? std::string() : name.substr(b, e - b + 1);
  for (char& c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  if (name.rfind("FDK", 0) == 0) name = "F" + name.substr(3);
  return name;
}

void vAddNames(std::set<std::string>* set, const char* list) {
  if (!list) return;
  std::string text(list, strnlen(list, 1024));
  size_t at = 0;
  while (at <= text.size()) {
    size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    const std::string name = strNormalName(text.substr(at, comma - at));
    if (!name.empty()) set->insert(name);
    at = comma + 1;
  }
}

void vHex(const unsigned char* in, size_t n, char* out) {
  for (size_t i = 0; i < n; ++i) snprintf(out + 2 * i, 3, "%02X", in[i]);
}

int iFail(tDevReturn* ret, int code) {
  if (ret) {
    ret[0].iLogicCode = code;
    ret[0].iType = 1;
    snprintf(ret[0].acDescription, sizeof(ret[0].acDescription), "PIN PAD REFUSED %d", code);
  }
  return code;
}

}  // namespace

bool bPinPadDes(const unsigned char* key, size_t keyLength, bool encrypt, const unsigned char* in, size_t length,
                unsigned char* out) {
  if ((keyLength != 8 && keyLength != 16 && keyLength != 24) || length == 0 || length % 8) return false;
  unsigned char k[24];
  for (int part = 0; part < 3; ++part) {
    const size_t from = keyLength == 8 ? 0 : keyLength == 16 ? (part == 2 ? 0 : part * 8) : part * 8;
    memcpy(k + part * 8, key + from, 8);
  }
  bool ok = false;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n1 = 0, n2 = 0;
  if (ctx && EVP_CipherInit_ex(ctx, EVP_des_ede3_ecb(), nullptr, k, nullptr, encrypt ? 1 : 0) == 1 &&
      EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
      EVP_CipherUpdate(ctx, out, &n1, in, static_cast<int>(length)) == 1 &&
      EVP_CipherFinal_ex(ctx, out + n1, &n2) == 1 && static_cast<size_t>(n1 + n2) == length)
    ok = true;
  EVP_CIPHER_CTX_free(ctx);
  OPENSSL_cleanse(k, sizeof k);
  if (!ok) memset(out, 0, length);
  return ok;
}

IPIN::IPIN() : IPIN("IPIN") {}

IPIN::IPIN(const char* family) : KIB_XfsDevice(family) {
  sim::ControlEndpoint::Start();
  m_iObserver = sim::PinPadKeys::Instance().Subscribe([this](char key) { vOnKey(key); });
}

IPIN::~IPIN() {
  sim::PinPadKeys::Instance().Unsubscribe(m_iObserver);
  vWipePin();
}

void IPIN::vWipePin() {
  std::lock_guard<std::mutex> lock(m_mtx);
  if (!m_strDigits.empty()) OPENSSL_cleanse(&m_strDigits[0], m_strDigits.size());
  m_strDigits.clear();
  m_bPinComplete = false;
}

void IPIN::vOnKey(char key) {
  std::vector<std::pair<int, std::string>> events;
  bool had;
  {
    std::lock_guard<std::mutex> lock(m_mtx);
    had = m_eEntry != Entry::None;
    const std::string name = strKeyName(key);
    const std::string letter(1, cDeviceLetter(key));
    if (m_eEntry == Entry::Data) {
      // The caller reads one key per enabled entry.
      if (m_setActive.count(name)) {
        events.push_back({PIN_EVT_KEY, letter});
        m_eEntry = Entry::None;
      }
    } else if (m_eEntry == Entry::Pin) {
      if (key >= '0' && key <= '9') {
        if (m_setActive.count(name) && static_cast<int>(m_strDigits.size()) < m_iMaxLen) {
          m_strDigits.push_back(key);
          events.push_back({PIN_EVT_KEY, std::string(1, cDeviceLetter('0'))});
          if (m_bAutoEnd && static_cast<int>(m_strDigits.size()) == m_iMaxLen) {
            m_bPinComplete = true;
            m_eEntry = Entry::None;
            events.push_back({PIN_EVT_PIN_END, "0"});
          }
        }
      } else if (key == '!') {
        // Enter before the minimum length is refused: the entry goes on.
        if (static_cast<int>(m_strDigits.size()) >= m_iMinLen && !m_strDigits.empty()) {
          m_bPinComplete = true;
          m_eEntry = Entry::None;
          events.push_back({PIN_EVT_KEY, letter});
          events.push_back({PIN_EVT_PIN_END, "0"});
        }
      } else if (key == '%') {
        if (!m_strDigits.empty()) OPENSSL_cleanse(&m_strDigits[0], m_strDigits.size());
        m_strDigits.clear();
        m_eEntry = Entry::None;
        events.push_back({PIN_EVT_KEY, letter});
      } else if (key == '@') {
        if (!m_strDigits.empty()) OPENSSL_cleanse(&m_strDigits[0], m_strDigits.size());
        m_strDigits.clear();
        events.push_back({PIN_EVT_KEY, letter});
      } else if (m_setActive.count(name)) {
        events.push_back({PIN_EVT_KEY, letter});
        if (m_setTerminate.count(name)) m_eEntry = Entry::None;
      }
    }
  }
  if (had) vPublishAccepting();
  for (auto& e : events) RaiseEvent(e.first, &e.second[0], static_cast<int>(e.second.size()));
}

void IPIN::vPublishAccepting() {
  bool accepting;
  {
    std::lock_guard<std::mutex> lock(m_mtx);
    accepting = m_eEntry != Entry::None;
  }
  sim::PinPadKeys::Instance().SetAccepting(accepting);
}

int IPIN::GetPin(tDevReturn* ret, const _pin_getpin_ex* request, void*, int, int, void*) {
  const int rc = iResult("GetPin", ret);
  if (rc != 0) return rc;
  if (!request || request->usMaxLen == 0 || request->usMaxLen > 16 || request->usMinLen > request->usMaxLen)
    return iFail(ret, PIN_ERR_FORMAT);
  vWipePin();
  std::lock_guard<std::mutex> lock(m_mtx);
  m_setActive.clear();
  m_setTerminate.clear();
  vAddNames(&m_setActive, request->szActiveKeys);
  vAddNames(&m_setActive, request->szActiveFDKs);
  vAddNames(&m_setTerminate, request->szTerminateKeys);
  vAddNames(&m_setTerminate, request->szTerminateFDKs);
  m_iMinLen = request->usMinLen;
  m_iMaxLen = request->usMaxLen;
  m_bAutoEnd = request->bAutoEnd != 0;
  m_eEntry = Entry::Pin;
  sim::PinPadKeys::Instance().SetAccepting(true);
  return 0;
}

int IPIN::GetData(tDevReturn* ret, const _pin_getdata_ex* request, void*, void*, void*, int, int, void*) {
  const int rc = iResult("GetData", ret);
  if (rc != 0 || !request) return rc;
  std::lock_guard<std::mutex> lock(m_mtx);
  m_setActive.clear();
  m_setTerminate.clear();
  vAddNames(&m_setActive, request->szActiveKeys);
  vAddNames(&m_setActive, request->szActiveFDKs);
  m_eEntry = Entry::Data;
  sim::PinPadKeys::Instance().SetAccepting(!m_setActive.empty());
  return 0;
}

int IPIN::CancleRequest(tDevReturn* ret, int) { return iDisable(ret, "CancleRequest"); }

int IPIN::iDisable(tDevReturn* ret, const char* operation) {
  bool had;
  {
    std::lock_guard<std::mutex> lock(m_mtx);
    had = m_eEntry != Entry::None;
    m_eEntry = Entry::None;
    m_setActive.clear();
  }
  if (had) vPublishAccepting();
  return iResult(operation, ret);
}

int IPIN::GetPinBlock(tDevReturn* ret, const char* keyName, char format, char pad, const char* customerData,
                      char* block, int blockSize) {
  if (block && blockSize > 0) block[0] = 0;
  const int rc = iResult("GetPinBlock", ret);
  std::string digits;
  {
    std::lock_guard<std::mutex> lock(m_mtx);
    if (m_bPinComplete) digits.swap(m_strDigits);
    m_bPinComplete = false;
  }
  struct Wipe {
    std::string& s;
    ~Wipe() {
      if (!s.empty()) OPENSSL_cleanse(&s[0], s.size());
    }
  } wipe{digits};
  if (rc != 0) return rc;
  if (digits.size() < 4 || digits.size() > 12) return iFail(ret, PIN_ERR_NO_PIN);
  if (!block || blockSize < 17 || !keyName) return iFail(ret, PIN_ERR_FORMAT);
  unsigned char clear[8];
  const unsigned char fill = static_cast<unsigned char>(pad & 0x0F);
  const int kind = format == '5' ? 1 : format == '3' ? 3 : (format == '0' || format == '1') ? 0 : -1;
  if (kind < 0) return iFail(ret, PIN_ERR_FORMAT);
  unsigned char nib[16];
  nib[0] = static_cast<unsigned char>(kind);
  nib[1] = static_cast<unsigned char>(digits.size());
  unsigned char random[8];
  if (RAND_bytes(random, sizeof random) != 1) return iFail(ret, PIN_ERR_CRYPT);
  for (int i = 0; i < 14; ++i) {
    unsigned char v = kind == 0 ? (fill ? fill : 0x0F) : kind == 3 ? static_cast<unsigned char>(10 + (random[i / 2] >> (4 * (i & 1)) & 0x0F) % 6)
                                                       : static_cast<unsigned char>(random[i / 2] >> (4 * (i & 1)) & 0x0F);
    if (i < static_cast<int>(digits.size())) v = static_cast<unsigned char>(digits[i] - '0');
    nib[2 + i] = v;
  }
  for (int i = 0; i < 8; ++i) clear[i] = static_cast<unsigned char>(nib[2 * i] << 4 | nib[2 * i + 1]);
  OPENSSL_cleanse(nib, sizeof nib);
  if (kind != 1) {
    // The 12 rightmost account digits without the check digit.
    std::string pan;
    for (const char* c = customerData ? customerData : ""; *c; ++c)
      if (*c >= '0' && *c <= '9') pan.push_back(*c);
    if (pan.size() < 13) {
      OPENSSL_cleanse(clear, sizeof clear);
      return iFail(ret, PIN_ERR_FORMAT);
    }
    const std::string twelve = pan.substr(pan.size() - 13, 12);
    for (int i = 0; i < 6; ++i)
      clear[2 + i] ^= static_cast<unsigned char>((twelve[2 * i] - '0') << 4 | (twelve[2 * i + 1] - '0'));
  }
  unsigned char enc[8];
  bool ok = false;
  const bool found = sim::PinPadKeys::Instance().UseKey(keyName, [&](const std::vector<unsigned char>& k) {
    ok = bPinPadDes(k.data(), k.size(), true, clear, 8, enc);
  });
  OPENSSL_cleanse(clear, sizeof clear);
  if (!found) return iFail(ret, PIN_ERR_KEY_NOT_FOUND);
  if (!ok) return iFail(ret, PIN_ERR_CRYPT);
  vHex(enc, 8, block);
  return 0;
}

int OEPPUserKey::iStartDataEntry(tDevReturn* ret, const char* keyNames) {
  _pin_getdata_ex request{};
  snprintf(request.szActiveKeys, sizeof request.szActiveKeys, "%s", keyNames ? keyNames : "");
  return GetData(ret, &request, nullptr, nullptr, nullptr, 1, 0, nullptr);
}

int OEPPUserKey::iImportKey(const char* keyName, const char* encKey, unsigned char, const unsigned char* value,
                            uint16_t length, char* kcv, tDevReturn* ret) {
  if (kcv) kcv[0] = 0;
  const int rc = iResult("ImportKey", ret);
  if (rc != 0) return rc;
  if (!keyName || !*keyName || !value || (length != 8 && length != 16 && length != 24))
    return iFail(ret, PIN_ERR_FORMAT);
  std::vector<unsigned char> key(value, value + length);
  if (encKey && *encKey) {
    bool ok = false;
    const bool found = sim::PinPadKeys::Instance().UseKey(encKey, [&](const std::vector<unsigned char>& k) {
      ok = bPinPadDes(k.data(), k.size(), false, value, length, key.data());
    });
    if (!found) return iFail(ret, PIN_ERR_KEY_NOT_FOUND);
    if (!ok) return iFail(ret, PIN_ERR_CRYPT);
  }
  sim::PinPadKeys::Instance().SetKey(keyName, key);
  OPENSSL_cleanse(key.data(), key.size());
  return kcv ? iGetKVV(keyName, kcv, nullptr) : 0;
}

int OEPPUserKey::iCryptData(const char* keyName, unsigned char mode, const char*, const unsigned char*, uint16_t,
                            const unsigned char* data, uint16_t dataLength, unsigned char* out, int* outLength,
                            tDevReturn* ret) {
  if (outLength) *outLength = 0;
  const int rc = iResult("CryptData", ret);
  if (rc != 0) return rc;
  if ((mode != 1 && mode != 2) || !data || !out || !keyName || dataLength == 0 || dataLength % 8)
    return iFail(ret, PIN_ERR_FORMAT);
  bool ok = false;
  const bool found = sim::PinPadKeys::Instance().UseKey(keyName, [&](const std::vector<unsigned char>& k) {
    ok = bPinPadDes(k.data(), k.size(), mode == 1, data, dataLength, out);
  });
  if (!found) return iFail(ret, PIN_ERR_KEY_NOT_FOUND);
  if (!ok) return iFail(ret, PIN_ERR_CRYPT);
  if (outLength) *outLength = dataLength;
  return 0;
}

int OEPPUserKey::iGetKVV(const char* keyName, char* kcv, tDevReturn* ret) {
  if (kcv) kcv[0] = 0;
  const int rc = iResult("GetKVV", ret);
  if (rc != 0) return rc;
  const unsigned char zero[8] = {};
  unsigned char enc[8];
  bool ok = false;
  const bool found = sim::PinPadKeys::Instance().UseKey(keyName ? keyName : "", [&](const std::vector<unsigned char>& k) {
    ok = bPinPadDes(k.data(), k.size(), true, zero, 8, enc);
  });
  if (!found) return iFail(ret, PIN_ERR_KEY_NOT_FOUND);
  if (!ok) return iFail(ret, PIN_ERR_CRYPT);
  if (kcv) vHex(enc, 3, kcv);
  return 0;
}

int OEPPUserKey::iDeleteAllKeys(tDevReturn* ret) {
  const int rc = iResult("DeleteAllKeys", ret);
  if (rc == 0) sim::PinPadKeys::Instance().DeleteAllKeys();
  return rc;
}

/*
 * Implements the PIN pad over a simulated key pad and key store. The constructor subscribes vOnKey
 * to key presses. GetPin, GetData and iStartTextEntry set the entry mode that vOnKey then follows
 * under m_mtx, and key and end events are raised after the lock is released. PIN digits and secret
 * texts stay in members until GetPinBlock or strTakeText moves them out, and the copies are
 * cleansed after use. Key values are reached only inside callbacks passed to the key store's
 * UseKey, where bPinPadDes runs triple DES. OEPPUserKey builds manual key loading on the text
 * entry, and the RSA calls map the RSA module's results to PIN_ERR codes.
 */
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "KIB_PIN.h"
#include "sim/control.h"
#include "sim/pin_pad.h"
#include "sim/pin_pad_rsa.h"

namespace {

// The device's key letter of a terminal key character.
char cDeviceLetter(char key) {
  // Each character of kFrom maps to the character at the same index in kTo.
  static const char* const kFrom = "0123456789!%@ABCDFGHI";
  static const char* const kTo = "AEFGIJKMNODPLSQUVWXTR";
  const char* at = strchr(kFrom, key);
  // Returns 0 for a character not in kFrom and for the zero character, which strchr would
  // otherwise match at kFrom's terminator.
  return at && key ? kTo[at - kFrom] : 0;
}

// The key name of a terminal key character, as key lists name them.
std::string strKeyName(char key) {
  // Digits are named by themselves. An unknown character gives "", which never matches a set entry
  // because vAddNames skips empty names.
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
  // Trims blanks and upper-cases before the FDK prefix test, so " fdk3 " becomes "F3" and an
  // all-blank name becomes "".
  size_t b = name.find_first_not_of(" \t\r\n");
  size_t e = name.find_last_not_of(" \t\r\n");
  name = b == std::string::npos ? std::string() : name.substr(b, e - b + 1);
  for (char& c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  if (name.rfind("FDK", 0) == 0) name = "F" + name.substr(3);
  return name;
}

// Splits a comma list into normalised names and reads at most 1024 characters, the size of each
// request field, so a field without a terminator is still bounded. For example, "0,1,,fdk2" adds
// "0", "1" and "F2". The loop also runs once with at equal to the size, which takes the last item;
// an empty item from a trailing comma is dropped.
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

// Writes 2n hex digits and a closing zero, so out needs 2n+1 bytes. Each snprintf's zero is
// overwritten by the next pair.
void vHex(const unsigned char* in, size_t n, char* out) {
  for (size_t i = 0; i < n; ++i) snprintf(out + 2 * i, 3, "%02X", in[i]);
}

// Fills only the first result entry and returns the code, so callers can write return iFail(...).
int iFail(tDevReturn* ret, int code) {
  if (ret) {
    ret[0].iLogicCode = code;
    ret[0].iType = 1;
    snprintf(ret[0].acDescription, sizeof(ret[0].acDescription), "PIN PAD REFUSED %d", code);
  }
  return code;
}

}  // namespace

// Widens the key to a 24-byte triple-DES key. An 8-byte key is used three times, which acts as
// single DES. A 16-byte key K1K2 becomes K1K2K1; for example, part 2 of a 16-byte key copies from
// offset 0. A 24-byte key is used as is.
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
  // Padding is off, so the output is exactly as long as the input. The final check confirms that
  // all blocks were produced.
  if (ctx && EVP_CipherInit_ex(ctx, EVP_des_ede3_ecb(), nullptr, k, nullptr, encrypt ? 1 : 0) == 1 &&
      EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
      EVP_CipherUpdate(ctx, out, &n1, in, static_cast<int>(length)) == 1 &&
      EVP_CipherFinal_ex(ctx, out + n1, &n2) == 1 && static_cast<size_t>(n1 + n2) == length)
    ok = true;
  EVP_CIPHER_CTX_free(ctx);
  // The widened key copy is wiped on every path.
  OPENSSL_cleanse(k, sizeof k);
  // On failure the output is cleared so no partial result is left behind.
  if (!ok) memset(out, 0, length);
  return ok;
}

IPIN::IPIN() : IPIN("IPIN") {}

// The subscribed lambda captures this, so the destructor must unsubscribe before the members go
// away.
IPIN::IPIN(const char* family) : KIB_XfsDevice(family) {
  sim::ControlEndpoint::Start();
  m_iObserver = sim::PinPadKeys::Instance().Subscribe([this](char key) { vOnKey(key); });
}

// Unsubscribes first so no key callback can run on an object being destroyed. It then wipes the
// PIN and any completed text.
IPIN::~IPIN() {
  sim::PinPadKeys::Instance().Unsubscribe(m_iObserver);
  vWipePin();
  std::string text = strTakeText();
  if (!text.empty()) OPENSSL_cleanse(&text[0], text.size());
}

// Takes m_mtx itself, so it must not be called while the lock is held; std::mutex is not
// recursive.
void IPIN::vWipePin() {
  std::lock_guard<std::mutex> lock(m_mtx);
  if (!m_strDigits.empty()) OPENSSL_cleanse(&m_strDigits[0], m_strDigits.size());
  m_strDigits.clear();
  m_bPinComplete = false;
}

// Collects events under the lock and raises them after releasing it, so an event handler may call
// methods that take m_mtx.
void IPIN::vOnKey(char key) {
  std::vector<std::pair<int, std::string>> events;
  bool had;
  {
    std::lock_guard<std::mutex> lock(m_mtx);
    // Remembers whether an entry was running before this key. Only then is the accepting state
    // republished, after the key may have ended the entry.
    had = m_eEntry != Entry::None;
    const std::string name = strKeyName(key);
    // Always one character long. For a key cDeviceLetter does not know, it holds a zero byte.
    const std::string letter(1, cDeviceLetter(key));
    if (m_eEntry == Entry::Data) {
      // The entry takes keys until it is stopped, a terminating key comes or
      // it has its length.
      if (m_setActive.count(name)) {
        // Unlike a PIN entry, a data entry reports each active key with its own letter, digits
        // included. Keys outside the active set are ignored. With usMaxLen 4 and auto end, the
        // fourth active key ends the entry. No end event is raised; the entry just stops.
        events.push_back({PIN_EVT_KEY, letter});
        ++m_iDataKeys;
        if (m_setTerminate.count(name) || (m_bAutoEnd && m_iMaxLen > 0 && m_iDataKeys >= m_iMaxLen))
          m_eEntry = Entry::None;
      }
    } else if (m_eEntry == Entry::Text) {
      // The FDK characters map by index to hex letters: A-D stay A-D, 'F' gives 'E' and 'G' gives
      // 'F'.
      static const char* const kHexFrom = "ABCDFG";
      const char* hexAt = key ? strchr(kHexFrom, key) : nullptr;
      const bool digit = key >= '0' && key <= '9';
      // Digits are always taken, hex letters only in hex mode, and nothing once the text is at its
      // maximum.
      if ((digit || (m_bTextHex && hexAt)) && static_cast<int>(m_strText.size()) < m_iTextMax) {
        m_strText.push_back(digit ? key : static_cast<char>('A' + (hexAt - kHexFrom)));
        // Every accepted character is reported as the '0' key's letter, so its value never leaves
        // the device.
        events.push_back({PIN_EVT_KEY, std::string(1, cDeviceLetter('0'))});
        // A password is complete at its length; Enter still closes the entry.
        if (!m_bTextHex && static_cast<int>(m_strText.size()) == m_iTextMax) {
          // The entry stays open (m_eEntry is still Text); strTakeText closes it when the text is
          // taken.
          m_bTextComplete = true;
          events.push_back({PIN_EVT_DATA_END, "0"});
        }
      } else if (key == '!' && static_cast<int>(m_strText.size()) == m_iTextMax) {
        m_bTextComplete = true;
        m_eEntry = Entry::None;
        events.push_back({PIN_EVT_KEY, letter});
        events.push_back({PIN_EVT_DATA_END, "0"});
      } else if (key == '%' || key == '@') {
        if (!m_strText.empty()) OPENSSL_cleanse(&m_strText[0], m_strText.size());
        m_strText.clear();
        if (key == '%') m_eEntry = Entry::None;
        events.push_back({PIN_EVT_KEY, letter});
      }
    } else if (m_eEntry == Entry::Pin) {
      // A digit is kept only when it is active and the PIN is below its maximum. It is reported as
      // the '0' key.
      if (key >= '0' && key <= '9') {
        if (m_setActive.count(name) && static_cast<int>(m_strDigits.size()) < m_iMaxLen) {
          m_strDigits.push_back(key);
          events.push_back({PIN_EVT_KEY, std::string(1, cDeviceLetter('0'))});
          // For example, with usMaxLen 6 and auto end, the sixth digit completes the PIN and
          // raises the end event.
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
  // Called after the lock is released, because vPublishAccepting takes m_mtx itself.
  if (had) vPublishAccepting();
  for (auto& e : events) RaiseEvent(e.first, &e.second[0], static_cast<int>(e.second.size()));
}

// Tells the simulated pad whether keys are accepted and whether the running entry is a PIN entry.
void IPIN::vPublishAccepting() {
  bool accepting, secure;
  {
    std::lock_guard<std::mutex> lock(m_mtx);
    accepting = m_eEntry != Entry::None;
    secure = m_eEntry == Entry::Pin;
  }
  sim::PinPadKeys::Instance().SetAccepting(accepting, secure);
}

// Accepts maximum lengths of 1 to 16 with the minimum at most the maximum. GetPinBlock forms
// blocks only of 4 to 12 digits.
int IPIN::GetPin(tDevReturn* ret, const _pin_getpin_ex* request, void*, int, int, void*) {
  const int rc = iResult("GetPin", ret);
  if (rc != 0) return rc;
  if (!request || request->usMaxLen == 0 || request->usMaxLen > 16 || request->usMinLen > request->usMaxLen)
    return iFail(ret, PIN_ERR_FORMAT);
  // Wipes the previous PIN before the lock is taken, since vWipePin locks.
  vWipePin();
  std::lock_guard<std::mutex> lock(m_mtx);
  // Each request replaces the key sets rather than adding to them.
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
  sim::PinPadKeys::Instance().EntryStarted(true, false);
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
  vAddNames(&m_setTerminate, request->szTerminateKeys);
  vAddNames(&m_setTerminate, request->szTerminateFDKs);
  m_iMaxLen = request->usMaxLen;
  m_bAutoEnd = request->bAutoEnd != 0;
  m_iDataKeys = 0;
  m_eEntry = Entry::Data;
  // With no active keys the mode is still Data, but the pad is told nothing is accepted and every
  // key is ignored.
  if (m_setActive.empty())
    sim::PinPadKeys::Instance().SetAccepting(false);
  else
    sim::PinPadKeys::Instance().EntryStarted(false, true);
  return 0;
}

// Ends an entry of any kind through iDisable; the fault code, if any, comes after the entry has
// ended.
int IPIN::CancleRequest(tDevReturn* ret, int) { return iDisable(ret, "CancleRequest"); }

// The record is cleared before the fault check, so a failed query leaves it all zero.
int IPIN::GetCaps(_pin_caps_ex* caps, int, int) {
  if (caps) std::memset(caps, 0, sizeof *caps);
  const int rc = iResult("GetCaps", nullptr);
  if (rc != 0 || !caps) return rc;
  caps->wClass = 4;  // PIN service class
  caps->fwType = 7;  // PIN entry, EPP and keys
  caps->usKeyNum = 32;
  size_t at = 0;
  for (const std::string& entry : sim::PinPadKeys::Instance().CapsExtra()) {
    // Room for this entry's zero byte and the list's closing one.
    if (at + entry.size() + 2 > sizeof caps->szExtra) break;
    std::memcpy(caps->szExtra + at, entry.data(), entry.size());
    at += entry.size() + 1;
  }
  return 0;
}

// Allows 1 to 48 characters. Any earlier text is wiped and its completion is reset before the new
// entry starts.
int IPIN::iStartTextEntry(tDevReturn* ret, const char* operation, int maxLength, bool hex) {
  const int rc = iResult(operation, ret);
  if (rc != 0) return rc;
  if (maxLength <= 0 || maxLength > 48) return iFail(ret, PIN_ERR_FORMAT);
  {
    std::lock_guard<std::mutex> lock(m_mtx);
    if (!m_strText.empty()) OPENSSL_cleanse(&m_strText[0], m_strText.size());
    m_strText.clear();
    m_bTextComplete = false;
    m_bTextHex = hex;
    m_iTextMax = maxLength;
    m_eEntry = Entry::Text;
  }
  sim::PinPadKeys::Instance().EntryStarted(false, false);
  return 0;
}

// Hands over only a completed text. An incomplete one is wiped and lost.
std::string IPIN::strTakeText() {
  std::string text;
  bool ended = false;
  {
    std::lock_guard<std::mutex> lock(m_mtx);
    if (m_bTextComplete) text.swap(m_strText);
    if (!m_strText.empty()) OPENSSL_cleanse(&m_strText[0], m_strText.size());
    m_strText.clear();
    // A complete entry that was still open (a password at its length) ends.
    if (m_bTextComplete && m_eEntry == Entry::Text) {
      m_eEntry = Entry::None;
      ended = true;
    }
    m_bTextComplete = false;
  }
  if (ended) vPublishAccepting();
  return text;
}

// The entry ends even when iResult then reports a fault.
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

// The PIN is taken out even when iResult reports a fault, so each call uses up the completed
// entry. The Wipe guard cleanses the digits on every return.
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
  // Digits are present only after a completed entry; otherwise digits is empty and the call fails
  // with PIN_ERR_NO_PIN.
  if (digits.size() < 4 || digits.size() > 12) return iFail(ret, PIN_ERR_NO_PIN);
  // 17 bytes hold 16 hex characters and a zero.
  if (!block || blockSize < 17 || !keyName) return iFail(ret, PIN_ERR_FORMAT);
  unsigned char clear[8];
  // Only the low nibble of pad is used. In format 0 a zero pad becomes F.
  const unsigned char fill = static_cast<unsigned char>(pad & 0x0F);
  const int kind = format == '5' ? 1 : format == '3' ? 3 : (format == '0' || format == '1') ? 0 : -1;
  if (kind < 0) return iFail(ret, PIN_ERR_FORMAT);
  unsigned char nib[16];
  // The first nibble is the format kind and the second the PIN length; 14 digit or fill nibbles
  // follow.
  nib[0] = static_cast<unsigned char>(kind);
  nib[1] = static_cast<unsigned char>(digits.size());
  unsigned char random[8];
  if (RAND_bytes(random, sizeof random) != 1) return iFail(ret, PIN_ERR_CRYPT);
  for (int i = 0; i < 14; ++i) {
    // The fill is the pad nibble in format 0, a random nibble in format 1, and a random 10 to 15
    // in format 3. For example, PIN 1234 in format 0 with pad F gives nibbles 0 4 1 2 3 4 F…F,
    // which pack to 04 12 34 FF FF FF FF FF.
    unsigned char v = kind == 0 ? (fill ? fill : 0x0F) : kind == 3 ? static_cast<unsigned char>(10 + (random[i / 2] >> (4 * (i & 1)) & 0x0F) % 6)
                                                       : static_cast<unsigned char>(random[i / 2] >> (4 * (i & 1)) & 0x0F);
    if (i < static_cast<int>(digits.size())) v = static_cast<unsigned char>(digits[i] - '0');
    nib[2 + i] = v;
  }
  for (int i = 0; i < 8; ++i) clear[i] = static_cast<unsigned char>(nib[2 * i] << 4 | nib[2 * i + 1]);
  OPENSSL_cleanse(nib, sizeof nib);
  // Formats 0 and 3 XOR bytes 2 to 7 with the twelve account digits; format 1 uses no customer
  // data.
  if (kind != 1) {
    // The 12 rightmost account digits without the check digit.
    std::string pan;
    for (const char* c = customerData ? customerData : ""; *c; ++c)
      if (*c >= '0' && *c <= '9') pan.push_back(*c);
    // Non-digits are dropped and at least 13 digits are needed. For example, 4000001234567899 (16
    // digits) gives substr(3, 12) = 000123456789, which leaves out the final check digit.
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
  // The key value is seen only inside the callback. found is false when no key has that name.
  const bool found = sim::PinPadKeys::Instance().UseKey(keyName, [&](const std::vector<unsigned char>& k) {
    ok = bPinPadDes(k.data(), k.size(), true, clear, 8, enc);
  });
  // The clear block is wiped before the results are checked, so every path wipes it.
  OPENSSL_cleanse(clear, sizeof clear);
  if (!found) return iFail(ret, PIN_ERR_KEY_NOT_FOUND);
  if (!ok) return iFail(ret, PIN_ERR_CRYPT);
  vHex(enc, 8, block);
  return 0;
}

// Only active keys are set, and bAutoEnd and usMaxLen are 0. The entry runs until it is disabled.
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
  // The use argument is ignored. With no value, a zero length and a named encKey, the key held
  // under encKey is stored under keyName.
  if (keyName && *keyName && !value && length == 0 && encKey && *encKey) {
    // No value: the enciphering key itself becomes the named key.
    std::vector<unsigned char> copy;
    if (!sim::PinPadKeys::Instance().UseKey(encKey, [&](const std::vector<unsigned char>& k) { copy = k; }))
      return iFail(ret, PIN_ERR_KEY_NOT_FOUND);
    sim::PinPadKeys::Instance().SetKey(keyName, copy);
    OPENSSL_cleanse(copy.data(), copy.size());
    // The check value comes from iGetKVV with no result record, so its failure is returned but not
    // written to ret.
    return kcv ? iGetKVV(keyName, kcv, nullptr) : 0;
  }
  // The value must be 8, 16 or 24 bytes.
  if (!keyName || !*keyName || !value || (length != 8 && length != 16 && length != 24))
    return iFail(ret, PIN_ERR_FORMAT);
  std::vector<unsigned char> key(value, value + length);
  if (encKey && *encKey) {
    bool ok = false;
    const bool found = sim::PinPadKeys::Instance().UseKey(encKey, [&](const std::vector<unsigned char>& k) {
      // Deciphers value into key's own buffer. On a cipher failure bPinPadDes clears that buffer.
      ok = bPinPadDes(k.data(), k.size(), false, value, length, key.data());
    });
    if (!found) return iFail(ret, PIN_ERR_KEY_NOT_FOUND);
    if (!ok) return iFail(ret, PIN_ERR_CRYPT);
  }
  sim::PinPadKeys::Instance().SetKey(keyName, key);
  OPENSSL_cleanse(key.data(), key.size());
  return kcv ? iGetKVV(keyName, kcv, nullptr) : 0;
}

// secondKey and its value are ignored. Mode 1 enciphers and 2 deciphers; the data must be whole
// 8-byte blocks, and out must hold dataLength bytes. *outLength stays 0 unless the call succeeds.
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

namespace {
// The check value of a held key: a zero block enciphered under it.
int iCheckValue(const char* keyName, unsigned char* enc8, tDevReturn* ret) {
  // Callers keep only the first 3 bytes of the enciphered block.
  const unsigned char zero[8] = {};
  bool ok = false;
  const bool found = sim::PinPadKeys::Instance().UseKey(keyName ? keyName : "", [&](const std::vector<unsigned char>& k) {
    ok = bPinPadDes(k.data(), k.size(), true, zero, 8, enc8);
  });
  if (!found) return iFail(ret, PIN_ERR_KEY_NOT_FOUND);
  if (!ok) return iFail(ret, PIN_ERR_CRYPT);
  return 0;
}
}  // namespace

// Writes 6 hex characters and a zero, so kcv needs 7 bytes. It is left empty on failure.
int OEPPUserKey::iGetKVV(const char* keyName, char* kcv, tDevReturn* ret) {
  if (kcv) kcv[0] = 0;
  int rc = iResult("GetKVV", ret);
  unsigned char enc[8];
  if (rc == 0) rc = iCheckValue(keyName, enc, ret);
  if (rc == 0 && kcv) vHex(enc, 3, kcv);
  return rc;
}

// Clears only the key store; passwords and key parts held here stay.
int OEPPUserKey::iDeleteAllKeys(tDevReturn* ret) {
  const int rc = iResult("DeleteAllKeys", ret);
  if (rc == 0) sim::PinPadKeys::Instance().DeleteAllKeys();
  return rc;
}

void OEPPUserKey::vWipe(std::string* text) {
  if (!text->empty()) OPENSSL_cleanse(&(*text)[0], text->size());
  text->clear();
}

void OEPPUserKey::SetEnterKeyInfo(const char* keyName, int length) {
  m_strKeyName = keyName ? keyName : "";
  // Any length other than 16 selects 32 hex characters. The key part entry then takes 8 or 16
  // bytes.
  m_iKeyLength = length == 16 ? 16 : 32;
}

// The part argument is ignored. A step other than 2 or 3 becomes 1 and withdraws an accepted
// password. A length outside 1 to 16 becomes 6.
void OEPPUserKey::SetKeyPartAndPasswordFlag(unsigned char, int step, int length) {
  // A check (another part) asks for the password again; the new password's
  // entries follow an accepted check.
  m_iPasswordStep = step == 2 || step == 3 ? step : 1;
  if (m_iPasswordStep == 1) m_bPasswordOk = false;
  m_iPasswordLength = length > 0 && length <= 16 ? length : 6;
}

int OEPPUserKey::iStartKeyEntry(tDevReturn* ret) {
  // Every key is enabled with none terminating, so the entry runs until it is stopped.
  return iStartDataEntry(ret, "0,1,2,3,4,5,6,7,8,9,ENTER,CANCEL,CLEAR,F1,F2,F3,F4,F5,F6,F7,F8");
}

int OEPPUserKey::iStartPasswordEntry(tDevReturn* ret) {
  // Digits only; the password completes at m_iPasswordLength and raises the end event.
  return iStartTextEntry(ret, "StartPasswordEntry", m_iPasswordLength, false);
}

int OEPPUserKey::iSubmitPassword(unsigned char part, tDevReturn* ret) {
  // The text is taken before the fault check, so a failed call still uses up the entry.
  std::string text = strTakeText();
  const int rc = iResult("SubmitPassword", ret);
  const int index = part == 'A' ? 0 : part == 'B' ? 1 : part == 'C' ? 2 : -1;
  // At step 2 the text is kept as the new password's first entry, and m_bPasswordOk is left as it
  // was.
  if (m_iPasswordStep == 2) {
    // The new password's first entry, kept for its confirmation.
    if (rc != 0) return rc;
    if (index < 0 || text.empty()) return iFail(ret, PIN_ERR_FORMAT);
    vWipe(&m_strNewPassword);
    m_strNewPassword.swap(text);
    return 0;
  }
  int result = rc;
  if (rc == 0) {
    // Part 'A' compares with m_astrPassword[0], 'B' with [1] and 'C' with [2]. The sizes are
    // compared first, then CRYPTO_memcmp compares the bytes in constant time.
    if (index < 0 || text.empty()) result = iFail(ret, PIN_ERR_FORMAT);
    else if (text.size() != m_astrPassword[index].size() ||
             CRYPTO_memcmp(text.data(), m_astrPassword[index].data(), text.size()) != 0)
      result = iFail(ret, PIN_ERR_PASSWORD);
  }
  // Any fault, format error or mismatch withdraws an earlier acceptance.
  m_bPasswordOk = result == 0;
  vWipe(&text);
  return result;
}

int OEPPUserKey::iStartPasswordReentry(tDevReturn* ret) {
  // The entry just made is the new password's first entry (unless it was
  // handed over already).
  std::string first = strTakeText();
  // Empty when iSubmitPassword at step 2 already kept the first entry.
  if (!first.empty()) {
    vWipe(&m_strNewPassword);
    m_strNewPassword.swap(first);
  }
  return iStartTextEntry(ret, "StartPasswordReentry", m_iPasswordLength, false);
}

int OEPPUserKey::iChangePassword(unsigned char part, tDevReturn* ret) {
  std::string again = strTakeText();
  const int rc = iResult("ChangePassword", ret);
  const int index = part == 'A' ? 0 : part == 'B' ? 1 : part == 'C' ? 2 : -1;
  int result = rc;
  if (rc == 0) {
    // The change needs a password accepted before and a second entry equal to the first. The new
    // password is wiped whatever the outcome, so a failed change restarts from its first entry.
    if (index < 0 || again.empty() || m_strNewPassword.empty()) result = iFail(ret, PIN_ERR_FORMAT);
    else if (!m_bPasswordOk || again != m_strNewPassword) result = iFail(ret, PIN_ERR_PASSWORD);
    else m_astrPassword[index] = again;
  }
  vWipe(&again);
  vWipe(&m_strNewPassword);
  return result;
}

int OEPPUserKey::iStartKeyPartEntry(tDevReturn* ret) {
  // Refused until a password check is accepted. Each confirmed part withdraws the acceptance
  // again.
  if (!m_bPasswordOk) return iFail(ret, PIN_ERR_PASSWORD);
  vWipe(&m_strPart);
  return iStartTextEntry(ret, "StartKeyPartEntry", m_iKeyLength, true);
}

namespace {
// Accepts upper-case hex of even, non-zero length; for example "0A1B" gives {0x0A, 0x1B}. out may
// be partly filled when it returns false.
bool bHexToBytes(const std::string& hex, std::vector<unsigned char>* out) {
  if (hex.empty() || hex.size() % 2) return false;
  out->assign(hex.size() / 2, 0);
  for (size_t i = 0; i < hex.size(); ++i) {
    const char c = hex[i];
    const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (v < 0) return false;
    (*out)[i / 2] = static_cast<unsigned char>((*out)[i / 2] << 4 | v);
  }
  return true;
}
}  // namespace

int OEPPUserKey::iGetKeyPartKVV(char* kcv, tDevReturn* ret, int) {
  if (kcv) kcv[0] = 0;
  const int rc = iResult("GetKeyPartKVV", ret);
  if (rc != 0) return rc;
  // With no newly completed text, the part entered before is checked again, so the check value can
  // be asked for repeatedly.
  std::string text = strTakeText();
  if (!text.empty()) {
    vWipe(&m_strPart);
    m_strPart.swap(text);
  }
  std::vector<unsigned char> key;
  const bool parsed = bHexToBytes(m_strPart, &key);
  const unsigned char zero[8] = {};
  unsigned char enc[8];
  // The part is used directly as a DES key. A 16-byte part acts as K1K2K1, and any other length
  // fails with PIN_ERR_NO_PIN.
  const bool ok = parsed && bPinPadDes(key.data(), key.size(), true, zero, 8, enc);
  if (!key.empty()) OPENSSL_cleanse(key.data(), key.size());
  if (!ok) return iFail(ret, PIN_ERR_NO_PIN);
  if (kcv) vHex(enc, 3, kcv);
  return 0;
}

int OEPPUserKey::iConfirmKeyPart(unsigned char part, tDevReturn* ret) {
  const int rc = iResult("ConfirmKeyPart", ret);
  if (rc != 0) return rc;
  // Only parts A and B can be confirmed. The part moves into its slot and m_strPart is left empty.
  const int index = part == 'A' ? 0 : part == 'B' ? 1 : -1;
  if (index < 0 || m_strPart.empty()) return iFail(ret, PIN_ERR_NO_PIN);
  vWipe(&m_astrPart[index]);
  m_astrPart[index].swap(m_strPart);
  // The next part needs its own password check.
  m_bPasswordOk = false;
  return 0;
}

int OEPPUserKey::SetKey(const char* keyName, unsigned char, tDevReturn* ret) {
  const int rc = iResult("SetKey", ret);
  if (rc != 0) return rc;
  std::vector<unsigned char> a, b;
  // Both parts must parse and be the same size of 8 or 16 bytes. For example, A bytes 0x11 and B
  // bytes 0x33 give key bytes 0x22.
  const bool ok = bHexToBytes(m_astrPart[0], &a) && bHexToBytes(m_astrPart[1], &b) && a.size() == b.size() &&
                  (a.size() == 8 || a.size() == 16) && keyName && *keyName;
  int result = 0;
  if (!ok) {
    result = iFail(ret, PIN_ERR_NO_PIN);
  } else {
    for (size_t i = 0; i < a.size(); ++i) a[i] ^= b[i];
    sim::PinPadKeys::Instance().SetKey(keyName, a);
  }
  if (!a.empty()) OPENSSL_cleanse(a.data(), a.size());
  if (!b.empty()) OPENSSL_cleanse(b.data(), b.size());
  // Both parts are wiped whatever the outcome, so after a failure both must be entered again.
  vWipe(&m_astrPart[0]);
  vWipe(&m_astrPart[1]);
  return result;
}

int OUserKey::iEnterCryptState(tDevReturn* ret) {
  // Allows a PIN of 4 to 12 digits without auto end. In a PIN entry, digits, Enter, Cancel and
  // Clear go through fixed branches of vOnKey; the terminate list is consulted only for other
  // keys.
  _pin_getpin_ex request{};
  request.usMinLen = 4;
  request.usMaxLen = 12;
  snprintf(request.szActiveKeys, sizeof request.szActiveKeys, "0,1,2,3,4,5,6,7,8,9,ENTER,CANCEL,CLEAR");
  snprintf(request.szTerminateKeys, sizeof request.szTerminateKeys, "ENTER,CANCEL");
  return GetPin(ret, &request, nullptr, 1, 180000, nullptr);
}

int OUserKey::iCryptPin(int mode, int format, unsigned char* block, unsigned& blockLength, tDevReturn* ret,
                        const char* customerData, int customerLength) {
  // blockLength holds the buffer's size on entry and stays 0 unless a block is written.
  const unsigned capacity = blockLength;
  blockLength = 0;
  std::string customer(customerData ? customerData : "",
                       customerData ? strnlen(customerData, customerLength > 0 ? customerLength : 0) : 0);
  struct Wipe {
    std::string& s;
    ~Wipe() {
      if (!s.empty()) OPENSSL_cleanse(&s[0], s.size());
    }
  } wipe{customer};
  if ((mode != 1 && mode != 2) || (format != 1 && format != 2) || !block || capacity < 8) {
    // The digits are wiped here because GetPinBlock, which otherwise wipes them, is not reached.
    vWipePin();
    return iFail(ret, PIN_ERR_FORMAT);
  }
  // The key number's key text goes into the key store under its number.
  const std::string name = "USERKEY" + std::to_string(mode);
  // The key text is upper-cased for bHexToBytes. Only a valid text of 8, 16 or 24 bytes replaces
  // what the store holds under USERKEY1 or USERKEY2.
  std::string text = m_astrKey[mode];
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  std::vector<unsigned char> key;
  if (bHexToBytes(text, &key) && (key.size() == 8 || key.size() == 16 || key.size() == 24))
    sim::PinPadKeys::Instance().SetKey(name, key);
  if (!key.empty()) OPENSSL_cleanse(key.data(), key.size());
  if (!text.empty()) OPENSSL_cleanse(&text[0], text.size());
  char hex[17] = {};
  // Format 1 maps to '1' (ISO format 0) and format 2 to '5' (ISO format 1), with pad F.
  const int rc = GetPinBlock(ret, name.c_str(), format == 1 ? '1' : '5', 0x0F, customer.c_str(), hex, sizeof hex);
  if (rc != 0) return rc;
  // Turns the 16 hex characters back into the 8 block bytes.
  for (int i = 0; i < 8; ++i) block[i] = static_cast<unsigned char>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
  OPENSSL_cleanse(hex, sizeof hex);
  blockLength = 8;
  return 0;
}

namespace {

// Ok returns 0 without touching ret. Store falls through, like any other unlisted value, to
// PIN_ERR_CRYPT.
int iRsaFail(tDevReturn* ret, sim::RsaResult result) {
  switch (result) {
    case sim::RsaResult::Ok: return 0;
    case sim::RsaResult::NoKey: return iFail(ret, PIN_ERR_KEY_NOT_FOUND);
    case sim::RsaResult::Signature: return iFail(ret, PIN_ERR_SIGNATURE);
    case sim::RsaResult::NotCertified: return iFail(ret, PIN_ERR_NOT_CERTIFIED);
    case sim::RsaResult::BadValue: return iFail(ret, PIN_ERR_FORMAT);
    case sim::RsaResult::Store: break;
  }
  return iFail(ret, PIN_ERR_CRYPT);
}

// A null pointer or a length of 0 or below gives an empty block.
sim::PinPadRsa::Bytes Block(const unsigned char* data, int length) {
  return data && length > 0 ? sim::PinPadRsa::Bytes(data, data + length) : sim::PinPadRsa::Bytes();
}

// Copies a value into a caller's buffer of *length bytes; false when it does not fit.
bool bCopyOut(const sim::PinPadRsa::Bytes& value, unsigned char* out, int* length) {
  // *length is left unchanged when the value does not fit.
  if (!out || !length || *length < static_cast<int>(value.size())) return false;
  std::memcpy(out, value.data(), value.size());
  *length = static_cast<int>(value.size());
  return true;
}

}  // namespace

int IPIN::StartKeyChange(tDevReturn* ret, unsigned char* random, int* randomLength, int) {
  const int rc = iResult("StartKeyChange", ret);
  if (rc != 0) return rc;
  sim::PinPadRsa::Bytes value;
  const sim::RsaResult result = sim::PinPadRsa::Instance().StartKeyChange(&value);
  if (result != sim::RsaResult::Ok) return iRsaFail(ret, result);
  // A buffer too small for the random number fails with PIN_ERR_FORMAT after the exchange has
  // started.
  return bCopyOut(value, random, randomLength) ? 0 : iFail(ret, PIN_ERR_FORMAT);
}

int IPIN::ImportRSAPublicKey(tDevReturn* ret, const char* keyName, uint32_t, const unsigned char* value,
                             int valueLength, const char* signatureKey, int algorithm, const unsigned char* signature,
                             int signatureLength, int) {
  const int rc = iResult("ImportRSAPublicKey", ret);
  if (rc != 0) return rc;
  // The use argument and the timeout are ignored. A null name is passed as "", which for the
  // signature key means the factory-installed issuer key.
  return iRsaFail(ret, sim::PinPadRsa::Instance().ImportPublicKey(keyName ? keyName : "", Block(value, valueLength),
                                                                 signatureKey ? signatureKey : "", algorithm,
                                                                 Block(signature, signatureLength)));
}

int IPIN::ImportRSASignedDesKey(tDevReturn* ret, const char* keyName, uint32_t, const unsigned char* value,
                                int valueLength, const char* signatureKey, int algorithm,
                                const unsigned char* signature, int signatureLength, unsigned char* kcv,
                                int* kcvLength, int) {
  // kcv is cleared to the caller's stated size before anything else.
  if (kcvLength && kcv && *kcvLength > 0) std::memset(kcv, 0, static_cast<size_t>(*kcvLength));
  const int rc = iResult("ImportRSASignedDesKey", ret);
  if (rc != 0) return rc;
  const sim::RsaResult result = sim::PinPadRsa::Instance().ImportSignedKey(
      keyName ? keyName : "", signatureKey ? signatureKey : "", algorithm, Block(value, valueLength),
      Block(signature, signatureLength));
  if (result != sim::RsaResult::Ok) return iRsaFail(ret, result);
  unsigned char enc[8];
  // The check value is computed from the newly stored key. kcv gets its 3 raw bytes, not the hex
  // text that iGetKVV writes.
  const int check = iCheckValue(keyName, enc, ret);
  if (check != 0) return check;
  // A kcv buffer under 3 bytes is left cleared and the call still succeeds.
  if (kcv && kcvLength && *kcvLength >= 3) {
    std::memcpy(kcv, enc, 3);
    *kcvLength = 3;
  }
  return 0;
}

int IPIN::ExportRSAIssuerSignedItem(tDevReturn* ret, int item, unsigned char* value, int* valueLength,
                                    unsigned char* signature, int* signatureLength, int) {
  const int rc = iResult("ExportRSAIssuerSignedItem", ret);
  if (rc != 0) return rc;
  sim::PinPadRsa::Bytes data, sig;
  const sim::RsaResult result = sim::PinPadRsa::Instance().ExportSignedItem(item, &data, &sig);
  if (result != sim::RsaResult::Ok) return iRsaFail(ret, result);
  // The value is copied before the signature is checked, so a signature buffer too small still
  // fails with PIN_ERR_FORMAT after the value was written.
  return bCopyOut(data, value, valueLength) && bCopyOut(sig, signature, signatureLength) ? 0
                                                                                          : iFail(ret, PIN_ERR_FORMAT);
}

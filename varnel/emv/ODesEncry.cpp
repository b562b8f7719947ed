/*
 * Converts between hex text and bytes and runs single-block DES and TDEA through the desblock
 * primitives. vSingleDes, vDoubleDes and vTripleDes all route to vCipherHex. It cuts the key text
 * into 16-character parts, reads each part and the data with the lenient vHexToBytes8, and writes
 * the 8-byte result back as 16 hex characters. strGetKCV and vDesDecimalised build on those entry
 * points. iDesHex instead rejects any non-hex character, vDesEncryptBytes reaches DES through it,
 * and iMacBytes chains DES directly over raw bytes.
 */
#include "ODesEncry.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "DesPrimitive.h"
#include "XStringTools.h"

namespace {

// A null mode counts as decrypt, as does any text whose first character is not an upper-case 'E'.
bool Encrypting(const char* mode) { return mode && mode[0] == 'E'; }

// The i-th 16-character part of a key text, read no further than its end.
void KeyPart(const char* key, int index, unsigned char* out) {
  // Zero-filled with room for a NUL, so a part that starts at or past the end of the key text
  // stays empty and vHexToBytes8 turns it into eight zero bytes; a part shorter than 16 characters
  // is read only as far as it goes.
  char part[17] = {};
  size_t length = key ? std::strlen(key) : 0;
  size_t from = static_cast<size_t>(index) * 16;
  if (from < length) std::strncpy(part, key + from, 16);
  // A temporary object is needed because vHexToBytes8 is a non-static member; the class has no
  // fields, so nothing carries over.
  ODesEncry().vHexToBytes8(part, out);
}

// The value of one hex text character, 0 for any other (as the key readers take it).
int LooseNibble(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  // 'A' is 65 and 'a' is 97, so both give 10; letters past F run on past 15, e.g. 'G' gives 16.
  if (ch >= 'A' && ch <= 'Z') return ch - 55;
  if (ch >= 'a' && ch <= 'z') return ch - 87;
  return 0;
}

}  // namespace

ODesEncry::~ODesEncry() = default;

void ODesEncry::vHexToBytes8(const char* hex, unsigned char* out) {
  if (!out) return;
  // Each nibble is added into its byte rather than stored, so all eight bytes must start at zero;
  // a null or short text leaves the remaining bytes zero.
  std::memset(out, 0, 8);
  if (!hex) return;
  // Even positions give the high nibble (times 16) and odd positions the low one, e.g. "1A" gives
  // 1*16 + 10 = 0x1A; reading stops at 16 characters or the first NUL.
  for (int i = 0; i < 16 && hex[i]; ++i)
    out[i / 2] = static_cast<unsigned char>(out[i / 2] + LooseNibble(hex[i]) * (i % 2 ? 1 : 16));
}

void ODesEncry::vBytesToHex8(const unsigned char* bytes, char* out) {
  if (!bytes || !out) return;
  // A size of 3 lets snprintf write two digits plus a NUL, so each step overwrites the previous
  // NUL and out needs 17 characters.
  for (int i = 0; i < 8; ++i) std::snprintf(out + 2 * i, 3, "%02X", bytes[i]);
}

void ODesEncry::vCipherHex(const char* mode, const char* key, int parts, const char* data, char* out) {
  if (!out) return;
  unsigned char k1[8], k2[8], k3[8], in[8], result[8];
  KeyPart(key, 0, k1);
  KeyPart(key, 1, k2);
  // With two parts the third key reuses part 0, giving K1 K2 K1; only parts == 3 reads a third
  // 16-character part.
  KeyPart(key, parts == 3 ? 2 : 0, k3);
  vHexToBytes8(data, in);
  if (parts == 1)
    desblock::Des(k1, in, result, Encrypting(mode));
  else
    desblock::Tdea(k1, k2, k3, in, result, Encrypting(mode));
  vBytesToHex8(result, out);
  // Clears the key bytes on the stack before returning.
  std::memset(k1, 0, 8);
  std::memset(k2, 0, 8);
  std::memset(k3, 0, 8);
}

void ODesEncry::vSingleDes(const char* mode, const char* key, const char* data, char* out) {
  vCipherHex(mode, key, 1, data, out);
}

void ODesEncry::vDoubleDes(const char* mode, const char* key, const char* data, char* out) {
  vCipherHex(mode, key, 2, data, out);
}

void ODesEncry::vTripleDes(const char* mode, const char* key, const char* data, char* out) {
  vCipherHex(mode, key, 3, data, out);
}

char* ODesEncry::strGetKCV(const char* key, char* out) {
  // With a null out there is nowhere to write, so null is returned.
  if (!out) return out;
  size_t length = key ? std::strlen(key) : 0;
  const char* zero = "0000000000000000";
  // The key text's length picks the variant: 16 characters run single DES, 32 run double-length
  // and 48 run triple-length TDEA.
  if (length == 16)
    vSingleDes("E", key, zero, out);
  else if (length == 32)
    vDoubleDes("E", key, zero, out);
  else if (length == 48)
    vTripleDes("E", key, zero, out);
  else
    std::strcpy(out, "000000");
  // Cuts the 16-character result to six; out still needs 17 characters, because the cipher writes
  // all of them first.
  out[6] = '\0';
  return out;
}

int ODesEncry::iDesHex(const char* data, const char* key, char* out, int mode) {
  XASSERT(data && key && out, "ODesEncry: data && key && out");
  if (!data || !key || !out) return -1;
  if (mode != 1 && mode != -1) return -1;
  unsigned char in[8] = {}, k[8] = {}, result[8];
  // Reads exactly 16 characters of each text and packs each pair into a byte, high nibble first,
  // e.g. "A5" gives 0xA0 | 0x5 = 0xA5.
  for (int i = 0; i < 16; ++i) {
    int d = iHexDigitIndex(data[i]);
    int e = iHexDigitIndex(key[i]);
    if (d < 0 || e < 0) return -1;  // also stops at a NUL of a short text
    in[i / 2] = static_cast<unsigned char>(in[i / 2] | d << (i % 2 ? 0 : 4));
    k[i / 2] = static_cast<unsigned char>(k[i / 2] | e << (i % 2 ? 0 : 4));
  }
  // mode 1 encrypts and -1 decrypts; other modes were rejected above.
  desblock::Des(k, in, result, mode == 1);
  for (int i = 0; i < 8; ++i) {
    out[2 * i] = cNibbleToHex(result[i] >> 4);
    out[2 * i + 1] = cNibbleToHex(result[i] & 0x0F);
  }
  // out needs 17 characters.
  out[16] = '\0';
  return 0;
}

void ODesEncry::vDesEncryptBytes(const unsigned char* data, const unsigned char* key, unsigned char* out) {
  char dataHex[17], keyHex[17], result[17];
  // The bytes go through hex text so that DES runs via iDesHex; out is written only when iDesHex
  // returns 0.
  vBytesToHex(data, 8, dataHex);
  vBytesToHex(key, 8, keyHex);
  if (iDesHex(dataHex, keyHex, result, 1) == 0) vHexToBytes(result, 16, out);
}

int ODesEncry::iMacBytes(const unsigned char* data, int length, const unsigned char* key, unsigned char* mac) {
  XASSERT(data && key && mac, "ODesEncry: data && key && mac");
  if (!data || !key || !mac) return 0;
  // The chain starts at zero, so the first block is enciphered as it stands; each later block is
  // XORed with the previous ciphertext first.
  unsigned char chain[8] = {};
  for (int offset = 0; offset < length; offset += 8) {
    unsigned char block[8] = {};
    // A short last block is zero-padded, e.g. length 10 gives one full block and a second block of
    // 2 data bytes and 6 zeros; a length of 0 or less runs no rounds and the MAC is eight zero
    // bytes.
    std::memcpy(block, data + offset, static_cast<size_t>(length - offset < 8 ? length - offset : 8));
    for (int i = 0; i < 8; ++i) block[i] ^= chain[i];
    desblock::Des(key, block, chain, true);
  }
  std::memcpy(mac, chain, 8);
  return 0;
}

void ODesEncry::vDesDecimalised(const char* data, char* out, const char* key) {
  if (!out) return;
  char result[17];
  vSingleDes("E", key, data, result);
  // e.g. result character 'B' gives "11" and '7' gives "07".
  for (int i = 0; i < 16; ++i) std::snprintf(out + 2 * i, 3, "%02d", iHexValue(result[i]));
}

int ODesEncry::iTripleDesBytes(const char* mode, const unsigned char* key, const unsigned char* data,
                               unsigned char* out) {
  if (!mode || (mode[0] != 'E' && mode[0] != 'D')) return 1;
  if (!key || !data || !out) return 1;
  // Key bytes 0-7 serve as K1 and K3 and bytes 8-15 as K2, so key needs 16 bytes.
  desblock::Tdea(key, key + 8, key, data, out, mode[0] == 'E');
  return 0;
}

void ODesEncry::vHexToBytes(const char* hex, int hexLength, unsigned char* out) {
  XASSERT(hex && out, "ODesEncry: hex && out");
  if (!hex || !out) return;
  // An odd last character is ignored, e.g. hexLength 5 writes 2 bytes; characters that are not hex
  // digits count as 0.
  for (int i = 0; i + 1 < hexLength; i += 2)
    out[i / 2] = static_cast<unsigned char>(iHexValue(hex[i]) << 4 | iHexValue(hex[i + 1]));
}

void ODesEncry::vBytesToHex(const unsigned char* bytes, int count, char* out) {
  XASSERT(bytes && out, "ODesEncry: bytes && out");
  if (!bytes || !out) return;
  for (int i = 0; i < count; ++i) {
    out[2 * i] = cNibbleToHexOrStar(bytes[i] >> 4);
    out[2 * i + 1] = cNibbleToHexOrStar(bytes[i] & 0x0F);
  }
  // A count of zero or less writes only the NUL at out[0].
  out[2 * (count > 0 ? count : 0)] = '\0';
}

int ODesEncry::iHexToBytesPadded(unsigned char* out, const char* hex, int flag) {
  XASSERT(hex && out, "ODesEncry: hex && out");
  if (!hex || !out) return 0;
  std::string text(hex);
  // e.g. "ABC" becomes "0ABC" with flag 0, giving bytes 0A BC, or "ABC0" with any other flag,
  // giving AB C0.
  if (text.size() % 2) text = flag == 0 ? "0" + text : text + "0";
  vHexToBytes(text.c_str(), static_cast<int>(text.size()), out);
  return static_cast<int>(text.size() / 2);
}

int ODesEncry::iHexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return 0;
}

char ODesEncry::cNibbleToHexOrStar(int value) {
  if (value >= 0 && value <= 9) return static_cast<char>('0' + value);
  if (value >= 10 && value <= 15) return static_cast<char>('A' + value - 10);
  return '*';
}

int ODesEncry::iHexDigitIndex(char ch) {
  // Digits 0-9 sit at the same indexes in both tables, so a match in either one gives the nibble
  // value.
  static const char kUpper[] = "0123456789ABCDEF";
  static const char kLower[] = "0123456789abcdef";
  for (int i = 0; i < 16; ++i)
    if (ch == kUpper[i] || ch == kLower[i]) return i;
  return -1;
}

char ODesEncry::cNibbleToHex(int value) {
  // 0xFF marks an out-of-range value; the callers here pass only nibbles, so they never see it.
  if (value < 0 || value > 15) return static_cast<char>(0xFF);
  return "0123456789ABCDEF"[value];
}

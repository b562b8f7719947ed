/*
 * Computes EMV-style application cryptograms for the simulator, using single DES from libcrypto as
 * the only primitive. Cryptogram derives a per-transaction session key from a 16-byte master key
 * and the transaction counter, builds a fixed-layout input and MACs that input. Arpc answers a
 * cryptogram with the same session key. Each function returns an empty result on wrong key or
 * field sizes. Because Mac also rejects an empty key, a bad master key makes Cryptogram empty too.
 */
#include "sim/emv_crypto.h"

#include <cstring>

// Single DES is only offered by libcrypto's deprecated low-level interface.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/des.h>

namespace sim::emv {

namespace {

// Runs single-block DES on 8 bytes with the parity bits ignored, then clears the key schedule so
// it does not stay on the stack.
void Des(const uint8_t* key, const uint8_t* in, uint8_t* out, bool encrypt) {
  DES_cblock k, i, o;
  memcpy(k, key, 8);
  memcpy(i, in, 8);
  DES_key_schedule s;
  DES_set_key_unchecked(&k, &s);
  DES_ecb_encrypt(&i, &o, &s, encrypt ? DES_ENCRYPT : DES_DECRYPT);
  memcpy(out, o, 8);
  memset(&s, 0, sizeof s);
}

// Two-key triple DES, encryption.
void Tdes(const Bytes& key, const uint8_t* in, uint8_t* out) {
  uint8_t a[8], b[8];
  // Encrypts with the first 8 key bytes, decrypts with the next 8, then encrypts with the first
  // again; every caller has already checked that the key is 16 bytes.
  Des(key.data(), in, a, true);
  Des(key.data() + 8, a, b, false);
  Des(key.data(), b, out, true);
}

}  // namespace

Bytes SessionKey(const Bytes& masterKey, uint16_t atc) {
  if (masterKey.size() != 16) return {};
  // With counter 0x0123 the left block is 01 23 F0 00 00 00 00 00 and the right block is 01 23 0F
  // 00 00 00 00 00; each encrypted block fills 8 bytes of the key.
  const uint8_t left[8] = {static_cast<uint8_t>(atc >> 8), static_cast<uint8_t>(atc), 0xF0, 0, 0, 0, 0, 0};
  const uint8_t right[8] = {static_cast<uint8_t>(atc >> 8), static_cast<uint8_t>(atc), 0x0F, 0, 0, 0, 0, 0};
  Bytes key(16);
  Tdes(masterKey, left, key.data());
  Tdes(masterKey, right, key.data() + 8);
  return key;
}

Bytes Mac(const Bytes& key, const Bytes& data) {
  if (key.size() != 16) return {};
  Bytes padded = data;
  // A mandatory 0x80 byte is followed by zeros up to a multiple of 8, so 5 data bytes make one
  // block, 8 bytes make two, and empty data makes the single block 80 00 00 00 00 00 00 00.
  padded.push_back(0x80);
  while (padded.size() % 8) padded.push_back(0x00);
  uint8_t chain[8] = {};
  // The CBC chain uses only the first key half; the final chain value alone is then decrypted with
  // the second half and encrypted with the first.
  for (size_t i = 0; i < padded.size(); i += 8) {
    uint8_t x[8];
    for (int k = 0; k < 8; ++k) x[k] = chain[k] ^ padded[i + k];
    Des(key.data(), x, chain, true);
  }
  uint8_t a[8];
  Des(key.data() + 8, chain, a, false);
  Bytes out(8);
  Des(key.data(), a, out.data(), true);
  return out;
}

Bytes Arpc(const Bytes& sessionKey, const Bytes& arqc, const Bytes& arc) {
  if (sessionKey.size() != 16 || arqc.size() != 8 || arc.size() != 2) return {};
  uint8_t x[8];
  memcpy(x, arqc.data(), 8);
  // The 2-byte response code is XORed into the first two ARQC bytes before triple DES.
  x[0] ^= arc[0];
  x[1] ^= arc[1];
  Bytes out(8);
  Tdes(sessionKey, x, out.data());
  return out;
}

Bytes CryptogramInput(const std::map<uint32_t, Bytes>& values, const Bytes& aip, uint16_t atc) {
  static const struct {
    uint32_t tag;
    size_t length;
  } kInputs[] = {{0x9F02, 6}, {0x9F03, 6}, {0x9F1A, 2}, {0x95, 5}, {0x5F2A, 2}, {0x9A, 3}, {0x9C, 1}, {0x9F37, 4}};
  Bytes out;
  for (const auto& in : kInputs) {
    const auto it = values.find(in.tag);
    Bytes v = it != values.end() ? it->second : Bytes();
    // Missing tags become zeros and longer values are cut to the table length, so the fixed part
    // is always 29 bytes; with a 2-byte AIP and the counter the input is 33 bytes, which Mac pads
    // to 40.
    v.resize(in.length, 0x00);
    out.insert(out.end(), v.begin(), v.end());
  }
  out.insert(out.end(), aip.begin(), aip.end());
  out.push_back(static_cast<uint8_t>(atc >> 8));
  out.push_back(static_cast<uint8_t>(atc));
  return out;
}

Bytes Cryptogram(const Bytes& masterKey, uint16_t atc, const std::map<uint32_t, Bytes>& values, const Bytes& aip) {
  return Mac(SessionKey(masterKey, atc), CryptogramInput(values, aip, atc));
}

}  // namespace sim::emv

#pragma GCC diagnostic pop

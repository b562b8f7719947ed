/*
 * Encodes and decodes the Base64 and base-94 texts of remote key loading, and builds the host's
 * side of it. HostSide::Load reads the issuer and host RSA keys. TakeEppKey keeps the PIN pad's
 * modulus only when the issuer's signature over it verifies. HostKeyLoad and KeyLoad then build
 * key load messages on the shared header, with value and signature passed through Fields. KeyLoad
 * needs a successful TakeEppKey first.
 */
#include "remote_keys.h"

#include <openssl/evp.h>

namespace remotekeys {

std::string Base64(const Bytes& data) {
  // EVP_EncodeBlock writes four characters for each started group of three bytes plus a closing
  // NUL, hence the extra byte; resize keeps the returned count, e.g. 5 bytes give 8 characters.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), data.data(), static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(n > 0 ? n : 0));
  return out;
}

bool Unbase64(const std::string& text, Bytes* out) {
  if (text.empty() || text.size() % 4) return false;
  // The decoder counts padding as data, three bytes per four characters, so trailing '=' are taken
  // off the length below: "QQ==" returns 3 and ends as 1 byte.
  out->assign(text.size() / 4 * 3 + 1, 0);
  const int n = EVP_DecodeBlock(out->data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return false;
  size_t length = static_cast<size_t>(n);
  for (size_t i = text.size(); i > 0 && text[i - 1] == '=' && length > 0; --i) --length;
  out->resize(length);
  return true;
}

std::string Base94(const Bytes& data) {
  std::string out;
  // Each little-endian four-byte word becomes five digits, least significant first, offset by 32
  // into printable ASCII; bytes past the last whole word are dropped.
  for (size_t i = 0; i + 4 <= data.size(); i += 4) {
    uint32_t v = data[i] | data[i + 1] << 8 | data[i + 2] << 16 | static_cast<uint32_t>(data[i + 3]) << 24;
    for (int k = 0; k < 5; ++k, v /= 94) out += static_cast<char>(v % 94 + 32);
  }
  return out;
}

bool Unbase94(const std::string& text, Bytes* out) {
  if (text.empty() || text.size() % 5) return false;
  out->clear();
  for (size_t i = 0; i < text.size(); i += 5) {
    uint64_t v = 0;
    // Five digits can reach 94^5-1, above 32 bits, so v is 64-bit and larger groups are refused.
    for (int k = 4; k >= 0; --k) {
      const int digit = static_cast<unsigned char>(text[i + k]) - 32;
      if (digit < 0 || digit > 93) return false;
      v = v * 94 + static_cast<uint64_t>(digit);
    }
    if (v > 0xFFFFFFFFu) return false;
    for (int b = 0; b < 4; ++b) out->push_back(static_cast<uint8_t>(v >> (8 * b)));
  }
  return true;
}

bool HostSide::Load(const std::string& issuerPem, const std::string& hostPem, std::string* error) {
  issuer_ = sim::rsa::FromPemFile(issuerPem);
  host_ = sim::rsa::FromPemFile(hostPem);
  // When both files fail, only the issuer's path is named.
  if (!issuer_ || !host_) *error = "no RSA-2048 test key in " + (issuer_ ? hostPem : issuerPem);
  return issuer_ && host_;
}

std::string HostSide::EppKeyRequest(bool base94) {
  return base94 ? "3\x1C" "000\x1C\x1C" "4G" : "1\x1C" "000\x1C\x1C" "RP";
}

bool HostSide::TakeEppKey(const std::string& text, bool base94, std::string* error) {
  Bytes modulus, signature;
  const size_t gs = text.find('\x1D');
  // Base 94 expects exactly 640 characters, split into two halves of 320.
  const bool parsed = base94 ? text.size() == 640 && Unbase94(text.substr(0, 320), &modulus) &&
                                   Unbase94(text.substr(320), &signature)
                             : gs != std::string::npos && Unbase64(text.substr(0, gs), &modulus) &&
                                   Unbase64(text.substr(gs + 1), &signature);
  if (!parsed) {
    *error = "epp key answer malformed";
    return false;
  }
  sim::rsa::Key issuerPublic = sim::rsa::FromModulus(sim::rsa::Modulus(issuer_.get()));
  sim::rsa::Key epp = sim::rsa::FromModulus(modulus);
  if (!epp || !sim::rsa::Verify(issuerPublic.get(), modulus, signature)) {
    *error = "epp key not signed by the issuer";
    return false;
  }
  epp_ = std::move(epp);
  return true;
}

std::string HostSide::Fields(const Bytes& value, const Bytes& signature, bool base94) {
  return base94 ? "280" + Base94(value) + Base94(signature) : Base64(value) + "\x1D" + Base64(signature);
}

std::string HostSide::HostKeyLoad(bool base94) const {
  const Bytes modulus = sim::rsa::Modulus(host_.get());
  return std::string("3\x1C" "000\x1C\x1C") + (base94 ? "4B" : "3P") + "\x1C" +
         Fields(modulus, sim::rsa::Sign(issuer_.get(), modulus), base94);
}

std::string HostSide::KeyLoad(const Bytes& key, bool base94) const {
  // Empty until TakeEppKey has accepted a PIN pad key.
  if (!epp_) return std::string();
  const Bytes enciphered = sim::rsa::Encrypt(epp_.get(), key);
  if (enciphered.empty()) return std::string();
  return std::string("3\x1C" "000\x1C\x1C") + (base94 ? "4C" : "3M") + "\x1C" +
         Fields(enciphered, sim::rsa::Sign(host_.get(), enciphered), base94);
}

}  // namespace remotekeys

#include "remote_keys.h"

#include <openssl/evp.h>

namespace remotekeys {

std::string Base64(const Bytes& data) {
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), data.data(), static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(n > 0 ? n : 0));
  return out;
}

bool Unbase64(const std::string& text, Bytes* out) {
  if (text.empty() || text.size() % 4) return false;
  out->assign(text.size() / 4 * 3 + 1, 0);
  const int n = EVP_DecodeBlock(out->data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return false;
  size_t length = static_cast<size_t>(n);
  for (size_t i = text.size(); i > 0 && text[i - 1] == '=' && length > 0; --i) --length;
  out->resize(length);
  return true;
}

bool HostSide::Load(const std::string& issuerPem, const std::string& hostPem, std::string* error) {
  issuer_ = sim::rsa::FromPemFile(issuerPem);
  host_ = sim::rsa::FromPemFile(hostPem);
  if (!issuer_ || !host_) *error = "no RSA-2048 test key in " + (issuer_ ? hostPem : issuerPem);
  return issuer_ && host_;
}

std::string HostSide::EppKeyRequest() { return "1\x1C" "000\x1C\x1CRP"; }

bool HostSide::TakeEppKey(const std::string& text, std::string* error) {
  const size_t gs = text.find('\x1D');
  Bytes modulus, signature;
  if (gs == std::string::npos || !Unbase64(text.substr(0, gs), &modulus) ||
      !Unbase64(text.substr(gs + 1), &signature)) {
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

std::string HostSide::HostKeyLoad() const {
  const Bytes modulus = sim::rsa::Modulus(host_.get());
  return "3\x1C" "000\x1C\x1C" "3P\x1C" + Base64(modulus) + "\x1D" + Base64(sim::rsa::Sign(issuer_.get(), modulus));
}

std::string HostSide::KeyLoad(char modifier, const Bytes& key) const {
  if (!epp_) return std::string();
  const Bytes enciphered = sim::rsa::Encrypt(epp_.get(), key);
  if (enciphered.empty()) return std::string();
  return std::string("3\x1C" "000\x1C\x1C" "3") + modifier + "\x1C" + Base64(enciphered) + "\x1D" +
         Base64(sim::rsa::Sign(host_.get(), enciphered));
}

}  // namespace remotekeys

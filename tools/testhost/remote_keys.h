// The bank's side of remote key loading with RSA, for the test host. Every
// key here is a test key of the fixtures: the PIN pad maker's signature
// issuer key (which signs the host's public key, as the maker does for a
// bank) and the host's own key pair.
//
// The messages: the terminal command "RP" asks for the PIN pad's public key
// (answered with its Base64 modulus, GS, the issuer's Base64 signature);
// the key load 'P' sends the host's public key signed by the issuer; 'M'
// (or 'L') sends a DES key enciphered under the PIN pad's public key and
// signed by the host, answered with the key's check value.
#pragma once

#include <string>
#include <vector>

#include "sim/rsa_crypto.h"

namespace remotekeys {

using Bytes = sim::rsa::Bytes;

std::string Base64(const Bytes& data);
// The bytes of a Base64 text; false when it is none.
bool Unbase64(const std::string& text, Bytes* out);

class HostSide {
 public:
  bool Load(const std::string& issuerPem, const std::string& hostPem, std::string* error);
  static std::string EppKeyRequest();
  // Takes the PIN pad's public key from the text of the "RP" answer (after
  // its 'P') when the issuer's signature holds.
  bool TakeEppKey(const std::string& text, std::string* error);
  // The key load of the host's public key.
  std::string HostKeyLoad() const;
  // The key load of key under the PIN pad's public key ('M' master key, 'L'
  // communications key); empty before TakeEppKey.
  std::string KeyLoad(char modifier, const Bytes& key) const;

 private:
  sim::rsa::Key issuer_, host_, epp_;
};

}  // namespace remotekeys

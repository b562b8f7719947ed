// The bank's side of remote key loading with RSA, for the test host. Every
// key here is a test key of the fixtures: the PIN pad maker's signature
// issuer key (which signs the host's public key, as the maker does for a
// bank) and the host's own key pair.
//
// The messages: the terminal command "RP" asks for the PIN pad's public key
// (answered with its Base64 modulus, GS, the issuer's Base64 signature);
// the key load 'P' sends the host's public key signed by the issuer; 'M'
// (or 'L') sends a DES key enciphered under the PIN pad's public key and
// signed by the host, answered with the key's check value. The extended key
// loads carry the same in base 94 (four bytes as five characters): 'G' asks
// for the PIN pad's public key and signature (key-loaded answer '2'), 'B'
// sends the host's public key ('5'), 'C' the master key ('3' and its check
// value).
#pragma once

#include <string>
#include <vector>

#include "sim/rsa_crypto.h"

namespace remotekeys {

using Bytes = sim::rsa::Bytes;

std::string Base64(const Bytes& data);
std::string Base94(const Bytes& data);
// Whole groups of five characters; false for another length.
bool Unbase94(const std::string& text, Bytes* out);
// The bytes of a Base64 text; false when it is none.
bool Unbase64(const std::string& text, Bytes* out);

class HostSide {
 public:
  bool Load(const std::string& issuerPem, const std::string& hostPem, std::string* error);
  // The PIN pad's public key request: the terminal command, or in base 94
  // the extended key load.
  static std::string EppKeyRequest(bool base94);
  // Takes the PIN pad's public key from the answer's text (after its 'P' or
  // '2') when the issuer's signature holds.
  bool TakeEppKey(const std::string& text, bool base94, std::string* error);
  // The key load of the host's public key.
  std::string HostKeyLoad(bool base94) const;
  // The key load of a master key under the PIN pad's public key; empty
  // before TakeEppKey.
  std::string KeyLoad(const Bytes& key, bool base94) const;

 private:
  // The two fields of a key load: Base64 joined by GS, or base 94 behind
  // the length "280".
  static std::string Fields(const Bytes& value, const Bytes& signature, bool base94);
  sim::rsa::Key issuer_, host_, epp_;
};

}  // namespace remotekeys

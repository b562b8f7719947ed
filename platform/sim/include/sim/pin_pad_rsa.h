// The RSA side of the simulated PIN pad: its own key pair and serial number,
// made once per runtime folder and kept in the device's store (the folder
// "sim/pinpad" of the runtime folder, owner-only files: the device's secure
// memory), the signature issuer's public key and the issuer's signatures of
// the pad's public key and serial number (put in by the factory, Certify),
// and the host public keys imported since start-up.
//
// Public keys travel as their 256-byte RSA-2048 modulus (public exponent
// 65537). Signatures are RSASSA-PKCS1-v1.5 with SHA-256 (signature algorithm
// 1); a key comes in enciphered under the pad's public key by RSAES-OAEP with
// SHA-256 and signed over the enciphered block. The private key never leaves
// this object. Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

enum class RsaResult { Ok, NoKey, Signature, BadValue, NotCertified, Store };

class PinPadRsa {
 public:
  using Bytes = std::vector<uint8_t>;
  static constexpr size_t kBlock = 256;
  // The name of the signature issuer's key inside the pad.
  static constexpr const char* kIssuerKey = "SN";

  static PinPadRsa& Instance();

  // The factory's step: the issuer (its private key, PEM) signs the pad's
  // public key and serial number; the pad keeps the signatures and the
  // issuer's public key, never the issuer's private key.
  RsaResult Certify(const std::string& issuerPrivatePem);
  // A public key signed by a key the pad holds (empty name: the issuer).
  RsaResult ImportPublicKey(const std::string& name, const Bytes& modulus, const std::string& signatureKey,
                            int algorithm, const Bytes& signature);
  // A DES key of 8, 16 or 24 bytes enciphered under the pad's public key and
  // signed by signatureKey: put into the PIN pad's key store under name.
  RsaResult ImportSignedKey(const std::string& name, const std::string& signatureKey, int algorithm,
                            const Bytes& enciphered, const Bytes& signature);
  // Item 1 the serial number (8 characters), 2 the pad's public key, each
  // with the issuer's signature.
  RsaResult ExportSignedItem(int item, Bytes* value, Bytes* signature);
  // A fresh random number of the key exchange (8 bytes).
  RsaResult StartKeyChange(Bytes* random);
  bool HasPublicKey(const std::string& name);
  // The folder of the store in the current runtime folder.
  static std::string StoreFolder();
  // Forgets the imported host keys (the pad's own store stays).
  void Reset();

 private:
  PinPadRsa() = default;
  struct Store;
  // The store of the current runtime folder, made on first use; null when
  // it can be neither read nor made.
  Store* pStoreLocked();
  std::mutex m_;
  std::map<std::string, Store*> stores_;
};

}  // namespace sim

// The RSA of remote key loading, for the simulated PIN pad and for a test
// host that plays the bank's side: RSA-2048 keys with the public exponent
// 65537, a public key carried as its 256-byte modulus, RSASSA-PKCS1-v1.5
// signatures with SHA-256 and RSAES-OAEP (SHA-256) key transport.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim::rsa {

using Bytes = std::vector<uint8_t>;

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

constexpr size_t kModulusSize = 256;

// A new key pair; null on failure.
Key Generate();
// The private key of a PEM text or file; null when it holds none.
Key FromPem(const std::string& pem);
Key FromPemFile(const std::string& path);
// The private key as PEM (PKCS#8); empty on failure.
std::string ToPem(EVP_PKEY* key);
// The public key of a 256-byte modulus; null for another length.
Key FromModulus(const Bytes& modulus);
// The 256-byte modulus of a key; empty when it is no RSA-2048 key.
Bytes Modulus(EVP_PKEY* key);
// The signature of data; empty on failure.
Bytes Sign(EVP_PKEY* key, const Bytes& data);
bool Verify(EVP_PKEY* key, const Bytes& data, const Bytes& signature);
// OAEP encipherment under a public key and its decipherment; empty on failure.
Bytes Encrypt(EVP_PKEY* key, const Bytes& data);
Bytes Decrypt(EVP_PKEY* key, const Bytes& data);

}  // namespace sim::rsa

/*
 * Wraps OpenSSL EVP calls for RSA keys. It generates a key, or loads one from a PEM string or
 * file, keeping it only if it is a 2048-bit RSA key. It writes a private key out as PEM. It builds
 * a public key from a raw modulus with exponent RSA_F4 and reads that modulus back. It signs and
 * verifies with SHA-256, and encrypts and decrypts with OAEP using SHA-256. Each failure returns a
 * null Key or an empty Bytes instead of throwing, and the unique_ptr deleters below release the
 * OpenSSL contexts on every return path.
 */
#include "sim/rsa_crypto.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>

namespace sim::rsa {

namespace {

struct CtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

struct MdFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdFree>;

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

// Returns false on null, so the loaders and Modulus need no separate null check.
bool IsRsa2048(EVP_PKEY* key) { return key && EVP_PKEY_is_a(key, "RSA") && EVP_PKEY_get_bits(key) == 2048; }

// Both the OAEP digest and MGF1 use SHA-256. Encrypt and Decrypt both go through this helper, so
// their padding always matches.
bool SetOaep(EVP_PKEY_CTX* ctx) {
  return EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) > 0 &&
         EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha256()) > 0 && EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()) > 0;
}

}  // namespace

Key Generate() { return Key(EVP_RSA_gen(2048)); }

Key FromPem(const std::string& pem) {
  // This buffer reads pem in place without copying it, so pem has to outlive the BIO. It does
  // here, because the BIO is local.
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  // A key of any other type or size is turned into a null Key.
  return IsRsa2048(key.get()) ? std::move(key) : nullptr;
}

Key FromPemFile(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return nullptr;
  Key key(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
  fclose(f);
  return IsRsa2048(key.get()) ? std::move(key) : nullptr;
}

std::string ToPem(EVP_PKEY* key) {
  Bio bio(BIO_new(BIO_s_mem()));
  // No cipher or passphrase is passed, so the PEM holds the private key unencrypted.
  if (!bio || !key || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) return {};
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  // If the BIO reports zero or a negative length, the result is an empty string.
  std::string pem(data, static_cast<size_t>(n > 0 ? n : 0));
  // The memory buffer held the private key: cleared before it is freed.
  if (n > 0) OPENSSL_cleanse(data, static_cast<size_t>(n));
  return pem;
}

Key FromModulus(const Bytes& modulus) {
  // The modulus must be exactly kModulusSize bytes with its top bit set, so a value with a leading
  // 0x00 byte, which is effectively shorter, is rejected.
  if (modulus.size() != kModulusSize || !(modulus[0] & 0x80)) return nullptr;
  BIGNUM* n = BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr);
  BIGNUM* e = BN_new();
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM* params = nullptr;
  EVP_PKEY* key = nullptr;
  // The chain stops at the first failing step and leaves key null. params is assigned inside the
  // condition so that the cleanup below frees it whatever step failed.
  if (n && e && bld && BN_set_word(e, RSA_F4) && OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n) &&
      OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e) && (params = OSSL_PARAM_BLD_to_param(bld))) {
    Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params) != 1)
      key = nullptr;
  }
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  BN_free(e);
  BN_free(n);
  return Key(key);
}

Bytes Modulus(EVP_PKEY* key) {
  if (!IsRsa2048(key)) return {};
  BIGNUM* n = nullptr;
  if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n) != 1) return {};
  Bytes out(kModulusSize);
  // BN_bn2binpad left-pads with zero bytes to the full size and returns -1 if the number does not
  // fit, so ok holds only for a full-size copy.
  const bool ok = BN_bn2binpad(n, out.data(), static_cast<int>(out.size())) == static_cast<int>(kModulusSize);
  BN_free(n);
  return ok ? out : Bytes();
}

// EVP_DigestSign is called twice: the first call with a null buffer gets the maximum length, and
// the second writes the signature and sets the real length, which the resize applies.
Bytes Sign(EVP_PKEY* key, const Bytes& data) {
  MdCtx md(EVP_MD_CTX_new());
  size_t length = 0;
  if (!md || !key || EVP_DigestSignInit(md.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
      EVP_DigestSign(md.get(), nullptr, &length, data.data(), data.size()) != 1)
    return {};
  Bytes out(length);
  if (EVP_DigestSign(md.get(), out.data(), &length, data.data(), data.size()) != 1) return {};
  out.resize(length);
  return out;
}

bool Verify(EVP_PKEY* key, const Bytes& data, const Bytes& signature) {
  MdCtx md(EVP_MD_CTX_new());
  // An empty signature is refused before any OpenSSL call is made.
  return md && key && !signature.empty() &&
         EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, key) == 1 &&
         EVP_DigestVerify(md.get(), signature.data(), signature.size(), data.data(), data.size()) == 1;
}

Bytes Encrypt(EVP_PKEY* key, const Bytes& data) {
  Ctx ctx(key ? EVP_PKEY_CTX_new(key, nullptr) : nullptr);
  size_t length = 0;
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 || !SetOaep(ctx.get()) ||
      EVP_PKEY_encrypt(ctx.get(), nullptr, &length, data.data(), data.size()) != 1)
    return {};
  Bytes out(length);
  if (EVP_PKEY_encrypt(ctx.get(), out.data(), &length, data.data(), data.size()) != 1) return {};
  out.resize(length);
  return out;
}

Bytes Decrypt(EVP_PKEY* key, const Bytes& data) {
  Ctx ctx(key ? EVP_PKEY_CTX_new(key, nullptr) : nullptr);
  size_t length = 0;
  // Ciphertext must be exactly one modulus long, or decryption is not attempted.
  if (!ctx || data.size() != kModulusSize || EVP_PKEY_decrypt_init(ctx.get()) != 1 || !SetOaep(ctx.get()) ||
      EVP_PKEY_decrypt(ctx.get(), nullptr, &length, data.data(), data.size()) != 1)
    return {};
  Bytes out(length);
  if (EVP_PKEY_decrypt(ctx.get(), out.data(), &length, data.data(), data.size()) != 1) {
    // Any partial plaintext is wiped before the buffer is discarded.
    OPENSSL_cleanse(out.data(), out.size());
    return {};
  }
  out.resize(length);
  return out;
}

}  // namespace sim::rsa

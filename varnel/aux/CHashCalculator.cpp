/*
 * Computes the SHA-256 digest of a file with OpenSSL and returns it as upper-case hexadecimal
 * text, which is also kept in m_strResult. The file is read in 16000-byte chunks. Any other
 * setting, or any failure, yields an empty string.
 */
#include "aux/CHashCalculator.h"

#include <openssl/evp.h>
#include <windows.h>

#include <cstdio>
#include <memory>

std::string CHashCalculator::CalcHash() {
  m_strResult.clear();
  // Only the SHA-2, file-input, 256-bit combination is handled. The result was cleared first, so
  // every early return gives an empty string.
  if (m_iHashType != kTypeSha2 || m_iInputKind != kInputFile || m_iDigestSize != 256) return m_strResult;
  FILE* file = fopen(m_strFilePath.c_str(), "rb");
  if (!file) return m_strResult;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1;
  unsigned char chunk[16000];
  size_t got = 0;
  while (ok && (got = fread(chunk, 1, sizeof(chunk), file)) > 0) ok = EVP_DigestUpdate(ctx.get(), chunk, got) == 1;
  ok = ok && !ferror(file);
  fclose(file);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!ok || EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1) return m_strResult;
  static const char kHex[] = "0123456789ABCDEF";
  // Each byte becomes two characters, high nibble first: 0x3A gives "3A", so a 32-byte digest
  // gives 64 characters.
  for (unsigned int i = 0; i < size; ++i) {
    m_strResult += kHex[digest[i] >> 4];
    m_strResult += kHex[digest[i] & 15];
  }
  return m_strResult;
}

// SHA-1 digest over OpenSSL.
#include "SHA1.h"

#include <openssl/evp.h>

#include <cstring>

// Reset also starts the digest, and a context that could not be allocated marks the object
// corrupted, so Finish returns false.
SHA1::SHA1() : m_ctx(EVP_MD_CTX_new()) { Reset(); }

SHA1::~SHA1() { EVP_MD_CTX_free(m_ctx); }

void SHA1::Reset() {
  memset(m_words, 0, sizeof(m_words));
  m_lengthLow = m_lengthHigh = 0;
  m_computed = m_corrupted = false;
  // The same context is reused for each new digest; a failed start leaves the object corrupted
  // until the next Reset.
  if (m_ctx == nullptr || EVP_DigestInit_ex(m_ctx, EVP_sha1(), nullptr) != 1) m_corrupted = true;
}

void SHA1::Append(const unsigned char* bytes, uint32_t count) {
  if (count == 0) return;
  // A zero count returns before this check, so it is accepted even after Finish; any other append
  // after Finish, or from a null pointer, spoils the digest.
  if (m_computed || m_corrupted || bytes == nullptr) {
    m_corrupted = true;
    return;
  }
  // The input length in bits is kept as two 32-bit halves and rebuilt here; count * 8 fits easily
  // in 64 bits, so only the sum can overflow.
  uint64_t bits = (static_cast<uint64_t>(m_lengthHigh) << 32) | m_lengthLow;
  uint64_t more = static_cast<uint64_t>(count) * 8;
  if (bits > UINT64_MAX - more) {
    m_corrupted = true;
    return;
  }
  bits += more;
  m_lengthLow = static_cast<uint32_t>(bits);
  m_lengthHigh = static_cast<uint32_t>(bits >> 32);
  if (EVP_DigestUpdate(m_ctx, bytes, count) != 1) m_corrupted = true;
}

void SHA1::Append(const char* text) {
  if (text != nullptr) Append(reinterpret_cast<const unsigned char*>(text), static_cast<uint32_t>(strlen(text)));
}

bool SHA1::Finish(uint32_t words[5]) {
  if (m_corrupted) return false;
  // The digest is produced once; later calls return the cached words.
  if (!m_computed) {
    unsigned char digest[20];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(m_ctx, digest, &len) != 1 || len != 20) {
      m_corrupted = true;
      return false;
    }
    // Each word is built from four digest bytes, the first byte most significant: bytes 01 23 45
    // 67 make the word 0x01234567.
    for (int i = 0; i < 5; ++i)
      m_words[i] = (static_cast<uint32_t>(digest[4 * i]) << 24) | (static_cast<uint32_t>(digest[4 * i + 1]) << 16) |
                   (static_cast<uint32_t>(digest[4 * i + 2]) << 8) | digest[4 * i + 3];
    m_computed = true;
  }
  memcpy(words, m_words, sizeof(m_words));
  return true;
}

bool SHA1::Finish(unsigned char digest[20]) {
  uint32_t words[5];
  if (!Finish(words)) return false;
  // This unpacks the words in the same order, so the bytes match the digest OpenSSL produced.
  for (int i = 0; i < 5; ++i) {
    digest[4 * i] = static_cast<unsigned char>(words[i] >> 24);
    digest[4 * i + 1] = static_cast<unsigned char>(words[i] >> 16);
    digest[4 * i + 2] = static_cast<unsigned char>(words[i] >> 8);
    digest[4 * i + 3] = static_cast<unsigned char>(words[i]);
  }
  return true;
}

// SHA-1 digest (FIPS 180-4), computed by OpenSSL.
#pragma once

#include <cstdint>

struct evp_md_ctx_st;

class SHA1 {
 public:
  SHA1();
  virtual ~SHA1();
  SHA1(const SHA1&) = delete;
  SHA1& operator=(const SHA1&) = delete;

  void Reset();
  void Append(const unsigned char* bytes, uint32_t count);
  void Append(unsigned char byte) { Append(&byte, 1); }
  void Append(const char* text);
  // The five digest words; false when the input was corrupted (appended after
  // Finish, or longer than 2^64 - 1 bits).
  bool Finish(uint32_t words[5]);
  // The 20 digest bytes, most significant byte of each word first.
  bool Finish(unsigned char digest[20]);

 private:
  evp_md_ctx_st* m_ctx;
  uint32_t m_words[5] = {0, 0, 0, 0, 0};
  uint32_t m_lengthLow = 0;
  uint32_t m_lengthHigh = 0;
  bool m_computed = false;
  bool m_corrupted = false;
};

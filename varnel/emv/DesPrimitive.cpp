/*
 * Runs single DES and three-key EDE on one 8-byte block through OpenSSL's ECB calls. Each call
 * builds its key schedules afresh and wipes them afterwards.
 */
#include "DesPrimitive.h"

#include <cstring>

// Single DES is only offered by libcrypto's deprecated low-level interface.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/des.h>

namespace desblock {

namespace {

void Schedule(const uint8_t key[8], DES_key_schedule& schedule) {
  DES_cblock block;
  std::memcpy(block, key, 8);
  // Unchecked: parity bits and weak keys are not rejected.
  DES_set_key_unchecked(&block, &schedule);
}

}  // namespace

void Des(const uint8_t key[8], const uint8_t in[8], uint8_t out[8], bool encrypt) {
  DES_key_schedule schedule;
  Schedule(key, schedule);
  DES_cblock input, output;
  std::memcpy(input, in, 8);
  DES_ecb_encrypt(&input, &output, &schedule, encrypt ? DES_ENCRYPT : DES_DECRYPT);
  std::memcpy(out, output, 8);
  // Zeroed so the key schedule does not remain on the stack.
  std::memset(&schedule, 0, sizeof schedule);
}

void Tdea(const uint8_t k1[8], const uint8_t k2[8], const uint8_t k3[8], const uint8_t in[8], uint8_t out[8],
          bool encrypt) {
  DES_key_schedule s1, s2, s3;
  Schedule(k1, s1);
  Schedule(k2, s2);
  Schedule(k3, s3);
  DES_cblock input, output;
  std::memcpy(input, in, 8);
  // Applies s1, s2 and s3 in encrypt-decrypt-encrypt order.
  DES_ecb3_encrypt(&input, &output, &s1, &s2, &s3, encrypt ? DES_ENCRYPT : DES_DECRYPT);
  std::memcpy(out, output, 8);
  std::memset(&s1, 0, sizeof s1);
  std::memset(&s2, 0, sizeof s2);
  std::memset(&s3, 0, sizeof s3);
}

}  // namespace desblock

#pragma GCC diagnostic pop

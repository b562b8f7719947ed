// The DES block function (from libcrypto) and the TDEA construction on it.
#pragma once

#include <cstdint>

namespace desblock {

// One DES block under an 8-byte key (parity bits ignored).
void Des(const uint8_t key[8], const uint8_t in[8], uint8_t out[8], bool encrypt);
// TDEA: encrypt E(k1) D(k2) E(k3); decrypt D(k3) E(k2) D(k1).
void Tdea(const uint8_t k1[8], const uint8_t k2[8], const uint8_t k3[8], const uint8_t in[8], uint8_t out[8],
          bool encrypt);

}  // namespace desblock

// The issuer's cryptography of the simulated EMV card, for the card and
// for a test host that checks its cryptograms: the session key from the
// ICC master key and the ATC, the application cryptogram (a MAC by ISO
// 9797-1 algorithm 3 with padding method 2) and the ARPC (method 1).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace sim::emv {

using Bytes = std::vector<uint8_t>;

// The EMV common session key: the master key (16 bytes) encrypts
// ATC || F0 || 00.. and ATC || 0F || 00.. for the two halves.
Bytes SessionKey(const Bytes& masterKey, uint16_t atc);
// MAC of data under a 16-byte key; 8 bytes.
Bytes Mac(const Bytes& key, const Bytes& data);
// ARPC = 3DES(session key, ARQC xor (ARC || 00 00 00 00 00 00)).
Bytes Arpc(const Bytes& sessionKey, const Bytes& arqc, const Bytes& arc);
// The data an application cryptogram covers: the values of 9F02, 9F03,
// 9F1A, 95, 5F2A, 9A, 9C and 9F37 (in that order, zeros when absent), then
// the AIP and the ATC.
Bytes CryptogramInput(const std::map<uint32_t, Bytes>& values, const Bytes& aip, uint16_t atc);
// The application cryptogram itself.
Bytes Cryptogram(const Bytes& masterKey, uint16_t atc, const std::map<uint32_t, Bytes>& values, const Bytes& aip);

}  // namespace sim::emv

// Password-based enciphering of a buffer and of a file. The key is the MD5
// value of the password's bytes (128 bits).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t kCalgRc4 = 0x6801;

// Enciphers len bytes of in into out (outSize at least len); with RC4 the
// same call deciphers. 1 on success, 0 on failure.
int EncryptBuffer(const unsigned char* in, size_t len, unsigned char* out, size_t outSize, uint32_t algorithm,
                  const char* password);
// Enciphers the input file into the output file (created or replaced).
int EncryptFileToFile(const char* inPath, const char* outPath, uint32_t algorithm, const char* password);
// Reads a whole file; false when it cannot be opened or read.
bool bReadWholeFile(const char* path, std::vector<unsigned char>& data);

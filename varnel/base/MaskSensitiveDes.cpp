/*
 * Encrypts and decrypts the masked settings with ODes. The key setting becomes 8 bytes, and each
 * 8-byte block is run through iDesBlock with mode 1 to encrypt or 0 to decrypt. The cipher bytes
 * travel as uppercase hex through HexEncode and HexDecode.
 */
#include <cstring>

#include "base/MaskSensitiveInfo.h"
#include "emv/ODes.h"

namespace {

constexpr size_t kBlock = 8;

// The key setting as 8 bytes (cut or padded with zero bytes).
void vKeyBytes(const std::string& key, unsigned char out[kBlock]) {
  memset(out, 0, kBlock);
  memcpy(out, key.data(), key.size() < kBlock ? key.size() : kBlock);
}

}  // namespace

std::string CMaskSensitiveInfo::strEncryptValue(const std::string& plain, std::string& out) {
  unsigned char key[kBlock];
  vKeyBytes(m_strKey, key);
  std::string padded(plain);
  // Pads to a whole block with 0xFF: a 5-byte value gets 3 pad bytes, making one block and 16 hex
  // characters; an empty value gives empty hex.
  if (padded.size() % kBlock) padded.append(kBlock - padded.size() % kBlock, '\xFF');
  std::string cipher;
  ODes des;
  for (size_t i = 0; i < padded.size(); i += kBlock) {
    unsigned char block[kBlock];
    des.iDesBlock(block, reinterpret_cast<unsigned char*>(padded.data() + i), key, 1);
    cipher.append(reinterpret_cast<const char*>(block), kBlock);
  }
  HexEncode(reinterpret_cast<const unsigned char*>(cipher.data()), out, static_cast<int>(cipher.size()));
  return out;
}

bool CMaskSensitiveInfo::strDecryptValue(const std::string& cipher, std::string& out) {
  out.clear();
  std::vector<unsigned char> bytes;
  // Empty text, bad hex or a length that is not a whole number of blocks fails with out left
  // empty.
  if (cipher.empty() || !HexDecode(cipher, bytes, static_cast<int>(cipher.size())) || bytes.size() % kBlock)
    return false;
  unsigned char key[kBlock];
  vKeyBytes(m_strKey, key);
  ODes des;
  std::string plain;
  for (size_t i = 0; i < bytes.size(); i += kBlock) {
    unsigned char block[kBlock];
    des.iDesBlock(block, bytes.data() + i, key, 0);
    plain.append(reinterpret_cast<const char*>(block), kBlock);
  }
  // The value ends at the first 0xFF, which drops the padding.
  out = plain.substr(0, plain.find('\xFF'));
  return true;
}

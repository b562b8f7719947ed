/*
 * Checks two DES implementations against fixed vectors and against each other. ODesEncry takes hex
 * strings, picks single, double or triple DES from the key length, and also gives a CBC MAC, key
 * check values and hex helpers. ODes works on byte buffers, with iCrypt taking the data length,
 * key length, chaining mode and direction. The Bytes and DesHex helpers use ODesEncry's own hex
 * conversion, so every test also relies on it; each test builds its own objects and shares no
 * state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "emv/ODes.h"
#include "emv/ODesEncry.h"

namespace {

// Two hex characters per byte; an odd last character is dropped by the halving.
std::vector<unsigned char> Bytes(const std::string& hex) {
  std::vector<unsigned char> out(hex.size() / 2);
  ODesEncry().vHexToBytes(hex.c_str(), static_cast<int>(hex.size()), out.data());
  return out;
}

// The buffer holds one extra byte for the terminator vBytesToHex writes, then is cut to 2n
// characters.
std::string DesHex(const unsigned char* bytes, int n) {
  std::string out(static_cast<size_t>(2 * n) + 1, '\0');
  ODesEncry().vBytesToHex(bytes, n, out.data());
  out.resize(static_cast<size_t>(2 * n));
  return out;
}

// Published vectors: FIPS 46 / FIPS 81 (single DES), NIST SP 800-67 (TDEA),
// ANSI X9.9 / FIPS 113 (CBC MAC) and common key check values.
struct HexCase {
  const char* mode;
  const char* key;
  const char* data;
  const char* result;
};

TEST(ODesEncryTest, PublishedVectors) {
  const HexCase cases[] = {
      {"E", "133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
      {"E", "0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
      {"E", "0123456789abcdef", "4e6f772069732074", "3FA40E8A984D4815"},  // lower-case input
      {"D", "133457799BBCDFF1", "85E813540F0AB405", "0123456789ABCDEF"},
      {"e", "133457799BBCDFF1", "85E813540F0AB405", "0123456789ABCDEF"},  // lower-case e decrypts
      {"E", "0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123", "5468652071756663", "A826FD8CE53B855F"},
      {"E", "0123456789ABCDEFFEDCBA9876543210", "0000000000000000", "08D7B4FB629D0885"},
  };
  ODesEncry des;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.key + " " + c.data);
    char out[17] = {};
    size_t keyLength = std::strlen(c.key);
    // The hex key length chooses the call: 16 characters single, 32 double, anything else (48
    // here) triple.
    if (keyLength == 16)
      des.vSingleDes(c.mode, c.key, c.data, out);
    else if (keyLength == 32)
      des.vDoubleDes(c.mode, c.key, c.data, out);
    else
      des.vTripleDes(c.mode, c.key, c.data, out);
    // The output is upper-case hex even when key and data were given in lower case.
    EXPECT_STREQ(out, c.result);
  }
}

TEST(ODesEncryTest, MultiLengthInvertsItselfAndEqualPartsGiveSingleDes) {
  ODesEncry des;
  const char* triple = "0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123";
  const char* dbl = "0123456789ABCDEFFEDCBA9876543210";
  const char* data = "A1B2C3D4E5F60718";
  char enc[17], dec[17];
  des.vTripleDes("E", triple, data, enc);
  des.vTripleDes("D", triple, enc, dec);
  EXPECT_STREQ(dec, data);
  des.vDoubleDes("E", dbl, data, enc);
  EXPECT_STRNE(enc, data);
  des.vDoubleDes("D", dbl, enc, dec);
  EXPECT_STREQ(dec, data);
  char single[17];
  des.vSingleDes("E", "0123456789ABCDEF", data, single);
  des.vDoubleDes("E", "0123456789ABCDEF0123456789ABCDEF", data, enc);
  // A key whose parts are all equal gives single DES, since the middle decryption undoes the first
  // encryption.
  EXPECT_STREQ(enc, single);
  des.vTripleDes("E", "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF", data, enc);
  EXPECT_STREQ(enc, single);
}

// The check value is the first 6 hex characters of the key's encryption of zeros: 08D7B4 is the
// start of 08D7B4FB629D0885 above; a 20-character key and an empty one both give 000000.
TEST(ODesEncryTest, KeyCheckValues) {
  const struct {
    const char* key;
    const char* kcv;
  } cases[] = {
      {"0123456789ABCDEF", "D5D44F"},
      {"0123456789ABCDEFFEDCBA9876543210", "08D7B4"},
      {"0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF", "D5D44F"},
      {"0123456789ABCDEF0123", "000000"},
      {"", "000000"},
  };
  for (const auto& c : cases) {
    char out[17];
    EXPECT_STREQ(ODesEncry().strGetKCV(c.key, out), c.kcv) << c.key;
  }
}

TEST(ODesEncryTest, CbcMacAndPadding) {
  ODesEncry des;
  auto key = Bytes("0123456789ABCDEF");
  const char text[] = "7654321 Now is the time for ";  // 28 bytes, padded with zeros
  unsigned char mac[8];
  // 28 bytes are zero-padded to 32, four blocks; 0 means success.
  EXPECT_EQ(des.iMacBytes(reinterpret_cast<const unsigned char*>(text), 28, key.data(), mac), 0);
  EXPECT_EQ(DesHex(mac, 8), "F1D30F6849312CA4");
  // 8 bytes give one block: the plain DES of that block.
  auto block = Bytes("4E6F772069732074");
  des.iMacBytes(block.data(), 8, key.data(), mac);
  // The same result as the single-DES vector for this key and block.
  EXPECT_EQ(DesHex(mac, 8), "3FA40E8A984D4815");
  // 9 bytes: a second block of one byte and seven zeros.
  auto nine = Bytes("4E6F77206973207441");
  auto padded = Bytes("4E6F7720697320744100000000000000");
  unsigned char mac9[8], macPadded[8];
  des.iMacBytes(nine.data(), 9, key.data(), mac9);
  des.iMacBytes(padded.data(), 16, key.data(), macPadded);
  // Padding is to a whole block with zeros, so 9 bytes give the same MAC as the 16-byte padded
  // input.
  EXPECT_EQ(DesHex(mac9, 8), DesHex(macPadded, 8));
}

TEST(ODesEncryTest, BitArrayFormAndHelpers) {
  ODesEncry des;
  char out[17];
  // Direction 1 encrypts and -1 decrypts; lower-case text is accepted.
  EXPECT_EQ(des.iDesHex("0123456789abcdef", "133457799BBCDFF1", out, 1), 0);
  EXPECT_STREQ(out, "85E813540F0AB405");
  // Input and output may be the same buffer.
  EXPECT_EQ(des.iDesHex(out, "133457799BBCDFF1", out, -1), 0);
  EXPECT_STREQ(out, "0123456789ABCDEF");
  EXPECT_EQ(des.iDesHex("0123456789ABCDEG", "133457799BBCDFF1", out, 1), -1);
  // Any direction other than 1 or -1 returns -1, as do a non-hex digit and text shorter than 16
  // characters.
  EXPECT_EQ(des.iDesHex("0123456789ABCDEF", "133457799BBCDFF1", out, 2), -1);
  EXPECT_EQ(des.iDesHex("0123", "133457799BBCDFF1", out, 1), -1);  // short text

  auto key = Bytes("133457799BBCDFF1");
  auto data = Bytes("0123456789ABCDEF");
  unsigned char result[8];
  des.vDesEncryptBytes(data.data(), key.data(), result);
  EXPECT_EQ(DesHex(result, 8), "85E813540F0AB405");

  auto key16 = Bytes("0123456789ABCDEFFEDCBA9876543210");
  auto zero = Bytes("0000000000000000");
  // A 16-byte key gives the same result as the double-DES vector above; an unknown mode returns 1.
  EXPECT_EQ(des.iTripleDesBytes("E", key16.data(), zero.data(), result), 0);
  EXPECT_EQ(DesHex(result, 8), "08D7B4FB629D0885");
  EXPECT_EQ(des.iTripleDesBytes("D", key16.data(), result, result), 0);
  EXPECT_EQ(DesHex(result, 8), "0000000000000000");
  EXPECT_EQ(des.iTripleDesBytes("X", key16.data(), zero.data(), result), 1);

  char dec[33];
  des.vDesDecimalised("0123456789ABCDEF", dec, "133457799BBCDFF1");  // 85E813540F0AB405
  // Each hex digit of the ciphertext becomes two decimal digits: 8 gives 08, 5 gives 05, E gives
  // 14, 8 gives 08, and so on.
  EXPECT_STREQ(dec, "08051408010305040015001011040005");

  unsigned char padded[4] = {};
  // Three hex digits fill two bytes; flag 0 puts the zero nibble in front, flag 1 at the end.
  EXPECT_EQ(des.iHexToBytesPadded(padded, "ABC", 0), 2);
  EXPECT_EQ(DesHex(padded, 2), "0ABC");
  EXPECT_EQ(des.iHexToBytesPadded(padded, "ABC", 1), 2);
  EXPECT_EQ(DesHex(padded, 2), "ABC0");

  unsigned char eight[8];
  des.vHexToBytes8("0f0F", eight);  // short text: the rest stays zero
  EXPECT_EQ(DesHex(eight, 8), "0F0F000000000000");

  EXPECT_EQ(ODesEncry::iHexValue('f'), 15);
  // A non-hex character maps to 0 here but to -1 in iHexDigitIndex; the out-of-range nibble 16
  // gives '*' or 0xFF.
  EXPECT_EQ(ODesEncry::iHexValue('G'), 0);
  EXPECT_EQ(ODesEncry::cNibbleToHexOrStar(16), '*');
  EXPECT_EQ(ODesEncry::iHexDigitIndex('b'), 11);
  EXPECT_EQ(ODesEncry::iHexDigitIndex('x'), -1);
  EXPECT_EQ(ODesEncry::cNibbleToHex(10), 'A');
  EXPECT_EQ(ODesEncry::cNibbleToHex(16), static_cast<char>(0xFF));
}

TEST(ODesTest, BlockAndEcbVectors) {
  ODes des;
  auto key = Bytes("0123456789ABCDEF");
  auto plain = Bytes("4E6F772069732074686520");  // "Now is the " (11 bytes: two blocks)
  unsigned char out[16];
  // The last argument 1 encrypts and 0 decrypts.
  ASSERT_EQ(des.iDesBlock(out, plain.data(), key.data(), 1), 0);
  EXPECT_EQ(DesHex(out, 8), "3FA40E8A984D4815");
  unsigned char back[8];
  des.iDesBlock(back, out, key.data(), 0);
  EXPECT_EQ(DesHex(back, 8), "4E6F772069732074");
  // ECB of 5 bytes is one zero-padded block.
  ASSERT_EQ(des.iCrypt(out, plain.data(), 5, key.data(), 8, 1, 1), 0);
  auto five = Bytes("4E6F772069000000");
  des.iDesBlock(back, five.data(), key.data(), 1);
  EXPECT_EQ(DesHex(out, 8), DesHex(back, 8));
  // A 16-byte key with equal halves is single DES.
  auto twice = Bytes("0123456789ABCDEF0123456789ABCDEF");
  // A 16-byte key with equal halves reproduces the single-DES vector.
  ASSERT_EQ(des.iCrypt(out, plain.data(), 8, twice.data(), 16, 1, 1), 0);
  EXPECT_EQ(DesHex(out, 8), "3FA40E8A984D4815");
  auto key16 = Bytes("0123456789ABCDEFFEDCBA9876543210");
  auto zero = Bytes("0000000000000000");
  ASSERT_EQ(des.iCrypt(out, zero.data(), 8, key16.data(), 16, 1, 1), 0);
  EXPECT_EQ(DesHex(out, 8), "08D7B4FB629D0885");
}

TEST(ODesTest, CbcDecryptsThePublishedVector) {
  // FIPS 81 CBC: IV 1234567890ABCDEF, "Now is the time for all ".
  ODes des;
  auto key = Bytes("0123456789ABCDEF");
  auto in = Bytes("1234567890ABCDEFE5C7CDDE872BF27C43E934008C389C0F683788499A7C05F6");
  unsigned char out[24];
  // Mode 2 is CBC; the input carries the 8-byte IV first, and the length 24 counts only the data
  // after it.
  ASSERT_EQ(des.iCrypt(out, in.data(), 24, key.data(), 8, 2, 0), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 24), "Now is the time for all ");
}

TEST(ODesTest, ChainingModesRoundTripWithTheIvInFront) {
  ODes des;
  auto key = Bytes("0123456789ABCDEFFEDCBA9876543210");
  const std::string text = "sixteen byte txt";
  // Modes 2 to 4 with 8- and 16-byte keys; the encrypted output is 24 bytes, the 8-byte IV then
  // the 16 data bytes.
  for (int mode = 2; mode <= 4; ++mode) {
    for (int keyLength : {8, 16}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " key " + std::to_string(keyLength));
      unsigned char enc[24], dec[16];
      ASSERT_EQ(des.iCrypt(enc, text.data(), 16, key.data(), keyLength, mode, 1), 0);
      ASSERT_EQ(des.iCrypt(dec, enc, 16, key.data(), keyLength, mode, 0), 0);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(dec), 16), text);
      // CBC only gets the round trip; the block-by-block checks are for the feedback modes.
      if (mode == 2) continue;
      // Feedback modes: the first block is combined with the IV itself.
      for (int i = 0; i < 8; ++i) EXPECT_EQ(enc[8 + i], static_cast<unsigned char>(text[i] ^ enc[i]));
      // The second block with the encryption of the previous ciphertext (CFB)
      // or of the IV (OFB).
      unsigned char reg[8];
      // CFB encrypts the first ciphertext block (enc + 8), OFB the IV (enc); both as a single ECB
      // block.
      const unsigned char* fed = mode == 3 ? enc + 8 : enc;
      ASSERT_EQ(des.iCrypt(reg, fed, 8, key.data(), keyLength, 1, 1), 0);
      for (int i = 0; i < 8; ++i) EXPECT_EQ(enc[16 + i], static_cast<unsigned char>(text[8 + i] ^ reg[i]));
    }
  }
}

TEST(ODesTest, BadArgumentsWriteNothing) {
  ODes des;
  unsigned char key[16] = {}, in[8] = {}, out[8];
  std::memset(out, 0x5A, sizeof out);
  // Key length 12, mode 5 or 0, zero length and a null input or key each return 1, and out keeps
  // its 0x5A fill.
  EXPECT_EQ(des.iCrypt(out, in, 8, key, 12, 1, 1), 1);
  EXPECT_EQ(des.iCrypt(out, in, 8, key, 8, 5, 1), 1);
  EXPECT_EQ(des.iCrypt(out, in, 8, key, 8, 0, 1), 1);
  EXPECT_EQ(des.iCrypt(out, in, 0, key, 8, 1, 1), 1);
  EXPECT_EQ(des.iCrypt(out, nullptr, 8, key, 8, 1, 1), 1);
  EXPECT_EQ(des.iCrypt(out, in, 8, nullptr, 8, 1, 1), 1);
  for (unsigned char b : out) EXPECT_EQ(b, 0x5A);
}

TEST(ODesTest, InitialisationVector) {
  ODes des;
  unsigned char iv[128];
  // A length of 128 and a null buffer return 1.
  EXPECT_EQ(des.iMakeIV(iv, 128), 1);
  EXPECT_EQ(des.iMakeIV(nullptr, 8), 1);
  ASSERT_EQ(des.iMakeIV(iv, 127), 0);
  // 127 bytes hold every value from 0 to 126 once; 8 bytes are all different.
  std::set<int> values(iv, iv + 127);
  EXPECT_EQ(values.size(), 127u);
  EXPECT_EQ(*values.begin(), 0);
  EXPECT_EQ(*values.rbegin(), 126);
  ASSERT_EQ(des.iMakeIV(iv, 8), 0);
  EXPECT_EQ(std::set<int>(iv, iv + 8).size(), 8u);
}

}  // namespace

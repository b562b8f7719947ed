// Text and byte conversions of remote key transport: base 94 (four bytes
// as five characters 32-125, least significant digit first), hexadecimal,
// decimal digit triples and Base64.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ORKTHelper {
 public:
  using Block = std::vector<unsigned char>;
  static constexpr int kKeyBlock = 256;       // RSA modulus, enciphered key, signature
  static constexpr int kKeyBlockText = 320;   // the same in base 94

  virtual ~ORKTHelper() = default;
  static ORKTHelper& oGetInstance();

  // length / 5 groups into 4 bytes each (a shorter rest is ignored);
  // returns the byte count.
  static int iDecode94(const char* text, int length, unsigned char* out);
  // length / 4 groups into 5 characters each, NUL-terminated; returns the
  // character count.
  static int iEncode94(const unsigned char* data, int length, char* out);
  static std::string sEncode94(const Block& data);
  // Two 320-character base-94 fields from fields on into value and
  // signature (256 bytes each); false when length is too short.
  static bool bDecodeKeyFields(const char* fields, int length, Block* value, Block* signature);
  // The command's two fields behind its five leading characters.
  static bool bDecodeCommandFields(const char* command, int length, Block* value, Block* signature);
  // 8 characters of the serial number and the 320-character signature.
  static std::string sEncodeSerialReply(const Block& serial, const Block& signature);
  // The 320-character public key and the 320-character signature.
  static std::string sEncodePublicKeyReply(const Block& key, const Block& signature);
  // The first six upper-case hex digits of a check value; "000000" when
  // it has fewer than three bytes.
  static std::string sFormatKcv(const unsigned char* kcv, int length);

  // Hex pairs into bytes (an odd last digit is ignored); returns the byte
  // count. Bytes into upper-case hex pairs, NUL-terminated; returns the
  // character count.
  static int iHexToValues(const char* text, int length, unsigned char* out);
  static int iValuesToHex(const unsigned char* data, int length, char* out);
  static void vCharsToValues(const char* text, int length, unsigned char* out);
  static int iValuesToChars(const unsigned char* data, int length, char* out);
  // Each hex byte as three decimal digits ("0A" -> "010"), NUL-terminated;
  // returns length / 2.
  static int iHexToDecimalDigits(const char* hex, int length, char* out);
  // Base64 with '=' padding, NUL-terminated; a length of 0 counts as 256.
  // Return the output length.
  static int iBase64Encode(char* out, const unsigned char* data, int length);
  static int iBase64Decode(unsigned char* out, const char* text, int length);
  static std::string sBase64(const Block& data);
  // 0-9 for digits, 10-15 for A-F and a-f, 0 otherwise.
  static int iHexCharValue(char ch);
};

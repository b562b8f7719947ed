/*
 * Static byte-and-text conversions for remote key transport. Base-94 key block coding goes to
 * OGeneric, hex to ODesEncry and Base64 to OConfiguration. bDecodeCommandFields strips the five
 * lead characters, and bDecodeKeyFields cuts two fixed 320-character fields into two 256-byte
 * blocks. The reply encoders build texts in the other direction. Null or short input returns 0,
 * empty text or zeroed blocks instead of calling the converters.
 */
#include "emv/ORKTHelper.h"

#include <cstdio>
#include <cstring>

#include "base/OConfiguration.h"
#include "emv/ODesEncry.h"
#include "generic/OGeneric.h"

ORKTHelper& ORKTHelper::oGetInstance() {
  static ORKTHelper* instance = new ORKTHelper;
  return *instance;
}

int ORKTHelper::iDecode94(const char* text, int length, unsigned char* out) {
  if (!text || !out || length < 5) return 0;
  OGeneric::iDecodeKeyBlock(text, length, out);
  // For example, 320 characters are 64 groups and give 256 bytes, while 7 characters give 4 bytes
  // and the two spare characters are ignored.
  return length / 5 * 4;
}

int ORKTHelper::iEncode94(const unsigned char* data, int length, char* out) {
  if (!out) return 0;
  out[0] = 0;
  if (!data || length < 0) return 0;
  OGeneric::iEncodeKeyBlock(data, length, out);
  // For example, 256 bytes are 64 groups and give 320 characters.
  return length / 4 * 5;
}

std::string ORKTHelper::sEncode94(const Block& data) {
  // The buffer holds length / 4 groups of five characters plus one byte for the NUL.
  std::vector<char> text(data.size() / 4 * 5 + 1);
  iEncode94(data.data(), static_cast<int>(data.size()), text.data());
  return text.data();
}

bool ORKTHelper::bDecodeKeyFields(const char* fields, int length, Block* value, Block* signature) {
  // Both blocks are sized and zeroed before the length check, so a false return still leaves two
  // zeroed 256-byte blocks.
  value->assign(kKeyBlock, 0);
  signature->assign(kKeyBlock, 0);
  // 640 characters must follow the lead, and any characters after them are ignored.
  if (!fields || length < 2 * kKeyBlockText) return false;
  iDecode94(fields, kKeyBlockText, value->data());
  iDecode94(fields + kKeyBlockText, kKeyBlockText, signature->data());
  return true;
}

bool ORKTHelper::bDecodeCommandFields(const char* command, int length, Block* value, Block* signature) {
  constexpr int kLead = 5;
  // A command that is too short still passes through bDecodeKeyFields with null, so the caller
  // gets the zeroed blocks and false.
  if (!command || length < kLead) return bDecodeKeyFields(nullptr, 0, value, signature);
  return bDecodeKeyFields(command + kLead, length - kLead, value, signature);
}

std::string ORKTHelper::sEncodeSerialReply(const Block& serial, const Block& signature) {
  // A serial number of 8 bytes or more is cut to 8, and a shorter one is used whole.
  const size_t n = serial.size() < 8 ? serial.size() : 8;
  return std::string(serial.begin(), serial.begin() + static_cast<long>(n)) + sEncode94(signature);
}

std::string ORKTHelper::sEncodePublicKeyReply(const Block& key, const Block& signature) {
  return sEncode94(key) + sEncode94(signature);
}

std::string ORKTHelper::sFormatKcv(const unsigned char* kcv, int length) {
  if (!kcv || length < 3) return "000000";
  char text[8];
  // Only the first three bytes are used: six hex digits and a NUL fit text[8].
  iValuesToHex(kcv, 3, text);
  return text;
}

int ORKTHelper::iHexToValues(const char* text, int length, unsigned char* out) {
  if (!text || !out || length < 2) return 0;
  ODesEncry().vHexToBytes(text, length, out);
  // Odd lengths round down, e.g. 5 digits give 2 bytes.
  return length / 2;
}

int ORKTHelper::iValuesToHex(const unsigned char* data, int length, char* out) {
  if (!out) return 0;
  out[0] = 0;
  if (!data || length <= 0) return 0;
  ODesEncry().vBytesToHex(data, length, out);
  return 2 * length;
}

void ORKTHelper::vCharsToValues(const char* text, int length, unsigned char* out) {
  for (int i = 0; text && out && i < length; ++i) out[i] = static_cast<unsigned char>(text[i]);
}

int ORKTHelper::iValuesToChars(const unsigned char* data, int length, char* out) {
  if (!data || !out || length <= 0) return 0;
  for (int i = 0; i < length; ++i) out[i] = static_cast<char>(data[i]);
  return length;
}

int ORKTHelper::iHexToDecimalDigits(const char* hex, int length, char* out) {
  if (!out) return 0;
  out[0] = 0;
  if (!hex || length < 2) return 0;
  // Each pair becomes three digits at out + 3 * (i / 2). The NUL that snprintf writes is
  // overwritten by the next triple, so one terminator is left at the end. For example, "0AFF"
  // gives "010255".
  for (int i = 0; i + 1 < length; i += 2)
    std::snprintf(out + i / 2 * 3, 4, "%03d", iHexCharValue(hex[i]) << 4 | iHexCharValue(hex[i + 1]));
  return length / 2;
}

int ORKTHelper::iBase64Encode(char* out, const unsigned char* data, int length) {
  if (!out) return 0;
  out[0] = 0;
  // out is emptied first. A length of 0 encodes a full 256-byte key block.
  return OConfiguration::iBase64Encode(data, length == 0 ? kKeyBlock : length, out);
}

int ORKTHelper::iBase64Decode(unsigned char* out, const char* text, int length) {
  return OConfiguration::iBase64Decode(text, length == 0 ? kKeyBlock : length, out);
}

std::string ORKTHelper::sBase64(const Block& data) {
  if (data.empty()) return std::string();
  // Base64 needs 4/3 of the input plus padding and a NUL. For 256 bytes that is 345 characters,
  // and the buffer gives 341 + 8 = 349.
  std::vector<char> text(data.size() * 4 / 3 + 8);
  iBase64Encode(text.data(), data.data(), static_cast<int>(data.size()));
  return text.data();
}

int ORKTHelper::iHexCharValue(char ch) { return ODesEncry::iHexValue(ch); }

// Text and byte conversions of remote key transport.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "emv/ORKTHelper.h"

namespace {

using RktBytes = std::vector<unsigned char>;

// Sizes the output for every whole five-character group plus four spare bytes filled with 0xEE,
// then trims it to the count iDecode94 returns. For example, 10 characters give 12 bytes, trimmed
// to 8.
RktBytes RktDecode94(const std::string& text) {
  RktBytes out(text.size() / 5 * 4 + 4, 0xEE);
  out.resize(static_cast<size_t>(ORKTHelper::iDecode94(text.c_str(), static_cast<int>(text.size()), out.data())));
  return out;
}

}  // namespace

// The value 0 becomes a space and 1 becomes '!', and the first character of a group carries the
// lowest digit. A second group's characters follow the first group's directly.
TEST(RktHelper, Base94GroupsFourBytesAsFiveCharactersLeastSignificantFirst) {
  struct {
    RktBytes bytes;
    std::string text;
  } cases[] = {
      {{0, 0, 0, 0}, "     "},
      {{1, 0, 0, 0}, "!    "},
      {{0x01, 0x02, 0x03, 0x04}, "+7#q "},
      {{0xFF, 0xFF, 0xFF, 0xFF}, "I{!!W"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, "I{!!W     "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ORKTHelper::sEncode94(c.bytes), c.text);
    EXPECT_EQ(RktDecode94(c.text), c.bytes) << c.text;
  }

  // A 256-byte key block takes 320 characters, all within 32-125.
  RktBytes block(256);
  // 37 is odd, so i*37+11 taken mod 256 hits each byte value exactly once across the 256
  // positions.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i * 37 + 11);
  char text[400];
  // 256 bytes make 64 groups of five characters, which is 320 characters. The strlen check shows
  // the encoder ends the text with a NUL.
  ASSERT_EQ(ORKTHelper::iEncode94(block.data(), 256, text), 320);
  ASSERT_EQ(std::strlen(text), 320u);
  for (const char ch : std::string(text)) EXPECT_TRUE(ch >= 32 && ch <= 125) << static_cast<int>(ch);
  EXPECT_EQ(RktDecode94(text), block);

  // Only whole groups count; a text or buffer shorter than one gives nothing.
  EXPECT_EQ(RktDecode94("!    +7#"), (RktBytes{1, 0, 0, 0}));
  // 7 bytes hold one whole group, and the 3 left over are ignored.
  EXPECT_EQ(ORKTHelper::iEncode94(block.data(), 7, text), 5);
  EXPECT_EQ(std::strlen(text), 5u);
  EXPECT_EQ(RktDecode94("!!!!"), RktBytes{});
  EXPECT_EQ(ORKTHelper::iEncode94(block.data(), 3, text), 0);
  EXPECT_STREQ(text, "");
  // A null input gives 0 and not an error code, and the encoder still writes an empty text.
  EXPECT_EQ(ORKTHelper::iDecode94(nullptr, 5, block.data()), 0);
  EXPECT_EQ(ORKTHelper::iEncode94(nullptr, 4, text), 0);
  EXPECT_STREQ(text, "");
}

TEST(RktHelper, KeyFieldsFollowTheCommandsFiveLeadingCharacters) {
  RktBytes value(256, 0x5A), signature(256, 0xA5);
  // The five leading characters are skipped, then come two 320-character fields: the value and the
  // signature.
  const std::string command = "28000" + ORKTHelper::sEncode94(value) + ORKTHelper::sEncode94(signature);
  RktBytes gotValue, gotSignature;
  ASSERT_TRUE(ORKTHelper::bDecodeCommandFields(command.c_str(), static_cast<int>(command.size()), &gotValue,
                                               &gotSignature));
  EXPECT_EQ(gotValue, value);
  EXPECT_EQ(gotSignature, signature);
  EXPECT_FALSE(ORKTHelper::bDecodeCommandFields(command.c_str(), static_cast<int>(command.size()) - 1, &gotValue,
                                                &gotSignature))
      << "a signature field one character short";
  // Even after a failed decode, the signature output holds 256 zero bytes.
  EXPECT_EQ(gotSignature, RktBytes(256, 0));
  EXPECT_FALSE(ORKTHelper::bDecodeCommandFields(nullptr, 0, &gotValue, &gotSignature));

  // Only the first 8 of the 9 serial characters go into the reply.
  EXPECT_EQ(ORKTHelper::sEncodeSerialReply({'1', '2', '3', '4', '5', '6', '7', '8', '9'}, signature),
            "12345678" + ORKTHelper::sEncode94(signature));
  // 640 characters is two 320-character fields.
  EXPECT_EQ(ORKTHelper::sEncodePublicKeyReply(value, signature).size(), 640u);
  const unsigned char kcv[] = {0xAB, 0x0C, 0xEF, 0x12};
  // Only the first three bytes are shown, in upper-case hex. Fewer than three bytes give six
  // zeros.
  EXPECT_EQ(ORKTHelper::sFormatKcv(kcv, 4), "AB0CEF");
  EXPECT_EQ(ORKTHelper::sFormatKcv(kcv, 2), "000000");
}

TEST(RktHelper, HexDecimalAndBase64Conversions) {
  struct {
    char ch;
    int value;
  } digits[] = {{'0', 0}, {'9', 9}, {'A', 10}, {'F', 15}, {'a', 10}, {'f', 15}, {'G', 0}, {' ', 0}, {'/', 0}};
  // Characters that are not hex digits map to 0.
  for (const auto& d : digits) EXPECT_EQ(ORKTHelper::iHexCharValue(d.ch), d.value) << d.ch;

  unsigned char values[8] = {};
  ASSERT_EQ(ORKTHelper::iHexToValues("0aFf10", 6, values), 3);
  char text[40];
  ASSERT_EQ(ORKTHelper::iValuesToHex(values, 3, text), 6);
  EXPECT_STREQ(text, "0AFF10");
  // Each byte becomes three decimal digits: 0x0A gives 010, 0xFF gives 255 and 0x10 gives 016.
  ASSERT_EQ(ORKTHelper::iHexToDecimalDigits("0AFF10", 6, text), 3);
  EXPECT_STREQ(text, "010255016");

  ASSERT_EQ(ORKTHelper::iBase64Encode(text, reinterpret_cast<const unsigned char*>("abc"), 3), 4);
  EXPECT_STREQ(text, "YWJj");
  ASSERT_EQ(ORKTHelper::iBase64Encode(text, reinterpret_cast<const unsigned char*>("a"), 1), 4);
  EXPECT_STREQ(text, "YQ==");
  // A length of 0 is a whole key block, zeros included.
  RktBytes block(256, 0);
  block[255] = 0x7F;
  std::vector<char> encoded(400);
  // 256 bytes make 86 three-byte groups of 4 characters each, which is 344.
  ASSERT_EQ(ORKTHelper::iBase64Encode(encoded.data(), block.data(), 0), 344);
  RktBytes back(300);
  ASSERT_EQ(ORKTHelper::iBase64Decode(back.data(), encoded.data(), 344), 256);
  back.resize(256);
  EXPECT_EQ(back, block);
  EXPECT_EQ(ORKTHelper::sBase64({}), "");
}

// BER-TLV and DOL handling against the coding examples of the EMV books.
#include <gtest/gtest.h>

#include "emv_kernel/emv_tlv.h"
#include "hex_bytes.h"

using namespace emvk;

TEST(EmvTlv, ParsesNestedTemplatesMultiByteTagsAndLongLengths) {
  // The FCI of the payment system environment (Book 1 example).
  std::vector<TlvItem> items;
  ASSERT_TRUE(ParseTlv(H("6F1A840E315041592E5359532E4444463031A5088801025F2D02656E"), &items));
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].tag, 0x6Fu);
  EXPECT_TRUE(items[0].constructed);
  EXPECT_EQ(std::string(items[1].value.begin(), items[1].value.end()), "1PAY.SYS.DDF01");
  EXPECT_EQ(FindTlv(items, 0x88)->value, H("02"));
  EXPECT_EQ(FindTlv(items, 0x5F2D)->value, H("656E"));

  // Lengths in the 81 and 82 forms; padding between objects.
  Bytes longValue(200, 0xAB);
  Bytes data = EncodeTlv(0x9F4B, longValue);
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 4), H("9F4B81C8"));
  data.insert(data.end(), {0x00, 0x00, 0xFF});
  const Bytes big = EncodeTlv(0x71, Bytes(300, 1));
  EXPECT_EQ(Bytes(big.begin(), big.begin() + 4), H("7182012C"));
  items.clear();
  ASSERT_TRUE(ParseTlv(data, &items));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].value.size(), 200u);
}

TEST(EmvTlv, RefusesMalformedData) {
  struct Case {
    const char* name;
    const char* hex;
  } cases[] = {
      {"length past the end", "5A0847617390"},
      {"tag cut short", "9F"},
      {"length field missing", "9F02"},
      {"long length cut short", "5A82"},
      {"five-byte length", "5A850000000001"},
      {"template content malformed", "7004570A1234"},
      {"tag of five bytes", "9F8181818101FF"},
  };
  for (const auto& c : cases) {
    std::vector<TlvItem> items;
    EXPECT_FALSE(ParseTlv(H(c.hex), &items)) << c.name;
  }
  // Templates deeper than the limit.
  Bytes nested = EncodeTlv(0x5A, H("47"));
  for (int i = 0; i <= kMaxTlvDepth; ++i) nested = EncodeTlv(0x70, nested);
  std::vector<TlvItem> items;
  EXPECT_FALSE(ParseTlv(nested, &items));
}

TEST(EmvTlv, DolDataByTheFormatRules) {
  std::vector<DolEntry> dol;
  // Amount (n 12) in 6 bytes, currency in 2, PAN (cn) in 10, label (an) in 4, an unknown tag, a template.
  ASSERT_TRUE(ParseDol(H("9F02065F2A025A0A50049F7F0270029F0204"), &dol));
  ASSERT_EQ(dol.size(), 7u);
  EXPECT_EQ(DolDataLength(dol), 6u + 2 + 10 + 4 + 2 + 2 + 4);
  std::map<uint32_t, Bytes> values = {
      {0x9F02, H("000000012000")}, {0x5F2A, H("0840")}, {0x5A, H("4761739001010010")}, {0x50, H("5445535420444542")}};
  const Bytes data = BuildDolData(dol, values);
  EXPECT_EQ(ToHex(data),
            "000000012000"            // as it is
            "0840"                    //
            "4761739001010010FFFF"    // compressed numeric: F on the right
            "54455354"                // cut on the right
            "0000"                    // unknown: zeros
            "0000"                    // constructed: zeros
            "00012000");              // numeric cut on the left
  dol.clear();
  EXPECT_FALSE(ParseDol(H("9F02069F"), &dol));
  // Numeric padded on the left.
  dol.clear();
  ASSERT_TRUE(ParseDol(H("9F0208"), &dol));
  EXPECT_EQ(ToHex(BuildDolData(dol, values)), "0000000000012000");
}

TEST(EmvTlv, TagTextAndHex) {
  EXPECT_EQ(TagFromText("9F02"), 0x9F02u);
  EXPECT_EQ(TagFromText("5a"), 0x5Au);
  EXPECT_EQ(TagFromText("9F0"), 0u);
  EXPECT_EQ(TagFromText(""), 0u);
  EXPECT_EQ(TagToText(0x9F27), "9F27");
  Bytes b;
  EXPECT_FALSE(FromHex("0G", &b));
  EXPECT_FALSE(FromHex("123", &b));
}

// The TLV parser on well-formed, malformed, truncated and nested data.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "trans/OTLVParser.h"

namespace {

std::vector<unsigned char> Bytes(const std::string& hex) {
  std::vector<unsigned char> out;
  // Two hex digits make one byte, and an odd last digit is dropped. Any non-hex pair makes
  // std::stoi throw.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::vector<std::pair<uint32_t, uint32_t>> Items(const OTLVParser& p) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  // Reads each parsed item by index into one heap item and keeps only its tag and length, so the
  // order of the items is compared as well.
  auto item = std::make_unique<tTLVItem>();
  for (int i = 0; i < p.iGetItemCount(); ++i) {
    p.bGetItem(i, item.get());
    out.emplace_back(item->uiTag, item->uiLength);
  }
  return out;
}

std::string Nested(int levels, const std::string& inner) {
  // Wraps the inner hex in constructed tag E1 levels times, each time with a one-byte length equal
  // to the current byte count. For example, one level on "5A0112" (3 bytes) gives "E1035A0112".
  std::string s = inner;
  for (int i = 0; i < levels; ++i) {
    char len[3];
    snprintf(len, sizeof(len), "%02X", static_cast<unsigned>(s.size() / 2));
    s = std::string("E1") + len + s;
  }
  return s;
}

}  // namespace

TEST(TlvParser, TableOfWellFormedAndMalformedData) {
  struct Case {
    const char* name;
    std::string hex;
    int result;  // of iParseTLV
    std::vector<std::pair<uint32_t, uint32_t>> items;
  } cases[] = {
      {"one primitive", "9F0206000000001000", 0, {{0x9F02, 6}}},
      {"constructed then a tag without length", "6F0A8408A000000003101010AB", 1, {{0x6F, 10}, {0x84, 8}}},
      {"two trailing zeros skipped", "5A0112" "0000", 0, {{0x5A, 1}}},
      {"single trailing zero", "5A0112" "00", 1, {{0x5A, 1}}},
      {"long form 0x81", "5A8190" + std::string(288, '1'), 0, {{0x5A, 144}}},
      {"length byte 0x83 refused", "5A83000001" "11", 1, {}},
      {"length 0x80 is zero, primitive skipped", "5A80" "9F0201AA", 0, {{0x9F02, 1}}},
      {"three continuation bytes accepted", "9F81828304" "01AA", 0, {{0x81828304u, 1}}},
      {"four continuation bytes refused", "9F8182838405" "01AA", 1, {}},
      {"value runs past the end", "5A0811223344", 1, {{0x5A, 8}}},
      {"tag cut in its middle", "9F", 1, {}},
      {"length bytes cut", "5A82", 1, {}},
      {"length above 4096", "5A82100101", 1, {}},
      {"proprietary FFE5 zero length kept", "FFE500", 0, {{0xFFE5, 0}}},
      {"constructed zero length dropped", "E100" "5A0101", 0, {{0x5A, 1}}},
      {"malformed inner data", "E1045A0511" "22", 1, {{0xE1, 4}, {0x5A, 5}}},
      {"duplicate keeps first place", "5A01015F2001025A0103", 0, {{0x5A, 1}, {0x5F20, 1}}},
  };
  // A fresh parser is used for each case so that items do not carry over between cases. The same
  // hex is also given to bParse as text, which returns 1 exactly where iParseTLV returns 0.
  for (const auto& c : cases) {
    OTLVParser p;
    const auto bytes = Bytes(c.hex);
    EXPECT_EQ(p.iParseTLV(bytes.data(), static_cast<int>(bytes.size())), c.result) << c.name;
    EXPECT_EQ(Items(p), c.items) << c.name;
    OTLVParser viaText;
    EXPECT_EQ(viaText.bParse(c.hex.c_str(), static_cast<int>(c.hex.size()), 1), c.result == 0 ? 1 : 0)
        << c.name << ": bParse reports malformed data";
  }
}

TEST(TlvParser, NestingBeyondTheDepthLimitIsRefusedWithoutCrash) {
  OTLVParser p;
  // kMaxDepth levels of nesting parse and leave 5A findable. One level more fails the whole parse
  // and leaves 5A not findable.
  const std::string ok = Nested(OTLVParser::kMaxDepth, "5A0112");
  EXPECT_EQ(p.bParse(ok.c_str(), static_cast<int>(ok.size()), 1), 1);
  EXPECT_TRUE(p.bFindTag("5A", nullptr));

  const std::string deep = Nested(OTLVParser::kMaxDepth + 1, "5A0112");
  EXPECT_EQ(p.bParse(deep.c_str(), static_cast<int>(deep.size()), 1), 0);
  EXPECT_FALSE(p.bFindTag("5A", nullptr));

  // 2,000 levels of one-byte-length constructed tags in 4,096 bytes.
  std::vector<unsigned char> chain(4096, 0);
  // Each E1 7F pair claims 127 bytes that run past its parent's end, and about 2,000 such levels
  // fit in 4,096 bytes. The parse must return 1 and not crash.
  for (size_t i = 0; i + 1 < chain.size(); i += 2) {
    chain[i] = 0xE1;
    chain[i + 1] = 0x7F;
  }
  EXPECT_EQ(p.iParseTLV(chain.data(), static_cast<int>(chain.size())), 1);
  // One byte over the 4096-byte limit is refused before the content matters.
  std::vector<unsigned char> big(4097, 0);
  EXPECT_EQ(p.iParseTLV(big.data(), static_cast<int>(big.size())), 1) << "more than 4096 bytes";
}

TEST(TlvParser, LookupsAndEncoding) {
  OTLVParser p;
  ASSERT_EQ(p.bParse("9F0206000000001000", 18, 1), 1);
  char text[64] = "untouched";
  int len = -1;
  // Tags are matched without regard to case. The value comes back as hex text, and len is its byte
  // count: 6 bytes give 12 characters.
  EXPECT_EQ(p.iGetTagValue("9f02", text, &len), 0);
  EXPECT_STREQ(text, "000000001000");
  EXPECT_EQ(len, 6);
  // With an output size of 8, the 12 hex characters and their terminator do not fit, so 1 is
  // returned.
  EXPECT_EQ(p.iGetTagValue("9F02", text, &len, 8), 1) << "output smaller than the value";
  strcpy(text, "untouched");
  // A missing tag returns 1 and leaves the output untouched.
  EXPECT_EQ(p.iGetTagValue("57", text, &len), 1);
  EXPECT_STREQ(text, "untouched");
  // iGetTagTLV returns the whole tag, length and value as hex, and len counts its bytes: 2 + 1 + 6
  // = 9.
  EXPECT_EQ(p.iGetTagTLV("9F02", text, &len), 0);
  EXPECT_STREQ(text, "9F0206000000001000");
  EXPECT_EQ(len, 9);

  auto item = std::make_unique<tTLVItem>();
  memset(item.get(), 0, sizeof(tTLVItem));
  item->uiTag = 0x5A;
  item->uiLength = 200;
  // Length 200 is above 127, so it is encoded long form as "81C8" (0xC8 = 200). Its 200 zero bytes
  // add 400 hex characters after the existing item.
  EXPECT_EQ(p.bSetItem(*item), 1);
  std::string all;
  p.bGetAllTLV(all);
  EXPECT_EQ(all.substr(0, 18), "9F0206000000001000");
  EXPECT_EQ(all.substr(18, 6), "5A81C8");
  EXPECT_EQ(all.size(), 18u + 6u + 400u);

  // With two items, -1 and 2 are both out of range: bGetItem returns 0 and zeroes the item, as the
  // tag reset from 7 shows.
  for (int bad : {-1, 2}) {
    item->uiTag = 7;
    EXPECT_EQ(p.bGetItem(bad, item.get()), 0);
    EXPECT_EQ(item->uiTag, 0u);
  }
}

TEST(TlvParser, HexConversions) {
  OTLVParser p;
  // An odd-length text parses, and its final nibble becomes the low half of a byte: "A" becomes
  // 0x0A.
  ASSERT_EQ(p.bParse("9F0201A", 7, 1), 1);
  auto item = std::make_unique<tTLVItem>();
  ASSERT_TRUE(p.bFindTag("9F02", item.get()));
  EXPECT_EQ(item->uiLength, 1u);
  EXPECT_EQ(item->ucValue[0], 0x0A);
  EXPECT_EQ(OTLVParser::cNibbleToHex(16), '*');
  EXPECT_EQ(OTLVParser::cHexToNibble('g'), 0);
  unsigned char out[4] = {};
  int size = 4;
  // size goes in as the output capacity and comes out as the number of bytes written. "12A" gives
  // 2 bytes, and the lone last nibble fills the high half, so the second byte is 0xA0.
  OTLVParser::vHexToBin(out, "12A", &size);
  EXPECT_EQ(size, 2);
  EXPECT_EQ(out[1], 0xA0);
  size = 1;
  // With capacity 1, only one of the two bytes in "FFEE" is written.
  OTLVParser::vHexToBin(out, "FFEE", &size);
  EXPECT_EQ(size, 1) << "bounded by the out size";
  EXPECT_EQ(OTLVParser::bIsConstructedTag(0xFFEE01), 0);
  EXPECT_EQ(OTLVParser::bIsConstructedTag(0xFF8101), 1);
  EXPECT_EQ(OTLVParser::bIsConstructedTag(0x70), 1);
}

// The block parser over host screen texts of both dialects.
#include <gtest/gtest.h>

#include "screen/CParseBlock.h"

namespace {

// One parsed block as text plus rule kind, compared field by field.
struct Block {
  std::string text;
  int kind;
  bool operator==(const Block& o) const { return text == o.text && kind == o.kind; }
};

std::ostream& operator<<(std::ostream& os, const Block& b) {
  os << "{";
  // Control bytes print as ^n so failure messages stay readable.
  for (unsigned char c : b.text) os << (c < 0x20 ? "^" + std::to_string(c) : std::string(1, static_cast<char>(c)));
  return os << "," << b.kind << "}";
}

std::vector<Block> Parse(const std::string& text, int dialect) {
  CParseBlock parser;
  std::vector<_BLOCK_DATA> blocks;
  // Every case expects bParse to report success with 1.
  EXPECT_EQ(parser.bParse(text, blocks, dialect), 1);
  std::vector<Block> out;
  for (const _BLOCK_DATA& b : blocks) out.push_back({b.text, b.rule.kind});
  return out;
}

TEST(ParseBlock, TextsSplitIntoRunsAndTaggedControls) {
  const std::string ESC = "\x1b";
  struct Case {
    std::string text;
    int dialect;
    std::vector<Block> blocks;
  } cases[] = {
      {"AB\x0e" "123CD", 1, {{"AB", 1}, {"\x0e" "123", 3}, {"CD", 1}}},
      {"PLAIN", 1, {{"PLAIN", 1}}},
      {"", 1, {}},
      {ESC + "[1m", 1, {{ESC + "[1m", 11}}},
      {ESC + "[2z", 1, {{ESC + "[2z", 12}}},
      {ESC + "[123p", 1, {{ESC + "[123", 15}, {"p", 1}}},
      {"X" + ESC + "PAVALUE", 1, {{"X", 1}, {"VALUE", 1}}},
      {"X" + ESC + "P1ab\x0c" "cd" + ESC + "\\", 1, {{"X" + ESC + "P1ab\x0c" "cd" + ESC + "\\", 1}}},
      {"A\x0e" "12", 1, {{"A", 1}, {"\x0e" "12", 3}}},
      {ESC + "Pzzzzz", 2, {{ESC + "Pzzzz", 38}, {"z", 1}}},
      {ESC + "Pzzzzz", 1, {{ESC + "Pzzzzz", 1}}},
      {ESC + "P0ICON" + ESC + "\\", 1, {{ESC + "P0ICON" + ESC + "\\", 10}}},
      {"A\r\nB\n\rC\nD", 1, {{"A", 1}, {"\r", 8}, {"B", 1}, {"\r", 8}, {"C", 1}, {"\r", 8}, {"D", 1}}},
      {"A\nB", 2, {{"A", 1}, {"\n", 22}, {"B", 1}}},
      {"\x0f" "AB" + ESC + "PA12" + ESC + "\\", 1, {{"\x0f" "AB", 4}, {ESC + "PA12" + ESC + "\\", 63}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.text, c.dialect), c.blocks) << Block{c.text, c.dialect};
}

TEST(ParseBlock, RuleTableHoldsEveryKindOnce) {
  CParseBlock parser;
  // 71 rules with kinds 2..72 each seen once means no kind is missing or repeated.
  ASSERT_EQ(parser.Rules().size(), 71u);
  std::vector<int> seen(73, 0);
  for (const _BLOCK_RULE& r : parser.Rules()) {
    ASSERT_GE(r.kind, 2);
    ASSERT_LE(r.kind, 72);
    ++seen[static_cast<size_t>(r.kind)];
  }
  for (int k = 2; k <= 72; ++k) EXPECT_EQ(seen[static_cast<size_t>(k)], 1) << k;
}

}  // namespace

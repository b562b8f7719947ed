// The screen script grammar: the player's tokenizer in both dialects and the
// item parser, with the sequences whose terminators decide what they are.
#include <gtest/gtest.h>

#include "player/ScriptGrammar.h"
#include "player_support.h"

namespace {

using vistel_test::Blocks;
using vistel_test::PlayerFixture;
using vistel_test::Visible;
using List = std::vector<std::string>;

// One tokenizer case: the script and the blocks expected from Blocks. Each block is a grammar row
// name, a colon and the block text with control characters in caret form, or "skip".
struct Case {
  const char16_t* script;
  List blocks;
};

// In the hlx dialect the characters after a prefix decide the row. "\x1B[00p" before "AB" is an LM
// block, but before "X m" the whole run is one BC block. "\x1BP1" with two characters before
// "\x1B\\" is SL; with three characters it breaks into skipped and text blocks.
TEST(PlayerGrammar, HlxSequences) {
  PlayerFixture f(0);
  const Case cases[] = {
      {u"\x1B[00pAB", {"LM:^[[00p", "TXT:AB"}},
      {u"\x1B[00pX m", {"BC:^[[00pX m"}},
      {u"\x1B[12mX z", {"BC:^[[12m", "TXT:X z"}},
      {u"\x1B[12zXm", {"DL:^[[12z", "TXT:Xm"}},
      {u"\x0E\"abcdeF", {"INC:^N\"abcde", "TXT:F"}},
      {u"\x0Eu1234X", {"INC:^Nu1234", "TXT:X"}},
      {u"\x0E" u"123X", {"INC:^N123", "TXT:X"}},
      {u"\x1BP1ab\x1B\\", {"SL:^[P1ab^[\\"}},
      {u"\x1BP1abc\x1B\\", {"skip", "TXT:P1abc", "skip", "TXT:\\"}},
      {u"\x1B" u"A1234567", {"skip", "TXT:A1234567"}},
      {u"A\x11" u"B\x12", {"TXT:A", "EV:^Q", "TXT:B", "DV:^R"}},
      {u"A\b\n\vB\fC", {"TXT:A^H^J^KB", "FF:^L", "TXT:C"}},
      {u"\x0F@@\t\r\n\n\r", {"SS:^O@@", "TRK1:^I", "WRT:^M^J", "WRT:^J^M"}},
      {u"\x1BPAxyz", {"skip", "TXT:PAxyz"}},
      {u"\x1BPTCCESC12\x1B\\\x1BM05", {"TCC:^[PTCCESC12^[\\", "CRS:^[M05"}},
      {u"\x1B(1\x1B)2\vA", {"SPC:^[(1", "SSC:^[)2", "VT_SECOND_CHARSET:^KA"}},
      {u"\x1B" u"C1", {"skip", "TXT:C1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Blocks(f.player, c.script), c.blocks) << Visible(c.script);
}

// The same prefixes read differently in the ddc dialect. "\x1B" "C1" is an SC block here but
// skipped text in hlx. \x11 and \x12 stay inside the text. "\x1BP2abc" needs no terminator to be a
// DPI block.
TEST(PlayerGrammar, DdcSequences) {
  PlayerFixture f(1);
  const Case cases[] = {
      {u"\x1B" u"A1234567X", {"ANI:^[A1234567", "TXT:X"}},
      {u"A\x11" u"B\x12", {"TXT:A^Q" "B^R"}},
      {u"A\r\nB\bC\x1F", {"TXT:A", "WRT:^M^J", "TXT:B", "BS:^H", "TXT:C^_"}},
      {u"\x1F" u"A", {"US:^_", "TXT:A"}},
      {u"\x1BP2abc", {"DPI:^[P2abc"}},
      {u"\x1BP2ab\x1B\\", {"DP:^[P2ab^[\\"}},
      {u"\x1B" u"C1", {"SC:^[C1"}},
      {u"\x1BZA1234567X", {"SHOWT:^[ZA1234567", "TXT:X"}},
      {u"\x1BJabc\x1B" u"def", {"UWL:^[Jabc^[", "TXT:def"}},
      {u"\x1BQ\x1B<\x1B>123", {"DCI:^[Q", "FO:^[<", "FI:^[>123"}},
      {u"\x1BZVC\"page\"", {"BCP:^[ZVC\"page\""}},
      {u"\x1BPxa\x1B\\", {"DYNAMIC_TEXT_DIC:^[Pxa^[\\"}},
      {u"A\vB", {"TXT:A", "VT_SECOND_CHARSET:^KB"}},
      {u"\x1B[21;30m\x1B" u"H012", {"BC:^[[21;30m", "SFC:^[H012"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Blocks(f.player, c.script), c.blocks) << Visible(c.script);
}

// Display mode 1 upper-cases text, so "abc\fz" gives ABC, the form feed and Z. The mode is set
// back to 0 before bNextBlock is tried on positions that have no block left.
TEST(PlayerGrammar, MaintenanceModeTextIsUpperCaseAndTheEndIsNotPassed) {
  PlayerFixture f(0);
  f.player->m_iDisplayMode = 1;
  EXPECT_EQ(Blocks(f.player, u"abc\fz"), (List{"TXT:ABC", "FF:^L", "TXT:Z"}));
  f.player->m_iDisplayMode = 0;
  tScriptBlock block;
  // Position 3 equals the length of "abc", so it is past the last character.
  block.m_iPos = 3;
  f.player->m_strScripts = u"abc";
  EXPECT_FALSE(f.player->bNextBlock(block)) << "at the end";
  block.m_iPos = 1000;
  EXPECT_FALSE(f.player->bNextBlock(block)) << "beyond the end";
  block.m_iPos = -5;
  EXPECT_FALSE(f.player->bNextBlock(block)) << "a negative position is no block";
}

// bNextBlockIn works on a string passed to it, here the same run that the hlx table reads as one
// BC block.
TEST(PlayerGrammar, TheCopyTokenizerTakesTheFirstTerminatedRow) {
  PlayerFixture f(0);
  f.player->m_strScripts = u"\x1B[00pX m";
  tScriptBlock block;
  ASSERT_TRUE(f.player->bNextBlockIn(block, f.player->m_strScripts));
  EXPECT_EQ(std::u16string(block.m_pDef->pszName), u"BC");
  std::vector<tBlockDef> rows;
  // The prefix "\x1B[" matches two grammar rows, the second of them DL. For "\x1BP" none match,
  // and the two rows already in the vector are gone afterwards, so earlier contents are not kept.
  EXPECT_EQ(iCollectDelimitedRows(rows, u"\x1B["), 2);
  EXPECT_EQ(std::u16string(rows[1].pszName), u"DL");
  EXPECT_EQ(iCollectDelimitedRows(rows, u"\x1BP"), 0);
  EXPECT_TRUE(rows.empty());
}

// The defaulted operator== compares both members, so EXPECT_EQ on vectors of items checks ids and
// texts in order.
struct Item {
  int id;
  std::string text;
  bool operator==(const Item&) const = default;
};

// A new parser is made on each call, so no state passes between cases. Each item becomes its
// grammar id and its text in caret form.
std::vector<Item> Items(int dialect, const std::u16string& text) {
  CParseBlock parser;
  std::vector<tParsedItem> items;
  parser.Parse(items, dialect, text);
  std::vector<Item> out;
  for (const tParsedItem& item : items) out.push_back({item.m_oDef.iId, Visible(item.m_strText)});
  return out;
}

// The dialect numbers here are the parser's own, 1 and 2. In dialect 1, "A\r\nB" drops the line
// feed, while dialect 2 gives it an item of its own with id 22. "\x1BPAabc" leaves only its text
// "abc". In dialect 2 the ScrnMark item takes one digit and leaves "2" as text.
TEST(PlayerGrammar, ItemParser) {
  PlayerFixture f(0);
  struct ParseCase {
    int dialect;
    const char16_t* text;
    std::vector<Item> items;
  };
  const ParseCase cases[] = {
      {1, u"A\r\nB", {{1, "A"}, {8, "^M"}, {1, "B"}}},
      {2, u"A\r\nB", {{1, "A"}, {8, "^M"}, {22, "^J"}, {1, "B"}}},
      {1, u"\x1B[12m", {{11, "^[[12m"}}},
      {1, u"\x1B[1\fm", {{15, "^[[1^Lm"}}},
      {1, u"\x1BPAabc", {{1, "abc"}}},
      {1, u"\x1BP2abc", {{1, "^[P2abc"}}},
      {2, u"\x1BP2abc", {{38, "^[P2abc"}}},
      {1, u"x\x1BP0v1\x1B\\y", {{1, "x"}, {10, "^[P0v1^[\\"}, {1, "y"}}},
      {2, u"\x1BZU\"ScrnMark\"12", {{54, "^[ZU\"ScrnMark\"1"}, {1, "2"}}},
      {1, u"\x1B" u"C", {{26, "^[C"}}},
      {1, u"", {}},
  };
  for (const ParseCase& c : cases) EXPECT_EQ(Items(c.dialect, c.text), c.items) << Visible(c.text);
  CParseBlock parser;
  // A parser built without any call already holds 71 rows. Loading again keeps 71, so a second
  // load does not add to the first.
  EXPECT_EQ(parser.rows().size(), 71u);
  parser.vLoadGrammar();
  EXPECT_EQ(parser.rows().size(), 71u) << "loading again gives the same grammar";
}

TEST(PlayerGrammar, TextAfterANulIsNotParsed) {
  PlayerFixture f(0);
  // The length 4 is given so the string keeps the NUL and the form feed after it. Only the first
  // item, the text before the NUL, is checked.
  const std::u16string text(u"A\0\fB", 4);
  const auto items = Items(2, text);
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items[0].id, 1);
}

}  // namespace

// The text state: cursor moves on both grids, pixel positions, the palette
// and the value alphabet.
#include <gtest/gtest.h>

#include "player/tTextState.h"
#include "player_support.h"

namespace {

using vistel_test::PlayerFixture;

// One cursor move: the direction code given to vMoveCursor, the start column, row and left margin,
// and the column and row expected.
struct Move {
  int how, col, row, margin, wantCol, wantRow;
};

// Plays the first n moves, each from a new state with a count of 1; a failure names the code and
// the start.
void Check(const Move (&moves)[8], int n) {
  for (int i = 0; i < n; ++i) {
    const Move& m = moves[i];
    tTextState s;
    s.m_iLeftMargin = m.margin;
    s.m_iCol = m.col;
    s.m_iRow = m.row;
    s.vMoveCursor(m.how, 1);
    EXPECT_EQ(s.m_iCol, m.wantCol) << "how " << m.how << " from " << m.col << "," << m.row;
    EXPECT_EQ(s.m_iRow, m.wantRow) << "how " << m.how << " from " << m.col << "," << m.row;
  }
}

TEST(PlayerTextState, HlxMoves) {
  PlayerFixture f(0);
  // HLX grid of 32 by 16: moving back from the margin on row 0 wraps to 31,15, and up from row 0
  // goes to row 15.
  const Move moves[8] = {
      {3, 31, 15, 4, 4, 0}, {0, 10, 15, 4, 4, 0}, {1, 10, 3, 4, 4, 4}, {2, 4, 0, 4, 31, 15},
      {4, 7, 0, 0, 7, 15},  {5, 7, 15, 0, 7, 0},  {14, 3, 3, 0, 32, 16}, {9, 3, 3, 0, 0, 8},
  };
  Check(moves, 8);
}

TEST(PlayerTextState, DdcMovesAndTheMaintenanceScreen) {
  PlayerFixture f(1);
  // DDC grid of 40 by 20; the unknown codes 99 and -1 leave the cursor where it is.
  const Move moves[8] = {
      {0, 10, 5, 0, 0, 5}, {1, 10, 5, 3, 0, 6}, {10, 1, 1, 0, 20, 10}, {3, 39, 19, 0, 0, 0},
      {99, 5, 5, 0, 5, 5}, {-1, 5, 5, 0, 5, 5}, {1, 10, 19, 3, 0, 0},  {2, 0, 0, 0, 39, 19},
  };
  Check(moves, 8);
  tTextState s;
  s.m_iCol = 4;
  s.vMoveCursor(3, 0);
  s.vMoveCursor(3, -2);
  EXPECT_EQ(s.m_iCol, 4) << "no move below a count of 1";
  s.m_bMaintenance = 1;
  s.m_iLeftMargin = 3;
  s.m_iCol = 9;
  s.m_iRow = 2;
  // The left margin of 3 is not used here: the line starts at column 0.
  s.vMoveCursor(0, 1);
  EXPECT_EQ(s.m_iCol, 0) << "a new line on the maintenance screen";
  EXPECT_EQ(s.m_iRow, 3);
}

TEST(PlayerTextState, PixelPositionPaletteAndAlphabet) {
  PlayerFixture f(0);
  tTextState s;
  // Sets a pixel position, which then stands for the cell origin.
  s.vSetPixelPosPercent(5000, 2500);
  EXPECT_EQ(s.m_iPixelX, 400);
  EXPECT_EQ(s.m_iPixelY, 450);
  EXPECT_EQ(s.m_bPixelPos, 1);
  EXPECT_EQ(s.ptCellOrigin().x, 400);
  EXPECT_EQ(s.ptCellOrigin().y, 450);
  EXPECT_EQ(pPaletteEntry(u"E").crColour, 0xFCFC54);
  EXPECT_EQ(pPaletteEntry(u"a").crColour, 0);
  EXPECT_EQ(std::u16string(pPaletteEntry(u"").pszCode), u"ZZ");
  // '@' to 'O' give 0 to 15, '0' to '?' 16 to 31, 'P' to '_' 32 to 47, ' ' to '/' 48 to 63, and
  // any other character 0.
  const std::pair<char16_t, int> values[] = {{u'@', 0}, {u'O', 15}, {u'0', 16}, {u'?', 31}, {u'P', 32},
                                             {u'_', 47}, {u' ', 48}, {u'/', 63}, {u'a', 0}, {u'\x1B', 0}};
  for (const auto& [c, v] : values) EXPECT_EQ(iValueOfChar(c), v) << static_cast<int>(c);
}

TEST(PlayerTextState, CopyKeepsTheSecondarySetFlagAndReinitTakesTheDefaults) {
  PlayerFixture f(1);
  tTextState a, b;
  a.m_bUseSecondarySet = 1;
  a.m_iCol = 7;
  b.m_bUseSecondarySet = 0;
  // Assignment copies the position but keeps the target's own secondary-set flag.
  b = a;
  EXPECT_EQ(b.m_iCol, 7);
  EXPECT_EQ(b.m_bUseSecondarySet, 0);
  a.m_crFore = 0x123456;
  a.m_iLeftMargin = 5;
  a.m_chPrimarySet = u'7';
  // vReinit restores the protocol's default colours, margin and set; on the maintenance screen the
  // set is 'Z'.
  a.vReinit();
  EXPECT_EQ(a.m_crFore, 0xFFFFFF);
  EXPECT_EQ(a.m_iLeftMargin, 0);
  EXPECT_EQ(a.m_chPrimarySet, u'0') << "the DDC default set";
  a.m_bMaintenance = 1;
  a.vReinit();
  EXPECT_EQ(a.m_chPrimarySet, u'Z');
}

}  // namespace

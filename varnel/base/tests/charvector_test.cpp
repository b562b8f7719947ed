/*
 * Checks OCharVector's shift, rotate, overlay, set, fill and range-copy calls by building each
 * vector from text with Of and comparing its text form from Text after the call. The cases pin
 * down edge behaviour: counts at or past the length, an unknown direction, positions past the end,
 * and copies where the source or destination runs out.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/OCharVector.h"

namespace {

std::string Text(const OCharVector& v) {
  std::string out;
  v.ToText(out);
  return out;
}

OCharVector Of(const char* text) {
  OCharVector v;
  v.FromText(text);
  return v;
}

// Shifting by 7 on six characters returns 0 and changes nothing, direction 5 returns 1 but moves
// nothing, and rotating by the full length 6 returns 1 with the text unchanged.
TEST(OCharVectorTest, ShiftAndRotate) {
  const struct {
    bool rotate;
    unsigned count;
    int direction;
    int result;
    const char* after;
  } cases[] = {
      {false, 2, 0, 1, "00ABCD"}, {false, 2, 1, 1, "CDEF00"}, {false, 7, 0, 0, "ABCDEF"}, {false, 2, 5, 1, "ABCDEF"},
      {true, 2, 0, 1, "EFABCD"},  {true, 2, 1, 1, "CDEFAB"},  {true, 6, 0, 1, "ABCDEF"},  {true, 7, 1, 0, "ABCDEF"},
  };
  for (const auto& c : cases) {
    OCharVector v = Of("ABCDEF");
    int r = c.rotate ? v.Rotate(c.count, c.direction) : v.Shift(c.count, '0', c.direction);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(Text(v), c.after) << c.rotate << " " << c.count << " " << c.direction;
  }
}

TEST(OCharVectorTest, OverlaySetAtAndFills) {
  OCharVector xy = Of("XY");
  OCharVector v = Of("ABCDEF");
  // Overlay positions count from 1: position 5 puts "XY" over the fifth and sixth characters,
  // position 6 keeps only "X", and position 0 writes nothing.
  v.Overlay(xy, 5);
  EXPECT_EQ(Text(v), "ABCDXY");
  v = Of("ABCDEF");
  v.Overlay(xy, 6);
  EXPECT_EQ(Text(v), "ABCDEX");
  v.Overlay(xy, 0);
  EXPECT_EQ(Text(v), "ABCDEX");
  v = Of("ABC");
  // SetAt counts from 0 and pads the gap with blanks: index 8 on "ABC" gives five blanks, then Z.
  v.SetAt('Z', 8);
  EXPECT_EQ(Text(v), "ABC     Z");
  v.SetAt('a', 0);
  EXPECT_EQ(Text(v), "aBC     Z");
  v = Of("ABCDEF");
  // Flag 0 of FillBeside fills after index 2 and flag 1 fills before it; FillUpTo uses the flags
  // the other way round.
  EXPECT_EQ(v.FillBeside(0, 2, '*'), 1);
  EXPECT_EQ(Text(v), "ABC***");
  v = Of("ABCDEF");
  v.FillBeside(1, 2, '*');
  EXPECT_EQ(Text(v), "**CDEF");
  v = Of("ABCDEF");
  v.FillUpTo(1, 2, '*');
  EXPECT_EQ(Text(v), "ABC***");
  v = Of("ABCDEF");
  v.FillUpTo(0, 2, '*');
  EXPECT_EQ(Text(v), "**CDEF");
  v = Of("ABC");
  v.FillUpTo(0, 10, '*');  // never past the end
  EXPECT_EQ(Text(v), "***");
  // The length 3 keeps the byte after the embedded NUL.
  v.FromBytes("a\0b", 3);
  EXPECT_EQ(v.Size(), 3);
  OCharVector copy;
  copy.FromVector(v);
  EXPECT_EQ(copy.Chars(), v.Chars());
}

TEST(OCharVectorTest, CopyRangeThroughCursors) {
  OCharVector src = Of("XYZ");
  OCharVector v = Of("ABCDEF");
  EXPECT_EQ(v.CopyRange(src, 1, 0, 0, 1, 3), 1);
  EXPECT_EQ(Text(v), "AZYXEF");
  v = Of("ABCDEF");
  EXPECT_EQ(v.CopyRange(src, 0, 0, 1, 0, 3), 1);  // into the end, backwards
  EXPECT_EQ(Text(v), "ABCZYX");
  v = Of("ABCDEF");
  EXPECT_EQ(v.CopyRange(src, 0, 1, 0, 4, 3), 0);  // the source runs out after two
  EXPECT_EQ(Text(v), "ABCDYZ");
  v = Of("ABCDEF");
  EXPECT_EQ(v.CopyRange(src, 0, 0, 0, 5, 3), 0);  // the destination runs out after one
  EXPECT_EQ(Text(v), "ABCDEX");
  // The source is read as it stood before the copy: an in-place copy would give "ABCCBA", not the
  // reversed "XEDCBA".
  EXPECT_EQ(v.CopyRange(v, 0, 0, 1, 0, 6), 1);  // from itself
  EXPECT_EQ(Text(v), "XEDCBA");
}

}  // namespace

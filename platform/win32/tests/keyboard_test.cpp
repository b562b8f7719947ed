/*
 * Checks that MapVirtualKeyA's character map gives the layout's character for letters, digits and
 * symbols, and 0 for keys with none; c.code is printed on failure.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "win32/keyboard.h"

TEST(KeyboardLayoutTest, VirtualKeysGiveTheCharactersOfTheLayout) {
  struct Case {
    UINT code;
    UINT want;
  } cases[] = {{'A', 'A'},  {'Z', 'Z'},  {'0', '0'},  {'9', '9'},  {0x60, '0'}, {0x61, '1'}, {0x69, '9'},
               {0x6A, '*'}, {0x6D, '-'}, {0x0D, '\r'}, {0x20, ' '}, {0xBE, '.'}, {0x70, 0},   {0x7A, 0},
               {0x10, 0},   {0x25, 0},   {0xFF, 0}};
  for (const Case& c : cases) EXPECT_EQ(MapVirtualKeyA(c.code, MAPVK_VK_TO_CHAR), c.want) << c.code;
  EXPECT_EQ(MapVirtualKeyA('A', 0), 0u) << "only the character map is kept";
}

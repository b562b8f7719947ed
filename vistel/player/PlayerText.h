// Small wide-text helpers of the screen player.
#pragma once

#include <string>

// Replaces every occurrence of from (searched left to right, not rescanned).
std::u16string sReplaceAllW(std::u16string text, const std::u16string& from, const std::u16string& to);
// a to z become A to Z.
std::u16string sUpperAscii(std::u16string text);
// A narrow ASCII or UTF-8 text as wide.
std::u16string sWide(const std::string& text);
// The C library's atoi over a wide text: blanks, a sign, digits.
int iDecimalValue(const std::u16string& text);
// "#%06X" of the colour.
std::u16string sColourText(int colour);

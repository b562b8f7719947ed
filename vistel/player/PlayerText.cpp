/*
 * Wide-text helpers for the screen player: literal replacement, ASCII upper-casing, narrow-to-wide
 * conversion, a bounded decimal reader and a colour formatter. None of them keeps state between
 * calls.
 */
#include "player/PlayerText.h"

#include <cstdio>

#include "app/VistelLog.h"

std::u16string sReplaceAllW(std::u16string text, const std::u16string& from, const std::u16string& to) {
  // An empty pattern would match at every position and never advance, so the text is returned
  // unchanged.
  if (from.empty()) return text;
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::u16string::npos) {
    text.replace(pos, from.size(), to);
    // Skipping past the inserted text stops a replacement that contains from from being replaced
    // again: replacing "a" by "aa" in "a" gives "aa".
    pos += to.size();
  }
  return text;
}

std::u16string sUpperAscii(std::u16string text) {
  for (char16_t& c : text)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return text;
}

std::u16string sWide(const std::string& text) { return sUtf8ToWide(text); }

int iDecimalValue(const std::u16string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  long long value = 0;
  while (i < text.size() && text[i] >= u'0' && text[i] <= u'9' && value < 100000000) value = value * 10 + (text[i++] - u'0');
  return static_cast<int>(negative ? -value : value);
}

std::u16string sColourText(int colour) {
  char buffer[16];
  // A negative colour prints as its 32-bit unsigned value, so -1 gives "#FFFFFFFF". That is nine
  // characters and fits the 16-byte buffer.
  snprintf(buffer, sizeof(buffer), "#%06X", static_cast<unsigned>(colour));
  return sWide(buffer);
}

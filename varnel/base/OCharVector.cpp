/*
 * Provides a growable character sequence that holds a buffer's text while it is edited in place.
 * Text is loaded with FromText or FromBytes, changed by shifting, rotating, filling, overlaying or
 * copying ranges, and read back with ToText. Directions 0 and 1 choose opposite ends. Any other
 * direction leaves the content unchanged while still reporting success.
 */
#include "base/OCharVector.h"

#include <algorithm>
#include <cstring>

OCharVector::~OCharVector() = default;

void OCharVector::FromText(const char* text) {
  m_chars.clear();
  // A null text leaves the sequence empty.
  if (text) m_chars.assign(text, text + std::strlen(text));
}

void OCharVector::FromVector(const OCharVector& other) {
  if (&other != this) m_chars = other.m_chars;
}

void OCharVector::FromBytes(const char* data, int count) {
  m_chars.clear();
  if (data && count > 0) m_chars.assign(data, data + count);
}

void OCharVector::ToText(std::string& out) const { out.assign(m_chars.begin(), m_chars.end()); }

void OCharVector::SetAt(char ch, unsigned index) {
  if (index < m_chars.size()) {
    m_chars[index] = ch;
    return;
  }
  // Writing past the end pads the gap with spaces. For example, "AB" with 'Z' at index 4 becomes
  // "AB  Z".
  m_chars.resize(index, ' ');
  m_chars.push_back(ch);
}

int OCharVector::Shift(unsigned count, char fill, int direction) {
  // A count larger than the text returns 0 and changes nothing. For example, "12345" shifted by 2
  // with '0' becomes "00123" for direction 0 and "34500" for direction 1.
  if (m_chars.size() < count) return 0;
  if (direction == 0) {
    m_chars.erase(m_chars.end() - count, m_chars.end());
    m_chars.insert(m_chars.begin(), count, fill);
  } else if (direction == 1) {
    m_chars.erase(m_chars.begin(), m_chars.begin() + count);
    m_chars.insert(m_chars.end(), count, fill);
  }
  return 1;
}

int OCharVector::Rotate(unsigned count, int direction) {
  if (m_chars.size() < count) return 0;
  // For example, "12345" rotated by 2 becomes "45123" for direction 0 and "34512" for direction 1.
  if (direction == 0)
    std::rotate(m_chars.begin(), m_chars.end() - count, m_chars.end());
  else if (direction == 1)
    std::rotate(m_chars.begin(), m_chars.begin() + count, m_chars.end());
  return 1;
}

void OCharVector::Overlay(const OCharVector& src, int pos) {
  // The position is 1-based, and the text never grows. For example, "ABCDE" with "xy" at 2 becomes
  // "AxyDE".
  if (pos < 1) return;
  size_t at = static_cast<size_t>(pos - 1);
  for (size_t i = 0; i < src.m_chars.size() && at + i < m_chars.size(); ++i) m_chars[at + i] = src.m_chars[i];
}

// Direction 0 fills after `pos`, and direction 1 fills before it. For example, "12345" at 2 with
// '*' becomes "123**" for direction 0 and "**345" for direction 1.
int OCharVector::FillBeside(int direction, unsigned pos, char value) {
  for (size_t i = 0; i < m_chars.size(); ++i)
    if ((direction == 0 && i > pos) || (direction == 1 && i < pos)) m_chars[i] = value;
  return 1;
}

// Direction 0 fills indexes below `n`, and direction 1 fills indexes above it. For example,
// "12345" with n = 2 becomes "**345" for direction 0 and "123**" for direction 1.
int OCharVector::FillUpTo(int direction, int n, char value) {
  long long size = static_cast<long long>(m_chars.size());
  for (long long i = 0; i < size; ++i)
    if ((direction == 0 && i < n) || (direction == 1 && i > n)) m_chars[static_cast<size_t>(i)] = value;
  return 1;
}

int OCharVector::CopyRange(const OCharVector& src, int srcDirection, int srcPos, int dstDirection, int dstPos,
                           int count) {
  // Copies through a snapshot, so src may be this vector.
  std::vector<char> from = src.m_chars;
  tCharCursor s{&from, srcDirection, srcPos, static_cast<int>(from.size())};
  tCharCursor d{&m_chars, dstDirection, dstPos, static_cast<int>(m_chars.size())};
  for (int i = 0; i < count; ++i) {
    // Copying stops with 0 as soon as either cursor becomes invalid, and the characters already
    // copied stay.
    if (!s.IsValid() || !d.IsValid()) return 0;
    m_chars[static_cast<size_t>(d.Index())] = from[static_cast<size_t>(s.Index())];
    s.Advance();
    d.Advance();
  }
  return 1;
}

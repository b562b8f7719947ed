// The working form of a shared buffer's text while it is shifted, rotated,
// overwritten or padded: single-byte characters, no terminating NUL.
#pragma once

#include <string>
#include <vector>

class OCharVector;

// A position that walks a vector from its start (direction 0) or its end (1).
struct tCharCursor {
  const std::vector<char>* vector;
  int direction;
  int steps;
  int size;  // the vector's size when the cursor was made
  int Index() const { return direction == 0 ? steps : size - steps - 1; }
  bool IsValid() const { return Index() >= 0 && Index() < size; }
  void Advance() { ++steps; }
};

class OCharVector {
 public:
  OCharVector() = default;
  virtual ~OCharVector();

  void FromText(const char* text);
  void FromVector(const OCharVector& other);
  void FromBytes(const char* data, int count);
  void ToText(std::string& out) const;
  // Appends blanks up to index first when index is at or past the end.
  void SetAt(char ch, unsigned index);
  // 0 when the vector is shorter than count, else 1. Direction 0 moves the
  // characters towards the end, 1 towards the start; others change nothing.
  int Shift(unsigned count, char fill, int direction);
  int Rotate(unsigned count, int direction);
  // Writes src over this vector from 1-based position pos; the size stays.
  void Overlay(const OCharVector& src, int pos);
  // Direction 0: every character after index pos; 1: every one before it.
  int FillBeside(int direction, unsigned pos, char value);
  // Direction 0: indexes 0..n-1; 1: indexes n+1 to the end.
  int FillUpTo(int direction, int n, char value);
  // 0 as soon as either cursor leaves its vector (earlier characters stay).
  int CopyRange(const OCharVector& src, int srcDirection, int srcPos, int dstDirection, int dstPos, int count);

  const std::vector<char>& Chars() const { return m_chars; }
  int Size() const { return static_cast<int>(m_chars.size()); }

 private:
  std::vector<char> m_chars;
};

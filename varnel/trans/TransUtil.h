// Small helpers of the transaction code.
#pragma once

#include <cstddef>

// Zeroes memory that held card or PIN data (not left out by the optimiser).
inline void vWipeMemory(void* p, size_t n) {
  volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
  while (n--) *v++ = 0;
}

#include <cstring>

// Copies text into a field of n bytes, cut to n - 1 characters and NUL-terminated.
inline void vCopyText(char* field, size_t n, const char* text) {
  if (!field || n == 0) return;
  const size_t len = text ? strnlen(text, n - 1) : 0;
  if (len) memcpy(field, text, len);
  field[len] = '\0';
}

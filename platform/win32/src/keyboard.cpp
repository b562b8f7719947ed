// The keyboard layout: virtual-key codes to characters.
#include <windows.h>

#include "win32/keyboard.h"

// Only the key-to-character map type is answered, and any code not listed gives 0. Letter keys
// come back as their own codes, which are the upper-case characters.
UINT MapVirtualKeyA(UINT code, UINT mapType) {
  if (mapType != MAPVK_VK_TO_CHAR) return 0;
  if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z')) return code;
  // For example 0x63 gives '0' + 3, that is '3'.
  if (code >= 0x60 && code <= 0x69) return '0' + (code - 0x60);  // the number pad's digits
  switch (code) {
    case 0x08: return 0x08;  // backspace
    case 0x09: return '\t';
    case 0x0D: return '\r';
    case 0x1B: return 0x1B;
    case 0x20: return ' ';
    case 0x6A: return '*';
    case 0x6B: return '+';
    case 0x6D: return '-';
    case 0x6E: return '.';
    case 0x6F: return '/';
    case 0xBA: return ';';
    case 0xBB: return '=';
    case 0xBC: return ',';
    case 0xBD: return '-';
    case 0xBE: return '.';
    case 0xBF: return '/';
    case 0xC0: return '`';
    case 0xDB: return '[';
    case 0xDC: return '\\';
    case 0xDD: return ']';
    case 0xDE: return '\'';
    default: return 0;
  }
}

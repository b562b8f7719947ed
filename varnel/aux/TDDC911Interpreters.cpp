/*
 * Turns a DDC-911 solicited status text into its fixed output form. The dispenser interpreter
 * reads fixed positions of the text and the cash box supply states into eight result bytes, then
 * writes them as digit text through ToDigitText. The depository interpreter passes the first four
 * characters through. Both read m_strStatus, set by the constructor or SetData, write into the
 * caller's buffer and return it, or null on bad arguments or an empty status.
 */
#include "aux/TDDC911Interpreters.h"

#include <cstdlib>
#include <cstring>

#include "cash/CashUnits.h"

namespace {

int iDigit(const std::string& s, size_t at) {
  // The digit at a position, or 0 when the position is past the end or holds no digit.
  return at < s.size() && s[at] >= '0' && s[at] <= '9' ? s[at] - '0' : 0;
}

int iTwoDigits(const std::string& s, size_t at) {
  // Two characters read by atoi: "12" gives 12, "7x" gives 7, and a position past the end gives a
  // shorter text or 0.
  char text[3] = {at < s.size() ? s[at] : '\0', at + 1 < s.size() ? s[at + 1] : '\0', '\0'};
  return atoi(text);
}

// The supply bits of a box's status: '1' low 0x10, '2' empty 0x08.
uint8_t bySupplyBits(const tCashBoxInfo* boxes, int box) {
  if (!boxes) return 0;
  // An index outside 0 to 4 reads box 0, so no cassette found (index -1) also reads box 0.
  if (box < 0 || box > 4) box = 0;
  const char status = boxes[box].cStatus;
  return status == '1' ? 0x10 : status == '2' ? 0x08 : 0;
}

}  // namespace

char* TCustomProtocolStatusInterpreter::ToDigitText(char* output, int length, const uint8_t* bytes, int count) {
  // With 2 x count under 512, the text buffer always keeps its terminator; 8 bytes give 16
  // characters.
  if (!output || length <= 0 || !bytes || count <= 0 || 2 * count >= 512) return nullptr;
  char text[512] = {};
  for (int i = 0; i < count; ++i) {
    // A nibble above 9 gives a character past '9': byte 0xCC becomes "<<".
    text[2 * i] = static_cast<char>(0x30 + (bytes[i] >> 4));
    text[2 * i + 1] = static_cast<char>(0x30 + (bytes[i] & 0x0F));
  }
  // The output gets at most length characters and is terminated only when length exceeds the text.
  strncpy(output, text, static_cast<size_t>(length));
  return output;
}

int TDDC911DispenserSolicitedInterpreter::iStateClass(char c) {
  if (c == '@') return 4;
  if (c >= 'A' && c <= 'H') return 1;
  if (c >= 'a' && c <= 'h') return 2;
  if (c == 'J') return 3;
  if (c == '_') return 5;
  return 0;
}

char* TDDC911DispenserSolicitedInterpreter::Interpret(char* output, int length, const void* extra) {
  if (!output || length == 0 || m_strStatus.empty()) return nullptr;
  const std::string& s = m_strStatus;
  const tCashBoxInfo* boxes = static_cast<const tCashBoxInfo*>(extra);
  int first = 0, last = 0;
  // Cassette n has its state letter at 9n-4 (5, 14, 23, 32) and its two-digit bill count at 9n-3;
  // first and last are the first and last cassettes of class 1 to 3.
  for (int n = 1; n <= 4; ++n) {
    const size_t at = static_cast<size_t>(9 * n - 4);
    const int cls = at < s.size() ? iStateClass(s[at]) : 0;
    if (cls < 1 || cls > 3) continue;
    if (!first) first = n;
    last = n;
  }
  auto bills = [&s](int n) { return static_cast<uint8_t>(iTwoDigits(s, static_cast<size_t>(9 * n - 3))); };
  // When no cassette qualifies, bytes 2 and 3 keep the values of an earlier Interpret call on this
  // object.
  if (first) m_abyResult[2] = bills(first);
  if (last && last != first) m_abyResult[3] = bills(last);
  const int errorClass = iDigit(s, 0);
  const int errorCode = iTwoDigits(s, 1);
  int e = 0;
  switch (errorClass) {
    case 1: case 2: e = 4; break;
    case 3: e = 1; break;
    case 4: e = 5; break;
    case 5: e = 2; break;
    default: e = 0; break;
  }
  // Code 79 adds bit 8 to the mapped class: a status starting "479" gives 5 | 8 = 13 in bytes 4
  // and 5.
  if (errorCode == 79) e |= 8;
  m_abyResult[4] = m_abyResult[5] = static_cast<uint8_t>(e);
  m_abyResult[6] = errorCode == 78 ? 0xCC : 0;
  m_abyResult[7] = 0;
  // A '0' in the fourth character sets the top bit of bytes 0 and 1.
  const bool fourthZero = s.size() > 3 && s[3] == '0';
  uint8_t f = fourthZero ? 0x80 : 0;
  f |= bySupplyBits(boxes, first - 1);
  m_abyResult[0] = f;
  if (fourthZero) f |= 0x80;
  f |= bySupplyBits(boxes, last - 1);
  // Byte 1 is byte 0 plus the last cassette's supply bits.
  m_abyResult[1] = f;
  return ToDigitText(output, length, m_abyResult, 8);
}

char* TDDC911DepositorySolicitedInterpreter::Interpret(char* output, int length, const void*) {
  if (!output || length == 0 || m_strStatus.empty()) return nullptr;
  // The output may be the status text itself.
  const std::string head = m_strStatus.substr(0, 4);
  char text[5] = {};
  // A status shorter than four characters is copied whole, and the rest of text stays zero.
  memcpy(text, head.data(), head.size());
  strncpy(output, text, static_cast<size_t>(length));
  return output;
}

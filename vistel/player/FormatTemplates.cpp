// Display templates of amounts, dates and references.
#include "player/FormatTemplates.h"

namespace {

// Picture letters that consume one input character; sRender moves to the next input character only
// on these.
bool bInputPlace(char16_t p) {
  return p == u'9' || p == u'Z' || p == u'A' || p == u'V' || p == u'W' || p == u'X';
}
bool bDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// Field letters stand for m_strField4, m_strField5 and m_strField6 instead of reading input.
bool bField(char16_t p) { return p == u'4' || p == u'5' || p == u'6'; }

enum { kPlain = 0, kFixed = 1, kRight = 2, kLeft = 3, kInner = 4 };

}  // namespace

std::u16string sBuiltinBufferTemplate(int number) {
  static const char16_t* const kTemplates[] = {
      u"C04ZZZZ5ZZ9699",
      u"XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX",
      u"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
      u"XXXXXXXXXXXXXXXX",
      u"AA",
      u"XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX",
      u"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
      u"C04ZZZ5ZZZ5ZZ96",
      u"C04ZZZZZ9699",
      u"C04ZZZZZZZZZ9699",
      u"C04ZZZZZZZZ96999",
  };
  // Numbers 1 to 11 select the matching entry; any other number falls back to the seventh entry.
  if (number >= 1 && number <= 11) return kTemplates[number - 1];
  return kTemplates[6];
}

// Field 6 starts as "." while fields 4 and 5 start empty.
FormatTemplates::FormatTemplates() : m_strField6(u".") {}

int FormatTemplates::iParse(const std::u16string& strTemplate) {
  m_iKind = 0;
  m_bNoFill = 0;
  m_strTemplate = m_strWork = strTemplate;
  if (!strTemplate.empty() && strTemplate[0] == u'I') m_bNoFill = 1;
  int places = 0;
  // The count includes the kind letter only when it is itself a place letter; for example "C04ZZ9"
  // has 3 places.
  for (char16_t c : strTemplate)
    if (bInputPlace(c)) ++places;
  return places;
}

// Digit places 9 and Z show a blank for a non-digit or under the left kind; with no input left, 9
// pads with "0" while Z and the letter places give nothing. Fields 4 and 6 always appear, field 5
// only beside input, and any other character is copied as it stands.
std::u16string FormatTemplates::sPiece(char16_t p, char16_t c, bool haveInput) const {
  const int k = m_iKind;
  switch (p) {
    case u'9':
      if (!haveInput) return u"0";
      return bDigit(c) && k != kLeft ? std::u16string(1, c) : u" ";
    case u'Z':
      if (!haveInput) return u"";
      return bDigit(c) && k != kLeft ? std::u16string(1, c) : u" ";
    case u'A': return haveInput ? std::u16string(1, c) : u"";
    case u'V':
      if (!haveInput) return u"";
      return k == kRight || k == kLeft ? u" " : std::u16string(1, c);
    case u'W':
      if (!haveInput) return u"";
      return k == kRight || k == kLeft ? u" " : u"X";
    case u'X':
      if (!haveInput) return u"";
      return k == kLeft ? u" " : u"X";
    case u'4': return m_strField4;
    case u'5': return haveInput ? m_strField5 : u"";
    case u'6': return m_strField6;
    default: return std::u16string(1, p);
  }
}

std::u16string FormatTemplates::sRender(const std::u16string& picture, const std::u16string& input,
                                        bool rightToLeft) const {
  const size_t np = picture.size(), ns = input.size();
  // Right to left, both strings are read from their ends and pieces are prepended, so the last
  // input characters line up under the last picture characters.
  auto P = [&](size_t i) { return rightToLeft ? picture[np - 1 - i] : picture[i]; };
  auto S = [&](size_t j) { return rightToLeft ? input[ns - 1 - j] : input[j]; };
  std::u16string out;
  auto add = [&](const std::u16string& piece) { out = rightToLeft ? piece + out : out + piece; };
  size_t i = 0, j = 0;
  while (i < np && j < ns) {
    const char16_t p = P(i), c = S(j);
    const std::u16string piece = sPiece(p, c, true);
    // Example, right to left, picture "ZZ5ZZ", input "00012": "1" and "2" are placed; at the field
    // the look-ahead meets only fields and Z over '0' up to the end, so rendering stops, and
    // padding to 4 non-'5' places gives "  12".
    if (rightToLeft && ((p == u'Z' && c == u'0') || bField(p))) {
      // Leading zeros and the separators between them are not shown.
      size_t a = i, b = j;
      bool restZero = true;
      while (a < np && b < ns) {
        const char16_t q = P(a);
        if (bField(q)) {
          ++a;
        } else if (q == u'Z' && S(b) == u'0') {
          ++a;
          ++b;
        } else {
          restZero = false;
          break;
        }
      }
      if (restZero) break;
    }
    // Only input places advance the input index, so fixed letters and fields are emitted without
    // using an input character.
    if (bInputPlace(p)) ++j;
    add(piece);
    ++i;
  }
  // The rest of the picture is rendered with no input unless no-fill is set or the kind is left
  // while reading left to right.
  if (!m_bNoFill && !(m_iKind == kLeft && !rightToLeft))
    for (; i < np; ++i) add(sPiece(P(i), 0, false));
  if (rightToLeft) {
    size_t width = 0;
    for (char16_t c : picture)
      if (c != u'5') ++width;
    // Right-to-left output is padded with leading blanks up to the picture length, not counting
    // '5' fields, which may render empty.
    if (out.size() < width) out.insert(0, width - out.size(), u' ');
  }
  return out;
}

int FormatTemplates::iFormat(std::u16string input, std::u16string* out) {
  if (!out) return 0;
  out->clear();
  m_iKind = kPlain;
  m_strWork = m_strTemplate;
  if (!m_strTemplate.empty()) {
    switch (m_strTemplate[0]) {
      case u'B': m_iKind = kFixed; break;
      case u'C': m_iKind = kRight; break;
      case u'D': m_iKind = kLeft; break;
      case u'I': m_iKind = kInner; m_bNoFill = 1; break;
      default: break;
    }
    if (m_iKind != kPlain) m_strWork = m_strTemplate.substr(1);
  }
  switch (m_iKind) {
    case kPlain: *out = sRender(m_strWork, input, false); break;
    // The fixed kind emits the template's own characters, one for each input character up to the
    // shorter length, with characters outside 0x20 to 0x60 shown as blanks.
    case kFixed: {
      const size_t n = std::min(m_strWork.size(), input.size());
      for (size_t i = 0; i < n; ++i) {
        const char16_t c = m_strWork[i];
        *out += c < 0x20 || c > 0x60 ? u' ' : c;
      }
      break;
    }
    case kRight:
    case kLeft: {
      if (m_strWork.size() < 2) break;
      // The first two picture characters form a prefix; "04" is replaced by m_strField4, and any
      // other pair is shown as written.
      std::u16string prefix = m_strWork.substr(0, 2);
      if (prefix == u"04") prefix = m_strField4;
      *out = prefix;
      if (m_strWork.size() < 3) break;
      *out += sRender(m_strWork.substr(2), input, m_iKind == kRight);
      break;
    }
    case kInner: {
      if (m_strWork.size() < 4) break;
      // m_strTemplate itself is shortened by three more characters, so the recursive call reads a
      // new kind letter from it, and later calls without a new iParse also start from this
      // shortened template.
      m_strTemplate = m_strWork = m_strWork.substr(3);
      if (!input.empty()) return iFormat(input, out);
      const std::u16string placeholder = u"../../../..";
      *out = placeholder.substr(0, std::min(placeholder.size(), m_strWork.size()));
      break;
    }
    default: break;
  }
  return 0;
}

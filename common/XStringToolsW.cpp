// The wide (UTF-16) text class.
#include <algorithm>
#include <cstring>

#include <windows.h>

#include "XStringTools.h"
#include "XStringToolsImpl.h"

using xstr::FormatSpec;
using xstr::VaArgs;

namespace {

// Each byte becomes one UTF-16 unit of the same value, with no code-page conversion, so the ASCII
// digits, signs and letters of formatted numbers keep their meaning.
std::u16string WidenAscii(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  for (unsigned char ch : text) out.push_back(static_cast<char16_t>(ch));
  return out;
}

// A narrow argument text (ANSI code page) as wide text.
std::u16string WidenNarrow(const char* text) { return platform::ToWide(text, CP_ACP); }

// Precision cuts the item before padding, and width pads to its own length. For example, b with
// width 4 gets three spaces in front; the zero flag pads with 0, and only on the left.
void AppendItem(std::u16string& out, std::u16string item, const FormatSpec& spec) {
  if (spec.precision >= 0 && item.size() > static_cast<size_t>(spec.precision)) item.resize(spec.precision);
  size_t width = spec.width < 0 ? 0 : static_cast<size_t>(spec.width);
  size_t pad = width > item.size() ? width - item.size() : 0;
  if (spec.left) {
    out += item;
    out.append(pad, u' ');
  } else {
    out.append(pad, spec.zero ? u'0' : u' ');
    out += item;
  }
}

// Formats the whole text into out (no buffer to overrun).
void FormatWide(std::u16string& out, const char16_t* format, VaArgs& args) {
  for (const char16_t* p = format; *p;) {
    if (*p != u'%') {
      out.push_back(*p++);
      continue;
    }
    if (p[1] == u'%') {
      out.push_back(u'%');
      p += 2;
      continue;
    }
    FormatSpec spec;
    p = xstr::ParseSpec(p + 1, spec, args);
    int c = spec.conversion;
    // In this wide formatter, s and c mean wide text by default. hs and hc, and S or C without an
    // l or w prefix, take narrow ANSI text; ls and ws stay wide.
    bool narrow = ((c == 's' || c == 'c') && spec.size == FormatSpec::kShort) ||
                  ((c == 'S' || c == 'C') && spec.size != FormatSpec::kLong && spec.size != FormatSpec::kWide);
    if (c == 's' || c == 'S') {
      const void* text = va_arg(args.ap, const void*);
      // A null pointer prints as (null), which precision and width then shape like any other text.
      std::u16string item = u"(null)";
      if (text)
        item = narrow ? WidenNarrow(static_cast<const char*>(text)) : std::u16string(static_cast<const char16_t*>(text));
      AppendItem(out, item, spec);
    } else if (c == 'c' || c == 'C') {
      int ch = va_arg(args.ap, int);
      char16_t wide = narrow ? static_cast<char16_t>(static_cast<unsigned char>(ch)) : static_cast<char16_t>(ch);
      FormatSpec charSpec = spec;
      // Precision is dropped for c, so a precision of 0 cannot erase the character.
      charSpec.precision = -1;
      AppendItem(out, std::u16string(1, wide), charSpec);
    } else if (xstr::IsIntegerConversion(c) || xstr::IsFloatConversion(c) || c == 'p') {
      // Numbers and pointers go through the narrow formatter and are then widened unit by unit.
      out += WidenAscii(xstr::FormatNumber(spec, args));
    } else if (c == 'n') {
      int* count = va_arg(args.ap, int*);
      // The count covers only units produced by this call, not any text that AppendFormat later
      // appends them to.
      if (count) *count = static_cast<int>(out.size());
    } else {
      XASSERT(false, "FALSE");
      // After the assertion, an unknown letter is dropped and formatting goes on; only a format
      // that ended in mid-spec stops the loop.
      if (c == 0) return;
    }
  }
}

}  // namespace

XStringToolsW::XStringToolsW(const char16_t* text) : std::u16string(text ? text : u"") {}

XStringToolsW::XStringToolsW(const char16_t* text, int pos, int count) {
  size_t len = xstr::Length(text);
  // A negative pos, a count of 0 or less, or a pos at or past the end leaves the text empty. A
  // null text has length 0 and also ends here.
  if (pos < 0 || count <= 0 || static_cast<size_t>(pos) >= len) return;
  // count is cut at the end of the text: abcdef from 4 for 10 takes ef.
  assign(text + pos, std::min(len - static_cast<size_t>(pos), static_cast<size_t>(count)));
}

XStringToolsW::XStringToolsW(const char16_t* first, const char16_t* last) {
  // A null first, or an empty or reversed range, leaves the text empty.
  if (first && last > first) assign(first, last);
}

XStringToolsW::XStringToolsW(const std::u16string& text) : std::u16string(text) {}
XStringToolsW::XStringToolsW(std::u16string&& text) : std::u16string(std::move(text)) {}

XStringToolsW& XStringToolsW::operator=(const std::u16string& text) {
  std::u16string::operator=(text);
  return *this;
}

XStringToolsW& XStringToolsW::operator=(const char16_t* text) {
  std::u16string::operator=(text ? text : u"");
  return *this;
}

XStringToolsW& XStringToolsW::operator=(char16_t ch) {
  std::u16string::operator=(ch);
  return *this;
}

XStringToolsW& XStringToolsW::TrimRight(const char16_t* set) {
  XASSERT(set != nullptr, "lpszTaget != NULL");
  if (set) xstr::TrimRightChars(*this, set);
  return *this;
}

XStringToolsW& XStringToolsW::TrimLeft(const char16_t* set) {
  XASSERT(set != nullptr, "lpszTaget != NULL");
  if (set) xstr::TrimLeftChars(*this, set);
  return *this;
}

XStringToolsW& XStringToolsW::Trim(const char16_t* set) {
  TrimLeft(set);
  // TrimLeft has already reported a null set, so TrimRight is skipped to avoid a second report.
  return set ? TrimRight(set) : *this;
}

XStringToolsW& XStringToolsW::MakeUpper() {
  for (auto& ch : *this) ch = xstr::ToUpper(ch);
  return *this;
}

XStringToolsW& XStringToolsW::MakeLower() {
  for (auto& ch : *this) ch = xstr::ToLower(ch);
  return *this;
}

bool XStringToolsW::IsDigit() const { return xstr::AllDigits(*this); }

std::vector<XStringToolsW> XStringToolsW::Split(const char16_t* delimiter) const {
  std::vector<XStringToolsW> pieces;
  Split(delimiter, pieces);
  return pieces;
}

void XStringToolsW::Split(const char16_t* delimiter, std::vector<XStringToolsW>& pieces) const {
  // The cast makes SplitText cut std::u16string pieces, which the vector turns into XStringToolsW
  // objects through the std::u16string constructors.
  xstr::SplitText(static_cast<const std::u16string&>(*this), delimiter, pieces);
}

XStringToolsW& XStringToolsW::Format(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args, 1);
  va_end(args);
  return *this;
}

XStringToolsW& XStringToolsW::AppendFormat(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args, 2);
  va_end(args);
  return *this;
}

XStringToolsW& XStringToolsW::FormatV(const char16_t* format, va_list args, int mode) {
  XASSERT(format != nullptr, "lpszFormat != NULL");
  if (!format) return *this;
  std::u16string text;
  VaArgs a;
  // Formatting reads from a copy, so the caller's va_list is never advanced by va_arg here.
  va_copy(a.ap, args);
  FormatWide(text, format, a);
  va_end(a.ap);
  // Mode 1 replaces the text and any other mode appends, so Format and AppendFormat differ only in
  // the number they pass.
  if (mode == 1)
    assign(text);
  else
    append(text);
  return *this;
}

int XStringToolsW::iFormattedLength(const char16_t* format, va_list args) {
  // The length is exact: the text is formatted in full on a throwaway object and then measured. A
  // null format gives 0.
  if (!format) return 0;
  XStringToolsW text;
  text.FormatV(format, args, 1);
  return static_cast<int>(text.size());
}

XStringToolsW& XStringToolsW::FormatStream(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  FormatStreamV(format, args, 1);
  va_end(args);
  return *this;
}

XStringToolsW& XStringToolsW::FormatStreamV(const char16_t* format, va_list args, int mode) {
  return FormatV(format, args, mode == 1 ? 1 : 2);
}

// Parsing upper-cases this text in place as a side effect.
uint32_t XStringToolsW::HexToInt() { return xstr::HexValue(*this); }

bool XStringToolsW::Replace(const char16_t* oldText, const char16_t* newText) {
  return xstr::ReplaceAll(*this, oldText, newText);
}

XStringToolsW& XStringToolsW::Remove(char16_t ch) {
  xstr::RemoveChar(*this, ch);
  return *this;
}

XStringToolsW& XStringToolsW::Remove(const char16_t* text) {
  xstr::RemoveFirstCharOf(*this, text);
  return *this;
}

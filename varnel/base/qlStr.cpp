/*
 * Implements qlStr, a NUL-terminated text that lives in a 20-byte inline buffer until it needs
 * more, then in a heap block whose size is a multiple of 32. Also provides the qlstr free
 * functions for comparison, search, wildcard matching and bounded copying. Every mutator keeps
 * m_data[m_len] == '\0', and all growth goes through Reserve. Methods that may read their own
 * buffer copy the input first, because Reserve can free the block that input points into. The path
 * helpers treat both '/' and '\' as separators.
 */
#include "base/qlStr.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

#include "XStringTools.h"

namespace {

// The inline size includes the terminator, so at most 19 characters stay inline.
const int kInline = 20;
// One byte is kept for the terminator, so formatted results keep at most 31998 characters.
const int kFormatBuffer = 31999;

// Only ASCII letters are mapped; all other bytes pass through unchanged.
char Upper(char ch) { return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 32) : ch; }
char Lower(char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch + 32) : ch; }
bool IsSeparator(char ch) { return ch == '/' || ch == '\\'; }
int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Returns -1 when there is no separator, so callers that add 1 get position 0.
int LastSeparator(const char* text, int len) {
  for (int i = len - 1; i >= 0; --i)
    if (IsSeparator(text[i])) return i;
  return -1;
}

// Compares up to n characters (n < 0: whole texts) with a character mapping.
template <class Map>
int CompareWith(const char* a, const char* b, int n, Map map) {
  if (!a) a = "";
  if (!b) b = "";
  for (int i = 0; n < 0 || i < n; ++i) {
    char ca = map(a[i]), cb = map(b[i]);
    // Bytes are compared as unsigned, so bytes above 127 sort after ASCII. The result is reduced
    // to -1, 0 or 1.
    if (ca != cb) return Sign(static_cast<unsigned char>(ca) - static_cast<unsigned char>(cb));
    if (!ca) break;
  }
  return 0;
}

int PathCompare(const char* a, const char* b, int n) {
  if (!a) a = "";
  if (!b) b = "";
  auto map = [](char c) { return c == '\\' ? '/' : Lower(c); };
  for (int i = 0; n < 0 || i < n; ++i) {
    char ca = map(a[i]), cb = map(b[i]);
    if (ca != cb) {
      // When the texts differ and one side is at a separator or its end, that side sorts lower.
      // For example, "dir/a" against "dira" differs at index 3 with '/' against 'a', giving -1.
      if (ca == '/' || ca == 0) return -1;
      if (cb == '/' || cb == 0) return 1;
      return Sign(static_cast<unsigned char>(ca) - static_cast<unsigned char>(cb));
    }
    if (!ca) break;
  }
  return 0;
}

}  // namespace

// Does not free a heap block; it is only for fresh objects or after FreeBuffer.
void qlStr::Init() {
  m_len = 0;
  m_data = m_buffer;
  m_capacity = kInline;
  std::memset(m_buffer, 0, sizeof m_buffer);
}

void qlStr::Reserve(int needed, bool keep) {
  // Enough room means no change at all, even when keep is false.
  if (m_capacity >= needed) return;
  XASSERT(needed > 0, "amount > 0");
  if (needed <= 0) return;
  // Rounds up to a multiple of 32: needed 21 gives 32, and needed 41 gives 64.
  int capacity = (needed + 31) / 32 * 32;
  char* block = new char[static_cast<size_t>(capacity)];
  if (keep)
    std::memcpy(block, m_data, static_cast<size_t>(m_len) + 1);
  else {
    block[0] = '\0';
    m_len = 0;
  }
  // The old block is freed only after the copy; the inline buffer is never deleted.
  if (m_data != m_buffer) delete[] m_data;
  m_data = block;
  m_capacity = capacity;
}

void qlStr::FreeBuffer() {
  if (m_data != m_buffer) delete[] m_data;
  m_data = m_buffer;
  m_capacity = kInline;
  m_len = 0;
  m_buffer[0] = '\0';
}

void qlStr::Empty() {
  FreeBuffer();
  Init();
}

void qlStr::MakeEmpty() {
  // Capacity is always at least 20, so this keeps any heap block, unlike Empty.
  Reserve(1, true);
  m_len = 0;
  m_data[0] = '\0';
}

void qlStr::Assign(const char* text) {
  if (!text) {
    MakeEmpty();
    return;
  }
  if (text == m_data) return;
  // A tail of its own text overlaps the destination, so memmove is used and no Reserve is called.
  // A pointer at the terminator gives an empty text.
  if (text > m_data && text <= m_data + m_len) {  // a tail of our own text
    int n = static_cast<int>(std::strlen(text));
    XASSERT(n < m_len, "strlen( text ) < (unsigned)len");
    std::memmove(m_data, text, static_cast<size_t>(n) + 1);
    m_len = n;
    return;
  }
  int n = static_cast<int>(std::strlen(text));
  // The text lies outside the buffer here, so freeing the old block cannot touch it.
  Reserve(n + 1, false);
  std::memcpy(m_data, text, static_cast<size_t>(n) + 1);
  m_len = n;
}

void qlStr::Copy(const qlStr& other) {
  if (&other == this) return;
  // Empty frees any heap block first, so the copy gets storage sized for the other text.
  Empty();
  Set(other);
}

void qlStr::Copy(const char* text) {
  // Empty may free the block that text points into, so its characters are saved first.
  std::string keep = text ? text : "";  // the text may lie in our own buffer
  Empty();
  if (text) Assign(keep.c_str());
}

void qlStr::Set(const qlStr& other) {
  if (&other == this) return;
  Reserve(other.m_len + 1, false);
  std::memcpy(m_data, other.m_data, static_cast<size_t>(other.m_len) + 1);
  m_len = other.m_len;
}

void qlStr::Fill(char ch, unsigned n) {
  // n characters plus the terminator; for example, n = 40 reserves 41 and gets capacity 64.
  Reserve(static_cast<int>(n) + 1, false);
  std::memset(m_data, ch, n);
  m_len = static_cast<int>(n);
  m_data[m_len] = '\0';
}

void qlStr::Append(const char* text, int n) {
  if (!text || n <= 0) return;
  int count = 0;
  while (count < n && text[count]) ++count;
  // Reserve may free the heap block this text lies in, so it is copied before growing.
  std::string copy(text, static_cast<size_t>(count));  // the text may lie in our own buffer
  Reserve(m_len + count + 1, true);
  std::memcpy(m_data + m_len, copy.data(), static_cast<size_t>(count));
  m_len += count;
  m_data[m_len] = '\0';
}

void qlStr::Append(const char* text) {
  if (text) Append(text, static_cast<int>(std::strlen(text)));
}

void qlStr::Append(const qlStr& other) { Append(other.m_data, other.m_len); }

void qlStr::AddChar(char ch) {
  // One byte for the new character and one for the terminator.
  Reserve(m_len + 2, true);
  m_data[m_len++] = ch;
  m_data[m_len] = '\0';
}

void qlStr::Truncate(int pos) {
  // Only shortens: a negative pos or one at or past the length is ignored. Capacity stays the
  // same.
  if (pos >= 0 && pos < m_len) {
    m_len = pos;
    m_data[pos] = '\0';
  }
}

const char* qlStr::At(int index) const {
  XASSERT(index >= 0 && index <= m_len, "( index >= 0 ) && ( index <= len )");
  // An out-of-range index yields the terminator, so GetAt returns '\0'. index == m_len is allowed.
  if (index < 0 || index > m_len) return m_data + m_len;
  return m_data + index;
}

char qlStr::GetAt(int index) const { return *At(index); }

int qlStr::ReverseFind(char ch) const {
  for (int i = m_len - 1; i >= 0; --i)
    if (m_data[i] == ch) return i;
  return -1;
}

int qlStr::Find(const char* text, bool caseSensitive, int from, int end) const {
  return qlstr::FindText(m_data, text, caseSensitive, from, end);
}

void qlStr::Mid(int pos, int count, qlStr& out) const {
  // pos at or past the length gives an empty result, so Mid(6, 1) of "abcdef" is "".
  if (m_len == 0 || count <= 0 || pos < 0 || pos >= m_len) {
    out.MakeEmpty();
    return;
  }
  if (count > m_len - pos) count = m_len - pos;
  // Copied out first because out may be this same object.
  std::string part(m_data + pos, static_cast<size_t>(count));
  out.Assign(part.c_str());
}

void qlStr::Left(int count, qlStr& out) const { Mid(0, count, out); }

void qlStr::Right(int count, qlStr& out) const {
  // Right(2) of "abcdef" becomes Mid(4, 2), which gives "ef"; a larger count takes the whole text.
  if (count >= m_len) count = m_len;
  Mid(m_len - count, count, out);
}

void qlStr::TrimLeft(char ch) {
  int i = 0;
  while (i < m_len && m_data[i] == ch) ++i;
  // Moves the remainder through Assign's tail path, an in-place memmove.
  if (i) Assign(m_data + i);
}

void qlStr::TrimRight(char ch) {
  int n = m_len;
  while (n > 0 && m_data[n - 1] == ch) --n;
  Truncate(n);
}

bool qlStr::TrimLeftOnce(const char* text) {
  int n = text ? static_cast<int>(std::strlen(text)) : 0;
  // An empty or null text returns false, which is what ends the loops in TrimLeft and TrimRight.
  if (n == 0 || n > m_len || std::strncmp(m_data, text, static_cast<size_t>(n)) != 0) return false;
  Assign(m_data + n);
  return true;
}

bool qlStr::TrimRightOnce(const char* text) {
  int n = text ? static_cast<int>(std::strlen(text)) : 0;
  if (n == 0 || n > m_len || std::strncmp(m_data + m_len - n, text, static_cast<size_t>(n)) != 0) return false;
  Truncate(m_len - n);
  return true;
}

void qlStr::TrimLeft(const char* text) {
  while (TrimLeftOnce(text)) {
  }
}

void qlStr::TrimRight(const char* text) {
  while (TrimRightOnce(text)) {
  }
}

void qlStr::TrimRightSpace() {
  int n = m_len;
  while (n > 0 && static_cast<unsigned char>(m_data[n - 1]) <= 32) --n;
  Truncate(n);
}

void qlStr::StripQuotes() {
  // Only acts when the first character is '"'; the trailing quote is removed only if present, so a
  // lone quote becomes empty.
  if (m_len == 0 || m_data[0] != '"') return;
  Assign(m_data + 1);
  if (m_len > 0 && m_data[m_len - 1] == '"') Truncate(m_len - 1);
}

void qlStr::ReplaceAll(const char* oldText, const char* newText) {
  int n = oldText ? static_cast<int>(std::strlen(oldText)) : 0;
  if (n == 0) return;
  std::string result;
  bool found = false;
  // Matches are replaced left to right without overlap, and a null newText removes them. Near the
  // end, strncmp stops at the terminator, so a partial match fails.
  for (int i = 0; i < m_len;) {
    if (std::strncmp(m_data + i, oldText, static_cast<size_t>(n)) == 0) {
      result += newText ? newText : "";
      i += n;
      found = true;
    } else {
      result += m_data[i++];
    }
  }
  // Nothing is reassigned when no match was found.
  if (found) Assign(result.c_str());
}

void qlStr::ToForwardSlashes() {
  for (int i = 0; i < m_len; ++i)
    if (m_data[i] == '\\') m_data[i] = '/';
}

void qlStr::AppendPath(const char* part) {
  if (!part || !*part) return;
  // A trailing '\' is not seen as a separator here, so '/' is still added. An empty text gets no
  // separator.
  if (m_len > 0 && m_data[m_len - 1] != '/') AddChar('/');
  // Only one leading separator is dropped, and later backslashes become '/'. For example, "base"
  // plus "\sub\x.txt" gives "base/sub/x.txt".
  if (IsSeparator(*part)) ++part;  // a leading separator of either kind
  for (; *part; ++part) AddChar(*part == '\\' ? '/' : *part);
}

void qlStr::MakeAbsolute(const char* prefix) {
  // Only a leading '/' or '\' counts as absolute; any other text gets the prefix in front.
  if (m_len > 0 && IsSeparator(m_data[0])) return;
  std::string text = std::string(prefix ? prefix : "") + m_data;
  Assign(text.c_str());
}

void qlStr::RemoveExtension() {
  // The last '.' in the whole text is taken, and it may lie in a directory part.
  int dot = ReverseFind('.');
  if (dot >= 0) Truncate(dot);
}

void qlStr::CutAtFirstDot() {
  const char* dot = std::strchr(m_data, '.');
  if (dot) Truncate(static_cast<int>(dot - m_data));
}

void qlStr::SetExtension(const char* extension) {
  RemoveExtension();
  if (!extension) return;
  // The dot is added only when the extension lacks one; a null extension just removes the old one.
  if (*extension != '.') AddChar('.');
  Append(extension);
}

void qlStr::AddExtensionIfNone(const char* extension) {
  // A dot anywhere in the text counts as an extension.
  if (ReverseFind('.') < 0) SetExtension(extension);
}

// Keeps the last separator itself; with no separator, -1 + 1 truncates to empty.
void qlStr::RemoveFileName() { Truncate(LastSeparator(m_data, m_len) + 1); }

void qlStr::KeepFileName() {
  int sep = LastSeparator(m_data, m_len);
  // With no separator the text stays whole.
  if (sep >= 0) Assign(m_data + sep + 1);
}

void qlStr::GetDirectory(qlStr& out) const {
  int sep = LastSeparator(m_data, m_len);
  // The separator is excluded. With no separator, or one at index 0, the count is -1 or 0, which
  // gives an empty result.
  Mid(0, sep, out);
}

void qlStr::GetFileName(qlStr& out) const {
  int sep = LastSeparator(m_data, m_len);
  // Mid clips the count, so passing m_len takes the rest of the text.
  Mid(sep + 1, m_len, out);
}

void qlStr::GetFileTitle(qlStr& out) const {
  GetFileName(out);
  // Cuts at the first dot, so "file.tar.gz" gives "file", while GetExtension gives "gz".
  out.CutAtFirstDot();
}

void qlStr::GetExtension(qlStr& out) const {
  int dot = ReverseFind('.');
  if (dot < 0)
    out.MakeEmpty();
  else
    Mid(dot + 1, m_len, out);
}

qlStr qlStr::Format(const char* format, ...) {
  qlStr text;
  va_list args;
  va_start(args, format);
  text.SetFormatArgs(format, args);
  va_end(args);
  return text;
}

void qlStr::SetFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  SetFormatArgs(format, args);
  va_end(args);
}

void qlStr::SetFormatArgs(const char* format, va_list args) {
  // The buffer is on the heap because it is 31999 bytes; SnPrintf cuts longer results.
  std::vector<char> buffer(kFormatBuffer);
  qlstr::SnPrintf(buffer.data(), kFormatBuffer, format, args);
  Assign(buffer.data());
}

namespace qlstr {

int Compare(const char* a, const char* b) { return CompareWith(a, b, -1, [](char c) { return c; }); }

int CompareN(const char* a, const char* b, int n) {
  XASSERT(n >= 0, "n >= 0");
  // A count of zero compares nothing and returns 0.
  return n <= 0 ? 0 : CompareWith(a, b, n, [](char c) { return c; });
}

int CompareNoCase(const char* a, const char* b) { return CompareWith(a, b, -1, Lower); }

int CompareNoCaseN(const char* a, const char* b, int n) {
  XASSERT(n >= 0, "n >= 0");
  return n <= 0 ? 0 : CompareWith(a, b, n, Lower);
}

int ComparePath(const char* a, const char* b) { return PathCompare(a, b, -1); }

int ComparePathN(const char* a, const char* b, int n) {
  XASSERT(n >= 0, "n >= 0");
  return n <= 0 ? 0 : PathCompare(a, b, n);
}

bool EndsWithNoCase(const char* a, const char* b) {
  if (!a || !b) return false;
  size_t la = std::strlen(a), lb = std::strlen(b);
  size_t n = la < lb ? la : lb;
  // Compares from the end over the shorter length, so an empty text ends every text.
  for (size_t k = 1; k <= n; ++k)
    if (Lower(a[la - k]) != Lower(b[lb - k])) return false;
  return true;
}

bool WildcardMatch(const char* pattern, const char* text, bool caseSensitive) {
  // A null pattern matches everything, and a null text is treated as empty.
  if (!pattern) return true;
  if (!text) text = "";
  auto same = [caseSensitive](char a, char b) { return caseSensitive ? a == b : Upper(a) == Upper(b); };
  const char* p = pattern;
  const char* t = text;
  while (*p) {
    if (*p == '*') {
      ++p;
      std::string run;
      // The literal run after '*' stops at '*', '?' or a single '['; a "[[" pair adds a literal
      // '['.
      while (*p && *p != '*' && *p != '?') {
        if (*p == '[') {
          if (p[1] != '[') break;
          run += '[';
          p += 2;
          continue;
        }
        run += *p++;
      }
      // An empty run lets '*' match zero characters, so "a*[0-9]" against "ab5" tests 'b' against
      // the class and fails.
      if (run.empty()) continue;
      // Jumps past the leftmost match of the run without backtracking. Text left over when the
      // pattern ends is not checked, so "a*c?" matches "abbcxyz".
      int at = FindText(t, run.c_str(), caseSensitive, 0, -1);
      if (at < 0) return false;
      t += at + static_cast<int>(run.size());
    } else if (*p == '?') {
      if (!*t) return false;
      ++p;
      ++t;
    } else if (*p == '[' && p[1] == '[') {
      if (!*t || *t != '[') return false;
      p += 2;
      ++t;
    } else if (*p == '[') {
      if (!*t) return false;
      char c = caseSensitive ? *t : Upper(*t);
      bool in = false;
      const char* q = p + 1;
      for (;;) {
        // Inside a class "]]" stands for ']': for "a[]]]", q starts at "]]]", matches ']', then
        // stops at the last ']'.
        if (q[0] == ']' && q[1] == ']') {
          in = in || c == ']';
          q += 2;
        } else if (q[0] == ']' || q[0] == '\0') {
          break;
        } else if (q[1] == '-' && q[2] && q[2] != ']') {
          char lo = caseSensitive ? q[0] : Upper(q[0]);
          char hi = caseSensitive ? q[2] : Upper(q[2]);
          in = in || (c >= lo && c <= hi);
          q += 3;
        } else {
          in = in || c == (caseSensitive ? q[0] : Upper(q[0]));
          ++q;
        }
      }
      if (!in) return false;
      // An unterminated class leaves p at the terminator, which ends the loop.
      p = *q ? q + 1 : q;
      ++t;
    } else {
      if (!*t || !same(*p, *t)) return false;
      ++p;
      ++t;
    }
  }
  return true;
}

int SearchChar(const char* text, char ch, int from, int to) {
  if (!text) return -1;
  int len = static_cast<int>(std::strlen(text));
  // to is exclusive and clipped to the length; a negative from starts at 0.
  if (to < 0 || to > len) to = len;
  for (int i = from < 0 ? 0 : from; i < to; ++i)
    if (text[i] == ch) return i;
  return -1;
}

int FindText(const char* text, const char* find, bool caseSensitive, int from, int end) {
  if (!text || !find) return -1;
  int len = static_cast<int>(std::strlen(text));
  int n = static_cast<int>(std::strlen(find));
  if (end < 0 || end > len) end = len;
  if (from < 0) from = 0;
  // A match must end by end (exclusive). An empty find returns from when from <= end.
  for (int i = from; i + n <= end; ++i) {
    bool match = caseSensitive ? std::strncmp(text + i, find, static_cast<size_t>(n)) == 0
                               : CompareNoCaseN(text + i, find, n) == 0;
    if (match) return i;
  }
  return -1;
}

bool IsNumber(const char* text) {
  if (!text) return false;
  // Accepts one optional '-', digits and at most one '.'. At least one digit is required, so "-",
  // "." and "1.2.3" fail.
  if (*text == '-') ++text;
  int digits = 0, dots = 0;
  for (; *text; ++text) {
    if (*text >= '0' && *text <= '9')
      ++digits;
    else if (*text == '.' && ++dots == 1)
      continue;
    else
      return false;
  }
  return digits > 0;
}

bool HasLower(const char* text) {
  for (; text && *text; ++text) {
    unsigned char c = static_cast<unsigned char>(*text);
    // Bytes 224 and above also count as lower case, and bytes 192 to 223 count as upper in
    // HasUpper.
    if ((c >= 'a' && c <= 'z') || c >= 224) return true;
  }
  return false;
}

bool HasUpper(const char* text) {
  for (; text && *text; ++text) {
    unsigned char c = static_cast<unsigned char>(*text);
    if ((c >= 'A' && c <= 'Z') || (c >= 192 && c <= 223)) return true;
  }
  return false;
}

int HashFileName(const char* text) {
  uint16_t sum = 0;
  for (int i = 0; text && text[i] && text[i] != '.'; ++i) {
    char c = text[i] == '\\' ? '/' : Lower(text[i]);
    // Characters before the first dot are lowercased, with '\' read as '/', and weighted by i +
    // 119 in a 16-bit sum. For "a": 97 * 119 = 11543, and 11543 & 0x3FF = 279, the same as for
    // "A.TXT".
    sum = static_cast<uint16_t>(sum + static_cast<unsigned char>(c) * (i + 119));
  }
  // The mask keeps the result in 0 to 1023.
  return sum & 0x3FF;
}

void MakeFileKey(const char* text, qlStr& out) {
  out.MakeEmpty();
  // Applies the same normalization as HashFileName, so "Dir\File.Txt" gives "dir/file".
  for (; text && *text && *text != '.'; ++text) out.AddChar(*text == '\\' ? '/' : Lower(*text));
}

void SafeCopy(char* dst, const char* src, int size) {
  XASSERT(src != nullptr, "src");
  XASSERT(size >= 1, "destsize >= 1");
  if (!dst || size < 1) return;
  if (!src) {
    dst[0] = '\0';
    return;
  }
  int i = 0;
  // Copies at most size - 1 characters and always terminates.
  for (; i < size - 1 && src[i]; ++i) dst[i] = src[i];
  dst[i] = '\0';
}

void SafeCat(char* dst, int size, const char* src) {
  if (!dst) return;
  // If dst has no terminator within size, nothing is appended.
  int l1 = static_cast<int>(strnlen(dst, static_cast<size_t>(size > 0 ? size : 0)));
  XASSERT(l1 < size, "l1 < size");
  if (l1 >= size) return;
  // For example, "ab" in 6 bytes leaves 4 bytes, so only "cde" of "cdefg" fits.
  SafeCopy(dst + l1, src, size - l1);
}

void SafeFormat(char* dst, int size, const char* format, ...) {
  const int kBuffer = 32000;
  va_list args;
  va_start(args, format);
  std::string text = platform::FormatWindowsV(format ? format : "", args);
  va_end(args);
  int len = static_cast<int>(text.size());
  XASSERT(len < kBuffer, "len < sizeof(buffer)");
  XASSERT(len < size, "len < size");
  // The text is first limited to 31999 characters, then SafeCopy cuts it to size - 1.
  if (len >= kBuffer) text.resize(kBuffer - 1);
  SafeCopy(dst, text.c_str(), size);
}

int SnPrintf(char* buf, int size, const char* format, va_list args) {
  if (!buf || size <= 0) return -1;
  va_list copy;
  // The copy leaves the caller's args usable after this call.
  va_copy(copy, args);
  std::string text = platform::FormatWindowsV(format ? format : "", copy);
  va_end(copy);
  SafeCopy(buf, text.c_str(), size);
  // Returns -1 when the full length does not fit below size.
  return static_cast<int>(text.size()) >= size ? -1 : static_cast<int>(text.size());
}

}  // namespace qlstr

// A small C-text string with its own storage: up to 19 characters inline,
// longer texts on the heap in blocks of 32 bytes.
#pragma once

#include <cstdarg>

class qlStr {
 public:
  qlStr() { Init(); }
  qlStr(const char* text) {
    Init();
    Assign(text);
  }
  qlStr(const qlStr& other) {
    Init();
    Set(other);
  }
  qlStr& operator=(const qlStr& other) {
    if (this != &other) Set(other);
    return *this;
  }
  qlStr& operator=(const char* text) {
    Assign(text);
    return *this;
  }
  ~qlStr() { FreeBuffer(); }

  // Storage and assignment.
  void Init();
  void Reserve(int needed, bool keep);
  void FreeBuffer();
  void Empty();
  void MakeEmpty();
  void Assign(const char* text);
  void Copy(const qlStr& other);
  void Copy(const char* text);
  void Set(const qlStr& other);
  void Fill(char ch, unsigned n);
  void Append(const char* text);
  void Append(const char* text, int n);
  void Append(const qlStr& other);
  void AddChar(char ch);
  void Truncate(int pos);
  const char* At(int index) const;
  char GetAt(int index) const;
  int GetLength() const { return m_len; }
  int GetCapacity() const { return m_capacity; }
  bool IsInline() const { return m_data == m_buffer; }
  const char* c_str() const { return m_data; }
  operator const char*() const { return m_data; }

  // Text helpers.
  int ReverseFind(char ch) const;
  int Find(const char* text, bool caseSensitive = true, int from = 0, int end = -1) const;
  void Mid(int pos, int count, qlStr& out) const;
  void Left(int count, qlStr& out) const;
  void Right(int count, qlStr& out) const;
  void TrimLeft(char ch);
  void TrimRight(char ch);
  void TrimLeft(const char* text);
  void TrimRight(const char* text);
  bool TrimLeftOnce(const char* text);
  bool TrimRightOnce(const char* text);
  void TrimRightSpace();
  void StripQuotes();
  void ReplaceAll(const char* oldText, const char* newText);
  void ToForwardSlashes();
  void AppendPath(const char* part);
  void MakeAbsolute(const char* prefix);
  void RemoveExtension();
  void CutAtFirstDot();
  void SetExtension(const char* extension);
  void AddExtensionIfNone(const char* extension);
  void RemoveFileName();
  void KeepFileName();
  void GetDirectory(qlStr& out) const;
  void GetFileName(qlStr& out) const;
  void GetFileTitle(qlStr& out) const;
  void GetExtension(qlStr& out) const;

  // Bounded formatting: results longer than 31998 characters are cut.
  static qlStr Format(const char* format, ...);
  void SetFormat(const char* format, ...);
  void SetFormatArgs(const char* format, va_list args);

 private:
  int m_len;
  char* m_data;
  int m_capacity;
  char m_buffer[20];
};

// Free text functions that go with qlStr.
namespace qlstr {

int Compare(const char* a, const char* b);
int CompareN(const char* a, const char* b, int n);
int CompareNoCase(const char* a, const char* b);
int CompareNoCaseN(const char* a, const char* b, int n);
// Case-insensitive, '\' equal to '/'; a text whose path part ended first is lower.
int ComparePath(const char* a, const char* b);
int ComparePathN(const char* a, const char* b, int n);
// True when the shorter text ends the longer one (A-Z equal to a-z).
bool EndsWithNoCase(const char* a, const char* b);
bool WildcardMatch(const char* pattern, const char* text, bool caseSensitive);
int SearchChar(const char* text, char ch, int from = 0, int to = -1);
int FindText(const char* text, const char* find, bool caseSensitive = true, int from = 0, int end = -1);
bool IsNumber(const char* text);
bool HasLower(const char* text);
bool HasUpper(const char* text);
int HashFileName(const char* text);
void MakeFileKey(const char* text, qlStr& out);
void SafeCopy(char* dst, const char* src, int size);
void SafeCat(char* dst, int size, const char* src);
void SafeFormat(char* dst, int size, const char* format, ...);
// -1 when the text did not fit (buf is then cut and terminated).
int SnPrintf(char* buf, int size, const char* format, va_list args);

}  // namespace qlstr

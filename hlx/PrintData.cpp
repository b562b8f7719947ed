// Print data of transaction replies: print records, the receipt template and
// the receipt header.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Global.h"
#include "HLXDefs.h"
#include "Log.h"

namespace {

const char ESC = 0x1B;
// The most text bytes a print record holds; Put opens a new record once a record holds this many.
const int kTextMax = 2047;

// The stored print blocks, 1 to 9, and the recall modes of blocks 1 and 2.
char g_blocks[10][260];
// Indexed by block 1 or 2; each entry holds '0' to '3'.
char g_blockMode[3] = {'0', '0', '0'};

// Fills records[*count] onward. *count indexes the record being written, and len holds its text
// length.
struct Splitter {
  tPrintRecord* records;
  int maxRecords;
  int* count;
  int attribute = 255;
  int len = 0;  // text length of the current record

  tPrintRecord& Cur() { return records[*count]; }
  // 3 when the records ran out.
  int Open() {
    // The next record copies printer and charset from the one before and takes the current
    // attribute. When *count reaches maxRecords, it returns 3 and *count stays at maxRecords.
    tPrintRecord& prev = Cur();
    ++*count;
    if (*count >= maxRecords) return 3;
    tPrintRecord& r = Cur();
    memset(&r, 0, sizeof(r));
    r.kind = 1;
    r.printer = prev.printer;
    r.charset = prev.charset;
    r.attribute = attribute;
    len = 0;
    return 0;
  }
  // Appends; a record whose text area is full goes on in a new record.
  int Put(char c) {
    // 2047 characters fill a record, so the 2048th starts a new one.
    if (len >= kTextMax && Open() == 3) return 3;
    Cur().text[len++] = c;
    return 0;
  }
  int PutText(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i)
      if (Put(s[i]) == 3) return 3;
    return 0;
  }
  // Places data in a record of its own (kind 0, at most 259 bytes, NUL-terminated). A record that
  // holds text is closed first, and a fresh text record is opened after the item.
  int Item(const char* data, size_t n) {
    if (len > 0 && Open() == 3) return 3;
    tPrintRecord& r = Cur();
    r.kind = 0;
    memset(r.text, 0, 260);
    memcpy(r.text, data, n < 259 ? n : 259);
    return Open();
  }
};

// The end of an ESC ... ESC \ sequence from p, or the end of the text.
const char* SkipToEnd(const char* p) {
  // Returns the byte after ESC backslash, or the end of the string when there is no terminator.
  const char* e = strstr(p, "\x1B\\");
  return e ? e + 2 : p + strlen(p);
}

}  // namespace

// Returns 0 when all the text fit and 3 when maxRecords ran out. On success *count is raised past
// the last record written, so the next call starts after it; empty text leaves *count alone.
int CGlobal::SplitPrintData(const char* text, tPrintRecord* records, int maxRecords, int* count) {
  if (!text || !*text || !records || !count) return 0;
  if (*count >= maxRecords) return 3;
  Splitter s{records, maxRecords, count};
  tPrintRecord& first = s.Cur();
  // The caller's printer number survives the reset of the first record; charset starts as '1' and
  // attribute as 255.
  uint32_t printer = first.printer;
  memset(&first, 0, sizeof(first));
  first.kind = 1;
  first.printer = printer;
  first.charset = '1';
  first.attribute = 255;
  const char* lineStart = text;
  for (const char* p = text; *p;) {
    char c = *p;
    int r = 0;
    if (c == '\n') {
      r = s.PutText("\r\n", 2);
      bool escParen = false;
      // A line that held an ESC ( ends its record after its line break, so the next line starts a
      // fresh record.
      for (const char* q = lineStart; q < p; ++q)
        if (q[0] == ESC && q[1] == '(') escParen = true;
      ++p;
      lineStart = p;
      if (r == 0 && escParen) r = s.Open();
    } else if (c == '\r') {
      // A lone CR becomes CR LF. A CR before LF is dropped, because the LF writes the pair.
      if (p[1] != '\n') r = s.PutText("\r\n", 2);
      ++p;
    } else if (c == HLX_FF) {
      // A form feed marks the record for a cut; a new record follows only when more text comes.
      s.Cur().cut = 1;
      ++p;
      if (*p) r = s.Open();
    } else if (c == 0x0E) {
      char n = p[1];
      // '1' to '?' give 1 to 15 spaces. Any other following byte is consumed and gives none, and a
      // NUL there ends the text.
      int spaces = (n >= '1' && n <= '?') ? n - '0' : 0;
      for (int i = 0; i < spaces && r == 0; ++i) r = s.Put(' ');
      p += n ? 2 : 1;
    } else if (c == ESC) {
      char k = p[1];
      if (k == '(' && p[2]) {
        if (s.len == 0) {
          s.Cur().charset = p[2];
          p += 3;
        } else {
          // A record that ends in a complete line loses the unfinished one, which is
          // read again into a record of its own.
          const char* t = s.Cur().text;
          int crlf = -1;
          for (int i = s.len - 2; i >= 1; --i)
            if (t[i] == '\r' && t[i + 1] == '\n') {
              crlf = i;
              break;
            }
          const char* back = nullptr;
          // back is the last line break before the ESC in the source text; a break at the very
          // first byte is not found.
          for (const char* q = p - 1; q > text; --q)
            if (*q == '\n' || *q == '\r') {
              back = q;
              break;
            }
          // Trace: a record holding AB, CR LF, CD meets ESC (. crlf is 2, so the record is cut to
          // AB and CR LF, and p returns to the start of the CD line. CD is then read into a record
          // of its own, and the charset starts a further record.
          if (crlf >= 1 && back) {
            memset(s.Cur().text + crlf + 2, 0, static_cast<size_t>(s.len - crlf - 2));
            s.len = crlf + 2;
            r = s.Open();
            p = back + 1;
            lineStart = p;
          } else {
            if (crlf >= 1) {
              memset(s.Cur().text + crlf + 2, 0, static_cast<size_t>(s.len - crlf - 2));
              s.len = crlf + 2;
            }
            if ((r = s.Open()) == 0) s.Cur().charset = p[2];
            p += 3;
          }
        }
      } else if (k == '[') {
        const char* q = p + 2;
        int n = 0;
        // More spaces than a record holds make no difference: the count stops there.
        while (*q >= '0' && *q <= '9') {
          if (n <= kTextMax) n = n * 10 + (*q - '0');
          ++q;
        }
        if (*q == 'p') {
          // Four or more doubles the count: ESC[5p gives 10 spaces and ESC[3p gives 3, never more
          // than 2047.
          int spaces = n >= 4 ? 2 * n : n;
          for (int i = 0; i < spaces && r == 0 && i < kTextMax; ++i) r = s.Put(' ');
          ++q;
        } else if (*q == 'q') {
          ++q;
        }
        p = q;
      } else if (k == '%' && strlen(p) >= 5) {
        // Three digits set the attribute of the records that follow, and a new record starts:
        // ESC%012 gives 12.
        char digits[4] = {p[2], p[3], p[4], 0};
        s.attribute = atoi(digits);
        r = s.Open();
        p += 5;
      } else if (k == '2' || k == '3') {
        p += 2;
      } else if (k == '/' && p[2]) {
        char d = p[2];
        // When ESC backslash follows the digit, block 1 to 9 is recalled, and any other digit
        // gives block 1. Otherwise only block 2 or 1 is recalled, and the next byte is stored as
        // its mode: '0' to '3', else '0'.
        int block = (d >= '1' && d <= '9') ? d - '0' : 1;
        if (p[3] == ESC && p[4] == '\\') {
          p += 5;
        } else {
          block = d == '2' ? 2 : 1;
          char m = p[3];
          g_blockMode[block] = m >= '0' && m <= '3' ? m : '0';
          p += m ? 4 : 3;
        }
        r = s.Item(g_blocks[block], 260);
      } else if (k == 'k' || k == '&') {
        p = SkipToEnd(p + 2);
      } else if (k == 'G') {
        const char* end = strstr(p + 2, "\x1B\\");
        // Without a terminator, the rest of the text is dropped and the records made so far are
        // kept.
        if (!end) break;
        if (s.len > 0) {
          s.attribute = 255;
          r = s.Open();
        }
        // The bytes between ESC G and ESC backslash form an item record. Pending text first goes
        // into a record of its own, and the attribute resets to 255.
        if (r == 0) r = s.Item(p + 2, static_cast<size_t>(end - (p + 2)));
        p = end + 2;
      } else if (k == '*' && p[2]) {
        char d = p[2];
        int block = (d >= '1' && d <= '9') ? d - '0' : 1;
        const char* end = strstr(p + 3, "\x1B\\");
        size_t n = end ? static_cast<size_t>(end - (p + 3)) : strlen(p + 3);
        // ESC * d stores up to 259 bytes, up to the terminator, as block d for later ESC /
        // recalls; it prints nothing.
        memset(g_blocks[block], 0, sizeof(g_blocks[block]));
        memcpy(g_blocks[block], p + 3, n < 259 ? n : 259);
        p = end ? end + 2 : p + 3 + n;
      } else if ((k == 'e' || k == 'w' || k == 'W') && p[2]) {
        p += 3;
      } else if (k == 'h' && strlen(p) >= 5) {
        p += 5;
      } else {
        // Other escapes keep the ESC byte as text, and the byte after it is read as ordinary text
        // next.
        r = s.Put(ESC);
        ++p;
      }
    } else {
      r = s.Put(c);
      ++p;
    }
    if (r == 3) return 3;
  }
  ++*count;
  return 0;
}

// Joins the receipt template with the text line by line: template line i is followed on the same
// line by text line i, and extra text lines come at the end. Template "Name: " LF "Date: " with
// text Al LF X LF Y gives "Name: Al" LF "Date: X" LF Y. Always returns 0.
int CGlobal::MergeReceiptForm(const char* text, std::string& out) {
  if (!text || !*text) return 0;
  FILE* f = fopen("..\\Vistel\\script\\000\\R01.txt", "rb");
  std::string tmpl;
  if (f) {
    char buf[6144];
    // At most 6143 template bytes are read. The CR of each CR LF is dropped so that lines split on
    // LF alone.
    size_t n = fread(buf, 1, sizeof(buf) - 1, f);
    fclose(f);
    for (size_t i = 0; i < n; ++i)
      if (!(buf[i] == '\r' && i + 1 < n && buf[i + 1] == '\n')) tmpl += buf[i];
  }
  // A missing or empty template passes the text through unchanged.
  if (tmpl.empty()) {
    out = text;
    return 0;
  }
  auto split = [](const std::string& s) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t lf; (lf = s.find('\n', at)) != std::string::npos; at = lf + 1) lines.push_back(s.substr(at, lf - at));
    lines.push_back(s.substr(at));
    return lines;
  };
  std::vector<std::string> a = split(tmpl), b = split(text);
  std::string merged;
  for (size_t i = 0; i < a.size(); ++i) {
    merged += a[i];
    if (i < b.size()) merged += b[i];
    if (i + 1 < a.size() || b.size() > a.size()) merged += '\n';
  }
  for (size_t i = a.size(); i < b.size(); ++i) {
    merged += b[i];
    if (i + 1 < b.size()) merged += '\n';
  }
  out = merged;
  return 0;
}

int CGlobal::LoadReceiptHeader(char* out, int outSize) {
  if (!out || outSize <= 0) return 0;
  char zep[400], name[32] = "";
  ZepConfigPath(zep, sizeof(zep));
  // The header's file name comes from ZEPConfig.ini, with R00 when unset.
  GetPrivateProfileStringA("ReceiptPaperType", "RcptHdr", "R00", name, sizeof(name), zep);
  char path[700];
  snprintf(path, sizeof(path), "%s\\000\\%s.txt", g_TermConfig.szScriptFolder, name);
  if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return 0;
  FILE* f = fopen(path, "rb");
  if (!f) return 0;
  char buf[1024] = "";
  // Reading at most 1022 bytes leaves room for the added LF and, since the buffer is zeroed, a NUL
  // after it.
  size_t n = fread(buf, 1, sizeof(buf) - 2, f);
  fclose(f);
  buf[n] = '\n';
  // Returns 1 once loaded; a header longer than outSize is cut.
  snprintf(out, static_cast<size_t>(outSize), "%s", buf);
  return 1;
}

void CGlobal::GetScriptFolder(const char* appFolder, char* out, int outSize) {
  if (!appFolder || !out || outSize <= 0) return;
  std::string a = appFolder;
  // Builds the folder beside the application folder: C:\A\HLX gives C:\A\Vistel\script. A name
  // without a backslash is used whole as the parent.
  size_t cut = a.rfind('\\');
  std::string parent = cut == std::string::npos ? a : a.substr(0, cut);
  snprintf(out, static_cast<size_t>(outSize), "%s\\Vistel\\script", parent.c_str());
}

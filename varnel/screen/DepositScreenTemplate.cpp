/*
 * Builds the counted-notes screen text of a deposit from a template. PraseScreenTemplate cuts the
 * template just after the "###" marker. iFillNoteLines turns the head's {...} blocks into one line
 * per counted-note entry, and iFillTotalPart fills the tail's blocks with totals. bBuildScreenText
 * joins head and tail. Every output line begins with a cursor prefix from strLinePrefix;
 * m_iLineCounter is shared, so tail lines continue below the note lines. vSetScreenInfo must run
 * before filling so that the prefixes carry the right positions.
 */
#include "screen/DepositScreenTemplate.h"

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/OConfiguration.h"
#include "screen/OScreen.h"
#include "screen/ScreenFileText.h"

namespace {

// Shift-in byte that opens each line prefix, followed by a row character and a column character.
constexpr char SI = 0x0F;

// Example: "12" at width 5 gives "   12", or "12   " when left is true; a value at least as long
// as width comes back unchanged, never cut.
std::string strPad(const std::string& value, int width, bool left) {
  if (width <= 0 || static_cast<int>(value.size()) >= width) return value;
  const std::string fill(static_cast<size_t>(width) - value.size(), ' ');
  return left ? value + fill : fill + value;
}

}  // namespace

DepositScreenTemplate& DepositScreenTemplate::GetInstance() {
  static DepositScreenTemplate instance;
  return instance;
}

void DepositScreenTemplate::vLoadSettings() {
  const char* ini = g_oConfiguration.m_szCommonConfigPath;
  // The defaults 1 and 887 apply when the key is absent.
  m_iTemplateMode = static_cast<int32_t>(GetPrivateProfileIntA("CIM", "TemplateSupportedAndFrom", 1, ini));
  m_iResultScreen = static_cast<int32_t>(GetPrivateProfileIntA("CIM", "CashCountSafetoFileID", 887, ini));
}

// The key is the number zero-padded to three digits, e.g. 7 gives "007"; 1234 gives "1234". A
// missing key yields 0.
int DepositScreenTemplate::iGetTemplateSetting(int number) {
  char key[16];
  snprintf(key, sizeof(key), "%03d", number);
  return static_cast<int>(GetPrivateProfileIntA("CIM", key, 0, g_oConfiguration.m_szCommonConfigPath));
}

void DepositScreenTemplate::vReset() {
  m_iLineCounter = 0;
  m_strHead.clear();
  m_strTail.clear();
}

void DepositScreenTemplate::vSetScreenInfo(int x, int firstRowY, int lineHeight) {
  m_iColumnX = x;
  m_iFirstRowY = firstRowY;
  m_iLineHeight = lineHeight;
}

// The first '{' and the first '}' are looked up independently, so "a}b{c}" reports no block even
// though "{c}" follows.
bool DepositScreenTemplate::bFindBlock(const std::string& text) {
  const size_t open = text.find('{');
  const size_t close = text.find('}');
  if (open == std::string::npos || close == std::string::npos || close < open) {
    m_iBlockStart = m_iBlockEnd = -1;
    return false;
  }
  m_iBlockStart = static_cast<int32_t>(open);
  m_iBlockEnd = static_cast<int32_t>(close);
  return true;
}

std::string DepositScreenTemplate::strLinePrefix(int line) const {
  std::string prefix(1, SI);
  prefix += OScreen::cRowChar(line * m_iLineHeight + m_iFirstRowY);
  prefix += OScreen::cColumnChar(m_iColumnX);
  return prefix;
}

// Placeholder form is "<#" width name ">", with an optional '-' before '>' for left alignment.
// With value "150", "<#6VAL>" becomes "   150" and "<#6VAL->" becomes "150   "; "<#CUR>" has no
// width and gets the bare value. Only the first occurrence of name is examined, and any malformed
// shape leaves the line untouched. Every copy of that exact placeholder is replaced.
void DepositScreenTemplate::iReplaceField(std::string& line, const char* name, const std::string& value) {
  const size_t at = line.find(name);
  if (at == std::string::npos || at == 0) return;
  size_t open = at - 1;
  while (open > 0 && line[open] != '<') --open;
  if (open + 1 >= line.size() || line[open + 1] != '#') return;
  const std::string width = line.substr(open + 2, at - open - 2);
  for (char c : width)
    if (!isdigit(static_cast<unsigned char>(c))) return;
  size_t after = at + strlen(name);
  bool left = false;
  if (after < line.size() && line[after] == '-') {
    left = true;
    ++after;
  }
  if (after >= line.size() || line[after] != '>') return;
  const std::string placeholder = line.substr(open, after + 1 - open);
  screenfile::vReplaceAll(line, placeholder, strPad(value, width.empty() ? 0 : atoi(width.c_str()), left));
}

// For index 0, "<#>" becomes "1" and "<##>" becomes "01"; the serial field is always blank.
std::string DepositScreenTemplate::iFillNoteLine(const std::string& templateLine, int index, const std::string& currency,
                                                 long value, long count, long amount) const {
  std::string line = templateLine;
  char number[16];
  snprintf(number, sizeof(number), "%d", index + 1);
  screenfile::vReplaceAll(line, "<#>", number);
  snprintf(number, sizeof(number), "%02d", index + 1);
  screenfile::vReplaceAll(line, "<##>", number);
  iReplaceField(line, "CUR", currency);
  iReplaceField(line, "DEN", std::to_string(value));
  iReplaceField(line, "ESC", std::to_string(count));
  iReplaceField(line, "VAL", std::to_string(amount));
  iReplaceField(line, "SER", "");
  return line;
}

namespace {
// The currency is at most 3 chars and need not be NUL-terminated.
std::string strCurrency(const tCountedNote& note) {
  return std::string(note.acCurrency, strnlen(note.acCurrency, 3));
}
}  // namespace

// Count adds every note up to and including the first one whose currency differs from the first
// note's; that mismatch zeroes the amount. Example: EUR 2x50, EUR 1x100, USD 3x20 gives count 6
// and amount 0; EUR alone gives amount 200. The denomination is passed as 0.
std::string DepositScreenTemplate::iFillTotalLine(const std::string& line) const {
  long amount = 0;
  long count = 0;
  std::string currency = m_vecNotes.empty() ? std::string() : strCurrency(m_vecNotes[0]);
  for (const tCountedNote& note : m_vecNotes) {
    count += note.usCount;
    if (strCurrency(note) != currency) {
      amount = 0;
      break;
    }
    amount += static_cast<long>(note.usCount) * note.iValue;
  }
  return iFillNoteLine(line, 0, currency, 0, count, amount);
}

int DepositScreenTemplate::iFillNoteLines() {
  const int n = static_cast<int>(m_vecNotes.size());
  m_iLineCounter = 0;
  if (!bFindBlock(m_strHead)) return 0;
  if (m_strHead.substr(m_iBlockStart, m_iBlockEnd - m_iBlockStart + 1).find("NSER") != std::string::npos)
    m_strHead.erase(m_iBlockStart, m_iBlockEnd - m_iBlockStart + 1);
  std::string lastTemplate;
  for (;;) {
    if (!bFindBlock(m_strHead)) return 0;
    const std::string block = m_strHead.substr(m_iBlockStart, m_iBlockEnd - m_iBlockStart + 1);
    if (block.find("###") != std::string::npos) break;
    lastTemplate = block.substr(1, block.size() - 2);
    std::string filled;
    if (m_iLineCounter < n) {
      const tCountedNote& note = m_vecNotes[static_cast<size_t>(m_iLineCounter)];
      filled = strLinePrefix(m_iLineCounter) + iFillNoteLine(lastTemplate, m_iLineCounter, strCurrency(note), note.iValue,
                                                             note.usCount, static_cast<long>(note.usCount) * note.iValue);
    }
    // The block is replaced in place, so the next bFindBlock sees the following block.
    m_strHead.replace(m_iBlockStart, block.size(), filled);
    ++m_iLineCounter;
  }
  std::string repetition;
  for (; m_iLineCounter < n; ++m_iLineCounter) {
    const tCountedNote& note = m_vecNotes[static_cast<size_t>(m_iLineCounter)];
    repetition += strLinePrefix(m_iLineCounter) + iFillNoteLine(lastTemplate, m_iLineCounter, strCurrency(note),
                                                                note.iValue, note.usCount,
                                                                static_cast<long>(note.usCount) * note.iValue);
  }
  m_strHead.replace(m_iBlockStart, m_iBlockEnd - m_iBlockStart + 1, repetition);
  return 1;
}

// Each newline is dropped and replaced by a prefix with a still-rising line counter, so total
// lines are placed under the note lines; CRLF is collapsed first so a CRLF pair yields one prefix.
int DepositScreenTemplate::iFillTotalPart() {
  while (bFindBlock(m_strTail)) {
    const std::string block = m_strTail.substr(m_iBlockStart, m_iBlockEnd - m_iBlockStart + 1);
    m_strTail.replace(m_iBlockStart, block.size(), iFillTotalLine(block.substr(1, block.size() - 2)));
  }
  screenfile::vReplaceAll(m_strTail, "\r\n", "\n");
  std::string out;
  for (char c : m_strTail) {
    if (c == '\n') out += strLinePrefix(m_iLineCounter++);
    else out += c;
  }
  m_strTail = out;
  return 1;
}

// The head is cleared when there are no notes, but the tail is still filled. A head fill that
// returns 0 leaves the tail unfilled.
int DepositScreenTemplate::PraseScreenTemplate(const char* templateText, const std::vector<tCountedNote>& notes) {
  m_vecNotes = notes;
  const std::string text = templateText ? templateText : "";
  const size_t marker = text.find("###");
  m_iMarkerPos = marker == std::string::npos ? -1 : static_cast<int32_t>(marker);
  if (marker == std::string::npos) {
    m_strHead = text;
    m_strTail.clear();
  } else {
    // The cut lies 5 chars past the marker's first '#', e.g. marker at 10 in a 30-char text gives
    // a 15-char head.
    const size_t cut = marker + 5 < text.size() ? marker + 5 : text.size();
    m_strHead = text.substr(0, cut);
    m_strTail = text.substr(cut);
  }
  int result = 1;
  if (!m_vecNotes.empty()) result = iFillNoteLines();
  else m_strHead.clear();
  if (result == 1 && !m_strTail.empty()) iFillTotalPart();
  return result;
}

// Returns 0 with out emptied whenever the tail is empty, so a template with nothing after its cut
// never yields screen text.
int DepositScreenTemplate::bBuildScreenText(std::string& out) {
  out = m_strHead + m_strTail;
  if (m_strTail.empty() || out.empty()) {
    out.clear();
    return 0;
  }
  return 1;
}

// The screen script grammar and its two tokenizers.
#include "player/ScriptGrammar.h"

#include "player/PlayerText.h"

// E is the escape character and ST is escape followed by backslash. The table literals below are
// built from them.
#define E u"\x1B"
#define ST u"\x1B\\"

namespace {
// Dialect masks: 1 is HLX, 2 is DDC and 3 is both. bReadBlock tests them as bits, while bFindDef
// compares them as whole values.
constexpr int HLX = 1, DDC = 2, BOTH = 3;
}

// Exactly kBlockDefCount rows. bReadBlock tries them in order and the first matching prefix wins,
// so a longer prefix must come before a shorter one that starts it. For example, "\n\r" precedes
// "\n", and "\x0E\"" and "\x0Eu" precede "\x0E". Row 0 has an empty prefix and serves only as the
// text fallback.
const tBlockDef g_aBlockDefs[kBlockDefCount] = {
    {1, u"", u"", 0, u"TXT", BOTH, 0},
    {3, E u"PA", ST, 0, u"PAE", BOTH, 0},
    {3, E u"PTCC", ST, 0, u"TCC", BOTH, 0},
    {3, E u"PCLK", ST, 0, u"CLK", BOTH, 0},
    {3, E u"PTTA", ST, 0, u"TTA", BOTH, 0},
    {3, E u"PTEA", ST, 0, u"TEA", BOTH, 0},
    {2, u"\n\r", u"", 2, u"WRT", BOTH, 0},
    {2, u"\r\n", u"", 2, u"WRT", BOTH, 0},
    {2, u"\f", u"", 1, u"FF", BOTH, 0},
    {2, u"\x0E\"", u"\"", 7, u"INC", BOTH, 7},
    {2, u"\x0Eu", u"", 6, u"INC", BOTH, 6},
    {2, u"\x0E", u"", 4, u"INC", BOTH, 0},
    {2, u"\x0F", u"", 3, u"SS", BOTH, 0},
    {2, u"\t", u"", 1, u"TRK1", BOTH, 0},
    {2, u"\x11", u"", 1, u"EV", HLX, 0},
    {2, u"\x12", u"", 1, u"DV", HLX, 0},
    {2, u"\r", u"", 1, u"CR", BOTH, 0},
    {2, u"\v", u"", 2, u"VT_SECOND_CHARSET", BOTH, 0},
    {3, E u"P0", ST, 0, u"PV", BOTH, 0},
    {3, E u"[", u"m", 0, u"BC", BOTH, 0},
    {3, E u"[", u"z", 0, u"DL", BOTH, 0},
    {2, E u"(", u"", 3, u"SPC", BOTH, 0},
    {2, E u")", u"", 3, u"SSC", BOTH, 0},
    {2, E u"[", u"p", 5, u"LM", BOTH, 0},
    {2, E u"Pi", ST, 6, u"SDM", BOTH, 0},
    {3, E u"P1", ST, 7, u"SL", BOTH, 7},
    {3, E u"P2", ST, 0, u"DP", BOTH, 8},
    {3, E u"PE", ST, 0, u"EDP", BOTH, 0},
    {3, E u"PS", ST, 0, u"DCK", BOTH, 0},
    {3, E u"Pt", ST, 0, u"CHEQUE_IMAGE", BOTH, 0},
    {3, E u"Pu", ST, 0, u"CHEQUE_CODELINE", BOTH, 0},
    {3, E u"Pv", ST, 0, u"CHEQUE_AMOUNT", BOTH, 0},
    {3, E u"Pw", ST, 0, u"CHEQUE_VALUE", BOTH, 0},
    {3, E u"Px", ST, 0, u"DYNAMIC_TEXT_DIC", BOTH, 0},
    {3, E u"Pb", ST, 0, u"DYNAMIC_BUTTON", BOTH, 0},
    {3, E u"q", ST, 0, u"DYNAMIC_TEXT", BOTH, 0},
    {2, u"\b", u"", 1, u"BS", DDC, 0},
    {2, u"\n", u"", 1, u"LF", DDC, 0},
    {2, u"\x1F", u"", 1, u"US", DDC, 0},
    {2, E u"A", u"", 9, u"ANI", DDC, 0},
    {2, E u"B", u"", 3, u"DBC", DDC, 0},
    {2, E u"C", u"", 4, u"SC", DDC, 0},
    {2, E u"D", u"", 5, u"ADL", DDC, 0},
    {2, E u"F", u"", 4, u"SFT", DDC, 0},
    {2, E u"G", u"", 4, u"SCS", DDC, 0},
    {2, E u"H", u"", 5, u"SFC", DDC, 0},
    {2, E u"I", u"", 5, u"ICS", DDC, 0},
    {3, E u"J", E, 12, u"UWL", DDC, 0},
    {2, E u"K", u"", 11, u"SCR", DDC, 0},
    {2, E u"=", u"", 6, u"SRS", DDC, 0},
    {2, E u"L", u"", 5, u"DSL", DDC, 0},
    {2, E u"M", u"", 4, u"CRS", BOTH, 0},
    {2, E u"N", u"", 5, u"SPR", DDC, 0},
    {2, E u"O", u"", 5, u"SDS", DDC, 0},
    {2, E u"P", u"", 6, u"DPI", DDC, 0},
    {2, E u"Q", u"", 2, u"DCI", DDC, 0},
    {2, E u"V", u"", 5, u"EDB", DDC, 0},
    {2, E u"W", u"", 9, u"RBK", DDC, 0},
    {2, E u"X", u"", 10, u"ESS", DDC, 0},
    {2, E u"R", u"", 9, u"RPC", DDC, 0},
    {2, E u"T", u"", 5, u"TNA", DDC, 0},
    {2, E u"U", u"", 9, u"TRA", DDC, 0},
    {2, E u"Y", u"", 7, u"SET", DDC, 0},
    {2, E u":", u"", 5, u"DDT", DDC, 0},
    {2, E u"<", u"", 2, u"FO", DDC, 0},
    {2, E u">", u"", 5, u"FI", DDC, 0},
    {2, E u"?", u"", 5, u"USP", DDC, 0},
    {2, E u"@", u"", 5, u"DCV", DDC, 0},
    {2, E u"ZU\"MPEGPlay\"", u"", 15, u"MPG", DDC, 0},
    {2, E u"ZC", u"", 5, u"STSC", DDC, 0},
    {2, E u"ZD", u"", 20, u"DTSCD", DDC, 0},
    {2, E u"ZE", u"", 5, u"TSCD", DDC, 0},
    {2, E u"ZF", u"", 15, u"DFA", DDC, 0},
    {2, E u"ZI", u"", 14, u"DITSB", DDC, 0},
    {2, E u"ZO", u"", 3, u"DOTSB", DDC, 0},
    {3, E u"ZVC\"", u"\"", 28, u"BCP", DDC, 0},
    {3, E u"ZV\"", u"\"", 3, u"BCO", DDC, 0},
    {2, E u"ZA", u"\"", 10, u"SHOWT", DDC, 0},
};

// m_pDef is null until a block has been read, so that case gets a fixed text.
std::u16string tScriptBlock::sDescribe() const {
  if (!m_pDef) return u"Corrupted script block";
  return u"Script block[" + std::u16string(m_pDef->pszName) + u"\t|" + m_strText + u"]";
}

// Rows are copied by value. Example: prefix ESC "[" collects BC and DL, with suffixes "m" and "z",
// but not LM, which is kind 2.
int iCollectDelimitedRows(std::vector<tBlockDef>& rows, const std::u16string& prefix) {
  rows.clear();
  for (const tBlockDef& def : g_aBlockDefs)
    if (def.iKind == 3 && prefix == def.pszPrefix) rows.push_back(def);
  return static_cast<int>(rows.size());
}

int iDialectBit(int protocol) { return protocol == 0 ? 1 : protocol == 1 ? 2 : 0; }

// Any protocol other than 0 or 1 has no stop characters, so its text blocks run to the limit.
bool bIsStopChar(int protocol, char16_t c) {
  static const std::u16string hlx = u"\f\r\x0E\x0F\t\x11\x12\x1B";
  static const std::u16string ddc = u"\b\r\f\t\n\x0F\x0E\x1B\v";
  if (protocol == 0) return hlx.find(c) != std::u16string::npos;
  if (protocol == 1) return ddc.find(c) != std::u16string::npos;
  return false;
}

namespace {

bool bStandsAt(const std::u16string& text, size_t pos, const std::u16string& what) {
  // compare clips at the end of text, so a prefix that runs past the end does not match. An empty
  // what never matches.
  return !what.empty() && text.compare(pos, what.size(), what) == 0;
}

}  // namespace

bool bReadBlock(const std::u16string& script, int protocol, const std::vector<tPrefixEntry>* index, int marqueeEnd,
                tScriptBlock& block) {
  const int length = static_cast<int>(script.size());
  // A position out of range, including any position in an empty script, ends the reading.
  if (block.m_iPos < 0 || block.m_iPos >= length) return false;
  block.m_pDef = nullptr;
  block.m_strText.clear();
  const size_t pos = static_cast<size_t>(block.m_iPos);
  const int bit = iDialectBit(protocol);
  // Row 0 is skipped here and used only after every prefixed row has failed.
  for (int i = 1; i < kBlockDefCount; ++i) {
    const tBlockDef& def = g_aBlockDefs[i];
    // For an unknown protocol the bit is 0, so every row is skipped and only text blocks come out.
    if (!(def.iDialects & bit)) continue;
    const std::u16string prefix = def.pszPrefix;
    if (!bStandsAt(script, pos, prefix)) continue;
    if (def.iKind == 2) {
      block.m_pDef = &def;
      // substr stops at the script end, while m_iPos advances by the full iLength. In that case
      // the next call returns false.
      block.m_strText = script.substr(pos, static_cast<size_t>(def.iLength));
      block.m_iPos += def.iLength;
      return true;
    }
    if (def.iKind != 3) continue;
    const std::u16string suffix = def.pszSuffix;
    const size_t from = pos + prefix.size();
    // With an index, when two or more rows share this prefix, the row is kept only if its suffix
    // is the earliest of theirs after the prefix. Otherwise the next table row is tried. Example:
    // for ESC "[1;2m..z", BC (suffix "m") wins over DL.
    if (index) {
      for (const tPrefixEntry& entry : *index) {
        if (entry.strPrefix != prefix || entry.rows.size() < 2) continue;
        size_t first = std::u16string::npos;
        // When none of the suffixes occurs, first stays npos and the row goes on to its own
        // search.
        for (const tBlockDef* row : entry.rows) first = std::min(first, script.find(row->pszSuffix, from));
        if (first != std::u16string::npos && !bStandsAt(script, first, suffix)) goto next_row;
      }
    }
    {
      // Without its suffix the row is dropped and later rows are tried. An unterminated sequence
      // can therefore match a shorter prefix or fall through to text.
      const size_t end = script.find(suffix, from);
      if (end == std::u16string::npos) continue;
      const size_t blockLength = end + suffix.size() - pos;
      // Only the first suffix occurrence is measured. Example: SL (limit 7) accepts ESC "P1ab"
      // followed by ST, which is exactly 7 characters, and rejects anything longer.
      if (def.iMaxLength > 0 && blockLength > static_cast<size_t>(def.iMaxLength)) continue;
      block.m_pDef = &def;
      block.m_strText = script.substr(pos, blockLength);
      block.m_iPos += static_cast<int>(blockLength);
      return true;
    }
  next_row:;
  }
  // No row matched, so the text runs from pos up to the first stop character of the dialect, or up
  // to the limit.
  block.m_pDef = &g_aBlockDefs[0];
  size_t end = pos;
  // marqueeEnd bounds the scan only when it lies after m_iPos. For example, 12 with m_iPos 5 stops
  // at index 12, while -1 means the whole script.
  const size_t limit = marqueeEnd >= 0 && marqueeEnd > block.m_iPos ? std::min<size_t>(marqueeEnd, script.size())
                                                                     : script.size();
  while (end < limit && !bIsStopChar(protocol, script[end])) ++end;
  block.m_strText = script.substr(pos, end - pos);
  block.m_iPos += static_cast<int>(end - pos);
  return true;
}

// The grammar is loaded once at construction. Calling vLoadGrammar again clears the rows and
// reloads them.
CParseBlock::CParseBlock() { vLoadGrammar(); }

// Rows keep insertion order, and that is the order in which bFindDef tries them.
void CParseBlock::vAddDef(int kind, const std::u16string& prefix, const std::u16string& suffix, int length,
                          int dialects, int maxLength, int id, int nested) {
  tParsedBlock def;
  def.iKind = kind;
  def.strPrefix = prefix;
  def.strSuffix = suffix;
  def.iLength = length;
  def.iMaxLength = maxLength;
  def.iDialects = dialects;
  def.iId = id;
  def.bNested = nested;
  m_vecDefs.push_back(def);
}

void CParseBlock::vLoadGrammar() {
  m_vecDefs.clear();
  struct Row {
    int id, kind;
    const char16_t *prefix, *suffix;
    int length, dialects, nested, maxLength;
  };
  // Fields are id, kind, prefix, suffix, length, dialects, nested, maxLength, while vAddDef takes
  // maxLength before id. Longer prefixes come before the shorter ones they start with, for example
  // ESC "PA" and ESC "P0" before ESC "P".
  static const Row rows[] = {
      {63, 3, E u"PA", ST, 0, BOTH, 0, 0},       {64, 3, E u"PTCC", ST, 0, BOTH, 0, 0},
      {65, 3, E u"PTEA", ST, 0, BOTH, 0, 0},     {2, 2, u"\f", u"", 1, BOTH, 0, 0},
      {3, 2, u"\x0E", u"", 4, BOTH, 0, 0},       {4, 2, u"\x0F", u"", 3, BOTH, 0, 0},
      {5, 2, u"\t", u"", 1, BOTH, 0, 0},         {6, 2, u"\x11", u"", 1, BOTH, 0, 0},
      {7, 2, u"\x12", u"", 1, BOTH, 0, 0},       {8, 2, u"\r", u"", 1, BOTH, 0, 0},
      {9, 2, u"\v", u"", 1, BOTH, 0, 0},         {10, 3, E u"P0", ST, 0, HLX, 0, 8},
      {11, 3, E u"[", u"m", 0, BOTH, 1, 0},      {12, 3, E u"[", u"z", 0, BOTH, 1, 0},
      {13, 2, E u"(", u"", 3, BOTH, 0, 0},       {14, 2, E u")", u"", 3, BOTH, 0, 0},
      {15, 2, E u"[", u"p", 5, BOTH, 1, 0},      {16, 3, E u"Pi", ST, 0, BOTH, 1, 0},
      {17, 3, E u"P1", ST, 7, BOTH, 1, 7},       {18, 3, E u"P2", ST, 0, BOTH, 1, 8},
      {19, 3, E u"PE", ST, 0, BOTH, 1, 0},       {20, 3, E u"PS", ST, 0, BOTH, 1, 0},
      {66, 3, E u"Pt", ST, 0, BOTH, 1, 0},       {67, 3, E u"Pu", ST, 0, BOTH, 1, 0},
      {68, 3, E u"Pv", ST, 0, BOTH, 1, 0},       {69, 3, E u"Pw", ST, 0, BOTH, 1, 0},
      {70, 3, E u"Px", ST, 0, BOTH, 1, 0},       {71, 3, E u"Pb", ST, 0, BOTH, 1, 0},
      {72, 3, E u"q", ST, 0, BOTH, 1, 0},        {21, 2, u"\b", u"", 1, BOTH, 0, 0},
      {22, 2, u"\n", u"", 1, BOTH, 0, 0},        {23, 2, u"\x1F", u"", 1, BOTH, 0, 0},
      {24, 2, E u"A", u"", 9, BOTH, 0, 0},       {25, 2, E u"B", u"", 3, BOTH, 0, 0},
      {26, 2, E u"C", u"", 4, BOTH, 0, 0},       {27, 2, E u"D", u"", 5, BOTH, 0, 0},
      {28, 2, E u"F", u"", 4, BOTH, 0, 0},       {29, 2, E u"G", u"", 4, BOTH, 0, 0},
      {30, 2, E u"H", u"", 5, BOTH, 0, 0},       {31, 2, E u"I", u"", 5, BOTH, 0, 0},
      {32, 2, E u"J", E, 12, BOTH, 0, 0},        {33, 2, E u"K", u"", 11, BOTH, 0, 0},
      {34, 2, E u"L", u"", 5, BOTH, 0, 0},       {35, 2, E u"M", u"", 4, BOTH, 0, 0},
      {36, 2, E u"N", u"", 5, BOTH, 0, 0},       {37, 2, E u"O", u"", 5, BOTH, 0, 0},
      {38, 2, E u"P", u"", 6, DDC, 0, 0},        {39, 2, E u"Q", u"", 2, BOTH, 0, 0},
      {40, 2, E u"R", u"", 8, BOTH, 0, 0},       {41, 2, E u"T", u"", 5, BOTH, 0, 0},
      {42, 2, E u"U", u"", 9, BOTH, 0, 0},       {43, 2, E u"V", u"", 5, BOTH, 0, 0},
      {44, 2, E u"W", u"", 9, BOTH, 0, 0},       {45, 2, E u"X", u"", 10, BOTH, 0, 0},
      {46, 2, E u"Y", u"", 7, BOTH, 0, 0},       {47, 2, E u"ZC", u"", 6, BOTH, 0, 0},
      {48, 2, E u"ZD", u"", 24, BOTH, 0, 0},     {49, 2, E u"ZE", u"", 6, BOTH, 0, 0},
      {50, 2, E u"ZF", u"", 3, BOTH, 0, 0},      {51, 2, E u"ZI", u"", 14, BOTH, 0, 0},
      {52, 2, E u"ZO", u"", 14, BOTH, 0, 0},     {53, 2, E u"ZU\"MPEGPlay\"", u"", 15, BOTH, 0, 0},
      {54, 2, E u"ZU\"ScrnMark\"", u"", 14, BOTH, 0, 0}, {55, 2, E u"ZV\"", u"", 4, BOTH, 0, 0},
      {56, 2, E u"ZVC\"", u"", 5, BOTH, 0, 0},   {57, 2, E u":", u"", 5, BOTH, 0, 0},
      {58, 2, E u"<", u"", 2, BOTH, 0, 0},       {59, 2, E u"=", u"", 6, BOTH, 0, 0},
      {60, 2, E u">", u"", 5, BOTH, 0, 0},       {61, 2, E u"?", u"", 5, BOTH, 0, 0},
      {62, 2, E u"@", u"", 5, BOTH, 0, 0},
  };
  // Ids are not positions: the rows run 63 to 65, then 2 to 20, 66 to 72, and 21 to 62.
  for (const Row& r : rows) vAddDef(r.kind, r.prefix, r.suffix, r.length, r.dialects, r.maxLength, r.id, r.nested);
}

bool CParseBlock::bFindDef(const std::u16string& text, int pos, tParsedBlock& def, int& found, int dialect,
                           bool needSuffix) const {
  // Scans forward from pos, treating a negative pos as 0. At each position it tries rows in table
  // order, so the result is the earliest position where any prefix matches.
  for (size_t p = pos < 0 ? 0 : static_cast<size_t>(pos); p < text.size(); ++p) {
    for (const tParsedBlock& row : m_vecDefs) {
      // A row passes when its mask is 3 or equals dialect exactly.
      if (row.iDialects != 3 && row.iDialects != dialect) continue;
      if (!bStandsAt(text, p, row.strPrefix)) continue;
      // With needSuffix, a kind-3 row also needs its suffix somewhere at or after its own start.
      if (needSuffix && row.iKind == 3 && text.find(row.strSuffix, p) == std::u16string::npos) continue;
      def = row;
      found = static_cast<int>(p);
      return true;
    }
  }
  // When nothing matches, found keeps the value it had before.
  def = tParsedBlock{};
  return false;
}

bool CParseBlock::bFindBlockAt(int pos, tParsedBlock& def, int& found, int dialect,
                               const std::u16string& whole) const {
  // Only the text before the first NUL character is searched.
  const std::u16string text = whole.substr(0, whole.find(u'\0'));
  bool r = bFindDef(text, pos, def, found, dialect, false);
  // For a nested row, the search is repeated over the stretch from pos up to the next prefix, this
  // time requiring suffixes. Example: for ESC "[05p", the "m" and "z" rows fail and LM (kind 2,
  // length 5) is taken. If no row fits, false is returned and Parse emits the rest as one text
  // item.
  if (r && def.iKind == 3 && def.bNested) {
    tParsedBlock next;
    int nextPos = 0;
    const bool r2 = bFindDef(text, found + static_cast<int>(def.strPrefix.size()), next, nextPos, dialect, false);
    const std::u16string stretch =
        r2 ? text.substr(static_cast<size_t>(pos), static_cast<size_t>(nextPos - pos)) : text.substr(static_cast<size_t>(pos));
    int ignored = 0;
    tParsedBlock restricted;
    r = bFindDef(stretch, 0, restricted, ignored, dialect, true);
    def = r ? restricted : tParsedBlock{};
  }
  return r;
}

void CParseBlock::Parse(std::vector<tParsedItem>& out, int dialect, std::u16string text) {
  if (dialect == 1) {
    // "\n\r" and "\r\n" are folded before lone "\n", so each pair becomes a single "\r" rather
    // than two.
    text = sReplaceAllW(text, u"\n\r", u"\r");
    text = sReplaceAllW(text, u"\r\n", u"\r");
    text = sReplaceAllW(text, u"\n", u"\r");
  }
  // Text items get kind 1 and id 1, with empty prefix and suffix.
  auto textItem = [&](size_t from, size_t to) {
    tParsedItem item;
    item.m_strText = text.substr(from, to - from);
    item.m_oDef.iKind = 1;
    item.m_oDef.iId = 1;
    out.push_back(item);
  };
  size_t pos = 0;
  while (pos < text.size()) {
    tParsedBlock def;
    int found = 0;
    if (!bFindBlockAt(static_cast<int>(pos), def, found, dialect, text)) {
      textItem(pos, text.size());
      return;
    }
    const size_t at = static_cast<size_t>(found);
    // Text between pos and the found block becomes its own item first.
    if (at > pos) textItem(pos, at);
    if (def.iKind == 2) {
      tParsedItem item;
      item.m_oDef = def;
      // The item takes iLength characters and is clipped at the text end.
      item.m_strText = text.substr(at, static_cast<size_t>(def.iLength));
      out.push_back(item);
      pos = at + static_cast<size_t>(def.iLength);
      continue;
    }
    // Anything that is not kind 2 is cut as a delimited block.
    def.iKind = 3;
    const size_t end = def.strSuffix.empty() ? std::u16string::npos : text.find(def.strSuffix, at);
    // With no suffix, or when it never appears, the prefix yields no item and the scan resumes
    // after it. It moves at least one character so the loop always advances.
    if (end == std::u16string::npos) {
      pos = at + std::max<size_t>(def.strPrefix.size(), 1);
      continue;
    }
    tParsedItem item;
    item.m_oDef = def;
    // The item runs from the prefix start through the first suffix. For example, ESC "P1ab"
    // followed by ST gives one 7-character item.
    item.m_strText = text.substr(at, end + def.strSuffix.size() - at);
    out.push_back(item);
    pos = end + def.strSuffix.size();
  }
}

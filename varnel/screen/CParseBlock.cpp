/*
 * Cuts screen text into a list of blocks: plain text runs and control sequences, matched against
 * an ordered rule table that the constructor builds. bParse walks the text and asks
 * bFindNextControl for the next control. It emits the text before that control as a form-1, kind-1
 * run, then takes a fixed-length control by its length or a delimited control up to its end
 * string. bFindFirstRule finds the earliest text position where any rule's start matches, and a
 * rule with dialect 3 applies whichever dialect is requested.
 */
#include "screen/CParseBlock.h"

#include "screen/ScreenFileText.h"

namespace {

// Every escape-introduced start string in the table is built from this byte.
const std::string ESC = "\x1b";

// Form-2 rule: the block is length bytes counted from where start matches, the start bytes
// included; the default dialect 3 matches any dialect.
_BLOCK_RULE Fixed(const std::string& start, int length, int kind, int dialect = 3) {
  _BLOCK_RULE r;
  r.form = 2;
  r.start = start;
  r.length = length;
  r.kind = kind;
  r.dialect = dialect;
  return r;
}

// Form-3 rule: the block runs from start through the first end string; nested marks rules whose
// end bFindNextControl checks before accepting them.
_BLOCK_RULE Delimited(const std::string& start, const std::string& end, int kind, int nested = 0, int dialect = 3) {
  _BLOCK_RULE r;
  r.form = 3;
  r.start = start;
  r.end = end;
  r.kind = kind;
  r.nested = nested;
  r.dialect = dialect;
  return r;
}

}  // namespace

// Order matters: at a given position the first listed rule whose start matches wins. The longer
// ESC P-prefixed starts therefore come before Fixed(ESC "P", 6), which only DDC uses. In dialect
// 2, ESC "P0" is not taken by its HLX-only rule and falls through to that 6-byte fixed rule.
CParseBlock::CParseBlock() {
  // Two-byte end string shared by every ESC P and ESC q delimited rule here.
  const std::string st = ESC + "\\";
  const std::string q = "\"";
  m_vecRules = {
      Delimited(ESC + "PA", st, 63),
      Delimited(ESC + "PTCC", st, 64),
      Delimited(ESC + "PTEA", st, 65),
      Fixed("\x0c", 1, 2),
      Fixed("\x0e", 4, 3),
      Fixed("\x0f", 3, 4),
      Fixed("\x09", 1, 5),
      Fixed("\x11", 1, 6),
      Fixed("\x12", 1, 7),
      Fixed("\x0d", 1, 8),
      Fixed("\x0b", 1, 9),
      Delimited(ESC + "P0", st, 10, 0, 1),
      Delimited(ESC + "[", "m", 11, 1),
      Delimited(ESC + "[", "z", 12, 1),
      Fixed(ESC + "(", 3, 13),
      Fixed(ESC + ")", 3, 14),
      Fixed(ESC + "[", 5, 15),
      Delimited(ESC + "Pi", st, 16, 1),
      Delimited(ESC + "P1", st, 17, 1),
      Delimited(ESC + "P2", st, 18, 1),
      Delimited(ESC + "PE", st, 19, 1),
      Delimited(ESC + "PS", st, 20, 1),
      Delimited(ESC + "Pt", st, 66, 1),
      Delimited(ESC + "Pu", st, 67, 1),
      Delimited(ESC + "Pv", st, 68, 1),
      Delimited(ESC + "Pw", st, 69, 1),
      Delimited(ESC + "Px", st, 70, 1),
      Delimited(ESC + "Pb", st, 71, 1),
      Delimited(ESC + "q", st, 72, 1),
      Fixed("\x08", 1, 21),
      Fixed("\x0a", 1, 22),
      Fixed("\x1f", 1, 23),
      Fixed(ESC + "A", 9, 24),
      Fixed(ESC + "B", 3, 25),
      Fixed(ESC + "C", 4, 26),
      Fixed(ESC + "D", 5, 27),
      Fixed(ESC + "F", 4, 28),
      Fixed(ESC + "G", 4, 29),
      Fixed(ESC + "H", 5, 30),
      Fixed(ESC + "I", 5, 31),
      Fixed(ESC + "J", 12, 32),
      Fixed(ESC + "K", 11, 33),
      Fixed(ESC + "L", 5, 34),
      Fixed(ESC + "M", 4, 35),
      Fixed(ESC + "N", 5, 36),
      Fixed(ESC + "O", 5, 37),
      Fixed(ESC + "P", 6, 38, 2),
      Fixed(ESC + "Q", 2, 39),
      Fixed(ESC + "R", 8, 40),
      Fixed(ESC + "T", 5, 41),
      Fixed(ESC + "U", 9, 42),
      Fixed(ESC + "V", 5, 43),
      Fixed(ESC + "W", 9, 44),
      Fixed(ESC + "X", 10, 45),
      Fixed(ESC + "Y", 7, 46),
      Fixed(ESC + "ZC", 6, 47),
      Fixed(ESC + "ZD", 24, 48),
      Fixed(ESC + "ZE", 6, 49),
      Fixed(ESC + "ZF", 3, 50),
      Fixed(ESC + "ZI", 14, 51),
      Fixed(ESC + "ZO", 14, 52),
      Fixed(ESC + "ZU" + q + "MPEGPlay" + q, 15, 53),
      Fixed(ESC + "ZU" + q + "ScrnMark" + q, 14, 54),
      Fixed(ESC + "ZV" + q, 4, 55),
      Fixed(ESC + "ZVC" + q, 5, 56),
      Fixed(ESC + ":", 5, 57),
      Fixed(ESC + "<", 2, 58),
      Fixed(ESC + "=", 6, 59),
      Fixed(ESC + ">", 5, 60),
      Fixed(ESC + "?", 5, 61),
      Fixed(ESC + "@", 5, 62),
  };
}

// The int is ignored; the rule table is the same as the default constructor's.
CParseBlock::CParseBlock(int) : CParseBlock() {}

// The search is position-major: at each q, every rule is tried in table order before q advances,
// so the earliest match in the text wins. rule is reset first, so a 0 return leaves a default
// rule.
int CParseBlock::bFindFirstRule(const std::string& text, size_t start, _BLOCK_RULE& rule, size_t& position,
                                int dialect, int endRequired) {
  rule = _BLOCK_RULE();
  for (size_t q = start; q < text.size(); ++q) {
    for (const _BLOCK_RULE& r : m_vecRules) {
      if (r.dialect != 3 && r.dialect != dialect) continue;
      if (text.compare(q, r.start.size(), r.start) != 0) continue;
      // With endRequired set, a delimited rule is skipped when its end string does not occur
      // anywhere from q onward.
      if (endRequired && r.form == 3 && text.find(r.end, q) == std::string::npos) continue;
      rule = r;
      position = q;
      return 1;
    }
  }
  return 0;
}

// A nested delimited match is re-checked only in the text up to the next control start after it,
// this time requiring the end string. Example: for ESC "[1;2z", the ESC[...m rule matches first;
// with no "m" present it is skipped and the ...z rule (kind 12) is taken. For ESC "[12" with
// neither end, the fixed 5-byte ESC "[" rule (kind 15) applies.
int CParseBlock::bFindNextControl(const std::string& text, size_t start, _BLOCK_RULE& rule, size_t& position,
                                  int dialect) {
  if (!bFindFirstRule(text, start, rule, position, dialect, 0)) return 0;
  if (rule.form != 3 || !rule.nested) return 1;
  _BLOCK_RULE next;
  size_t nextAt = text.size();
  if (!bFindFirstRule(text, position + rule.start.size(), next, nextAt, dialect, 0)) nextAt = text.size();
  // part begins at start, and nothing in [start, position) matched even without the end check, so
  // the re-found rule sits at position and position is left unchanged.
  const std::string part = text.substr(start, nextAt - start);
  _BLOCK_RULE again;
  size_t at = 0;
  // A 0 here makes bParse take the whole remaining text as one text run.
  if (!bFindFirstRule(part, 0, again, at, dialect, 1)) return 0;
  rule = again;
  return 1;
}

// For dialect 1, line endings become CR first. "\n\r" is replaced before "\r\n", so "a\n\r\nb"
// becomes "a\r\nb" and then "a\rb".
int CParseBlock::bParse(std::string text, std::vector<_BLOCK_DATA>& blocks, int dialect) {
  if (dialect == 1) {
    screenfile::vReplaceAll(text, "\n\r", "\r");
    screenfile::vReplaceAll(text, "\r\n", "\r");
    screenfile::vReplaceAll(text, "\n", "\r");
  }
  // Empty pieces are dropped, so two adjacent controls produce no empty text block between them.
  auto run = [&blocks](const std::string& t) {
    if (t.empty()) return;
    _BLOCK_DATA b;
    b.text = t;
    b.rule.form = 1;
    b.rule.kind = 1;
    blocks.push_back(b);
  };
  size_t p = 0;
  while (p < text.size()) {
    _BLOCK_RULE rule;
    size_t m = 0;
    if (!bFindNextControl(text, p, rule, m, dialect)) {
      run(text.substr(p));
      break;
    }
    run(text.substr(p, m - p));
    // substr clips at the text end, so a fixed control that runs short keeps only the bytes
    // present.
    if (rule.form == 2) {
      const size_t n = static_cast<size_t>(rule.length);
      blocks.push_back({text.substr(m, n), rule, ""});
      if (m + n >= text.size()) break;
      p = m + n;
      continue;
    }
    // When the end string is missing, only the start bytes are stepped over; they go into no
    // block, and scanning resumes right after them.
    const size_t e = text.find(rule.end, m);
    if (e == std::string::npos) {
      p = m + rule.start.size();
      continue;
    }
    // The block spans start through the end string inclusive, and the spare field stays empty.
    blocks.push_back({text.substr(m, e + rule.end.size() - m), rule, ""});
    p = e + rule.end.size();
  }
  return 1;
}

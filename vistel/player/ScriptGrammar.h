// The screen script grammar: the player's named block table, the block being
// played, the first-match tokenizer over a script, and the numbered parser
// that cuts a whole text into items.
#pragma once

#include <string>
#include <vector>

struct tBlockDef {
  int iKind;  // 1 text, 2 fixed length, 3 delimited
  const char16_t* pszPrefix;
  const char16_t* pszSuffix;
  int iLength;  // kind 2: total length
  const char16_t* pszName;
  int iDialects;    // bit 0 HLX, bit 1 DDC
  int iMaxLength;   // kind 3: longest accepted block, 0 no limit
};

constexpr int kBlockDefCount = 78;
extern const tBlockDef g_aBlockDefs[kBlockDefCount];

struct tScriptBlock {
  std::u16string m_strText;
  int m_iPos = 0;
  const tBlockDef* m_pDef = nullptr;
  // "Script block[name\t|text]", or "Corrupted script block" without a row.
  std::u16string sDescribe() const;
};

// Kind-3 rows sharing one prefix; the tokenizer takes the row whose suffix comes first.
struct tPrefixEntry {
  std::u16string strPrefix;
  std::vector<const tBlockDef*> rows;
};

// Clears rows, then copies every kind-3 row with exactly that prefix; returns how many.
int iCollectDelimitedRows(std::vector<tBlockDef>& rows, const std::u16string& prefix);

// The dialect bit of a Protocol value: 1 HLX (0), 2 DDC (1), 0 for anything else.
int iDialectBit(int protocol);
// Whether the character ends a text block of the dialect.
bool bIsStopChar(int protocol, char16_t c);

// The next block of script at block.m_iPos (Protocol value, optional prefix
// index, marquee end or -1). False at or beyond the end.
bool bReadBlock(const std::u16string& script, int protocol, const std::vector<tPrefixEntry>* index,
                int marqueeEnd, tScriptBlock& block);

struct tParsedBlock {
  int iKind = 0;
  std::u16string strPrefix;
  std::u16string strSuffix;
  int iLength = 0;
  int iMaxLength = 0;
  int iDialects = 0;
  int iId = 0;
  int iReserved = 0;
  int bNested = 0;
};

struct tParsedItem {
  std::u16string m_strText;
  tParsedBlock m_oDef;
  std::u16string m_strExtra;
};

class CParseBlock {
 public:
  CParseBlock();
  virtual ~CParseBlock() = default;
  void vLoadGrammar();
  void vAddDef(int kind, const std::u16string& prefix, const std::u16string& suffix, int length, int dialects,
               int maxLength, int id, int nested);
  // Appends the items of text; dialect 1 HLX, 2 DDC.
  void Parse(std::vector<tParsedItem>& out, int dialect, std::u16string text);
  bool bFindDef(const std::u16string& text, int pos, tParsedBlock& def, int& found, int dialect,
                bool needSuffix) const;
  bool bFindBlockAt(int pos, tParsedBlock& def, int& found, int dialect, const std::u16string& text) const;
  const std::vector<tParsedBlock>& rows() const { return m_vecDefs; }

 private:
  std::vector<tParsedBlock> m_vecDefs;
};

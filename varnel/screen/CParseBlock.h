// Splits host screen text into text runs and control sequences, each control
// tagged with the kind its rule gives.
#pragma once

#include <string>
#include <vector>

struct _BLOCK_RULE {
  int form = 0;  // 1 text run, 2 fixed-length control, 3 delimited control
  std::string start;
  std::string end;
  int length = 0;
  int dialect = 3;  // 1 HLX, 2 DDC, 3 both
  int kind = 0;
  int nested = 0;
};

struct _BLOCK_DATA {
  std::string text;
  _BLOCK_RULE rule;
  std::string spare;
};

class CParseBlock {
 public:
  CParseBlock();
  explicit CParseBlock(int mode);
  virtual ~CParseBlock() = default;

  int bParse(std::string text, std::vector<_BLOCK_DATA>& blocks, int dialect);
  int bFindNextControl(const std::string& text, size_t start, _BLOCK_RULE& rule, size_t& position, int dialect);
  int bFindFirstRule(const std::string& text, size_t start, _BLOCK_RULE& rule, size_t& position, int dialect,
                     int endRequired);

  const std::vector<_BLOCK_RULE>& Rules() const { return m_vecRules; }

 private:
  std::vector<_BLOCK_RULE> m_vecRules;
};

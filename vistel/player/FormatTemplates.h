// Display templates of amounts, dates and references: a kind letter (B, C, D,
// I or none) and a picture whose letters take input characters or insert
// fixed texts.
#pragma once

#include <string>

class FormatTemplates {
 public:
  FormatTemplates();
  virtual ~FormatTemplates() = default;

  // Stores the template; the number of input places (9 A V W X Z) in it.
  int iParse(const std::u16string& strTemplate);
  // The input formatted by the template into out; always 0.
  int iFormat(std::u16string input, std::u16string* out);

  int m_iKind = 0;
  int m_bNoFill = 0;
  std::u16string m_strWork;
  std::u16string m_strTemplate;
  std::u16string m_strField4;
  std::u16string m_strField5;
  std::u16string m_strField6;

 private:
  std::u16string sRender(const std::u16string& picture, const std::u16string& input, bool rightToLeft) const;
  // The piece of one picture character over input c (or with none left).
  std::u16string sPiece(char16_t p, char16_t c, bool haveInput) const;
};

// The built-in display template of a template number.
std::u16string sBuiltinBufferTemplate(int number);

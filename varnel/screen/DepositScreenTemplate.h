// The counted-notes screen of a deposit, built from a template text: one
// line per counted-note entry and the total lines, with cursor positions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "screen/CADATextSpeech.h"

class DepositScreenTemplate {
 public:
  static DepositScreenTemplate& GetInstance();
  virtual ~DepositScreenTemplate() = default;

  void vLoadSettings();
  int iGetTemplateSetting(int number);
  void vReset();
  void vSetScreenInfo(int x, int firstRowY, int lineHeight);
  int PraseScreenTemplate(const char* templateText, const std::vector<tCountedNote>& notes);
  int bBuildScreenText(std::string& out);

  int32_t m_iTemplateMode = 1;
  int32_t m_iResultScreen = 887;
  int32_t m_iColumnX = 0;
  int32_t m_iFirstRowY = 0;
  int32_t m_iLineCounter = 0;
  int32_t m_iLineHeight = 0;
  int32_t m_iBlockStart = -1;
  int32_t m_iBlockEnd = -1;
  int32_t m_iMarkerPos = -1;
  std::string m_strHead;
  std::string m_strTail;
  std::vector<tCountedNote> m_vecNotes;

 private:
  DepositScreenTemplate() = default;
  // The first "{...}" block of text: false when there is none.
  bool bFindBlock(const std::string& text);
  std::string strLinePrefix(int line) const;
  int iFillNoteLines();
  int iFillTotalPart();
  std::string iFillNoteLine(const std::string& line, int index, const std::string& currency, long value,
                            long count, long amount) const;
  std::string iFillTotalLine(const std::string& line) const;
  static void iReplaceField(std::string& line, const char* name, const std::string& value);
};

// The player's text state: colours, character sets, margin, attributes, an
// optional pixel position and the cursor on the character grid; the 16-colour
// palette and the 64-character value alphabet of the screen scripts.
#pragma once

#include <string>

struct tPoint {
  int x;
  int y;
};

struct tTextState {
  tTextState();
  tTextState(const tTextState& other) { *this = other; }
  // Copies every field but m_bUseSecondarySet.
  tTextState& operator=(const tTextState& other);

  void vReset();
  // The state for a new screen.
  void vReinit();
  tPoint ptCellOrigin() const;
  tPoint ptGlyphOrigin() const;
  // Hundredths of a percent; y counts from the bottom edge.
  void vSetPixelPosPercent(int x, int y);
  // how 0 to 14, count times; nothing when count is below 1.
  void vMoveCursor(int how, int count);

  int m_iEntryCol = -1, m_iEntryRow = -1;
  char16_t m_chPrimarySet = u'1';
  char16_t m_chSecondarySet = u'1';
  int m_crFore = 0;
  int m_crBack = 0;
  int m_iLeftMargin = 0;
  int m_bMaintenance = 0;
  int m_iZIndex = 0;
  int m_uAttrib = 0;
  std::u16string m_strResolution;
  int m_iEffectTime = 500;
  int m_iPixelX = -1, m_iPixelY = -1;
  int m_bUseSecondarySet = 0;
  int m_iCol = 0, m_iRow = 0;
  int m_bPixelPos = 0;

 private:
  // True when the step wrapped past the last row.
  void vStep(int how, int columns, int rows, bool hlx);
};

struct tPaletteEntry {
  const char16_t* pszCode;
  int crColour;
};
const tPaletteEntry& pPaletteEntry(const std::u16string& code);
int iValueOfChar(char16_t c);

// Columns and rows of the configured dialect (32 x 16 HLX, 40 x 20 DDC).
int iScreenColumns();
int iScreenRows();

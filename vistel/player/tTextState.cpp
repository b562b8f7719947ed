/*
 * Holds the cursor and text attributes that screen scripts change, and maps the cursor to page
 * pixels. vReset fills the fields from the configuration's colours and the dialect's character
 * set, and vReinit prepares a new screen while keeping the maintenance flag. ptCellOrigin and
 * ptGlyphOrigin read the configured screen size, the player's grid size and the HTML builder's
 * offsets, all through their singletons. vMoveCursor repeats vStep over that grid. pPaletteEntry
 * and iValueOfChar map script characters to colours and to values from 0 to 63.
 */
#include "player/tTextState.h"

#include "config/CConfiguration.h"
#include "html/CHtmlBuilder.h"
#include "player/CScreenCoordinator.h"

namespace {

// Protocol 0 is HLX and any other value DDC; the default character set is '1' for HLX and '0'
// otherwise.
bool bHlx() { return CConfiguration::oGetInstance()->m_nProtocol == 0; }
char16_t chDialectSet() { return bHlx() ? u'1' : u'0'; }

// Indexed by one hexadecimal digit; pPaletteEntry compares only that first character.
const tPaletteEntry kPalette[] = {
    {u"0", 0x000000}, {u"1", 0x0000A8}, {u"2", 0x00A800}, {u"3", 0x00A8A8}, {u"4", 0xA80000}, {u"5", 0xA800A8},
    {u"6", 0xA85400}, {u"7", 0xA8A8A8}, {u"8", 0x545454}, {u"9", 0x5454FC}, {u"A", 0x54FC54}, {u"B", 0x54FCFC},
    {u"C", 0xFC5454}, {u"D", 0xFC54FC}, {u"E", 0xFCFC54}, {u"F", 0xFCFCFC},
};
// Returned for an empty or unmatched code, so callers always get an entry, coloured black.
const tPaletteEntry kDefaultEntry = {u"ZZ", 0x000000};

}  // namespace

int iScreenColumns() { return CScreenPlayer::oGetInstance()->m_iColumns; }
int iScreenRows() { return CScreenPlayer::oGetInstance()->m_iRows; }

// vReset leaves the pixel position alone, so only construction clears it; a reset keeps a position
// set earlier.
tTextState::tTextState() {
  vReset();
  m_iPixelX = m_iPixelY = -1;
  m_bPixelPos = 0;
}

tTextState& tTextState::operator=(const tTextState& other) {
  if (this == &other) return *this;
  // The copy constructor runs through here after the member initialisers, so a copied state always
  // has m_bUseSecondarySet 0.
  const int keep = m_bUseSecondarySet;
  m_iEntryCol = other.m_iEntryCol;
  m_iEntryRow = other.m_iEntryRow;
  m_chPrimarySet = other.m_chPrimarySet;
  m_chSecondarySet = other.m_chSecondarySet;
  m_crFore = other.m_crFore;
  m_crBack = other.m_crBack;
  m_iLeftMargin = other.m_iLeftMargin;
  m_bMaintenance = other.m_bMaintenance;
  m_iZIndex = other.m_iZIndex;
  m_uAttrib = other.m_uAttrib;
  m_strResolution = other.m_strResolution;
  m_iEffectTime = other.m_iEffectTime;
  m_iPixelX = other.m_iPixelX;
  m_iPixelY = other.m_iPixelY;
  m_iCol = other.m_iCol;
  m_iRow = other.m_iRow;
  m_bPixelPos = other.m_bPixelPos;
  m_bUseSecondarySet = keep;
  return *this;
}

void tTextState::vReset() {
  CConfiguration* conf = CConfiguration::oGetInstance();
  m_iEntryCol = m_iEntryRow = -1;
  m_chPrimarySet = m_chSecondarySet = chDialectSet();
  m_crFore = conf->m_crForeground;
  m_crBack = conf->m_crBackground;
  m_iLeftMargin = 0;
  m_bMaintenance = 0;
  m_iZIndex = 0;
  m_uAttrib = 0;
  m_strResolution.clear();
  m_iEffectTime = 500;
  m_bUseSecondarySet = 0;
  m_iCol = m_iRow = 0;
}

// Keeps the entry cell, resolution, effect time and secondary flag. In maintenance mode only the
// primary set becomes 'Z' and the maintenance colours apply.
void tTextState::vReinit() {
  CConfiguration* conf = CConfiguration::oGetInstance();
  m_iCol = m_iRow = 0;
  m_iLeftMargin = 0;
  m_iZIndex = 0;
  m_uAttrib = 0;
  if (m_bMaintenance == 1) {
    m_chPrimarySet = u'Z';
    m_crFore = conf->m_crMaintForeground;
    m_crBack = conf->m_crMaintBackground;
  } else {
    m_crFore = conf->m_crForeground;
    m_crBack = conf->m_crBackground;
    m_chPrimarySet = m_chSecondarySet = chDialectSet();
  }
}

tPoint tTextState::ptCellOrigin() const {
  CConfiguration* conf = CConfiguration::oGetInstance();
  CHtmlBuilder* builder = CHtmlBuilder::oGetInstance();
  SIZE size = conf->GetScreenDataSize();
  // A pixel position counts only while m_iPixelX is not -1, and it skips the grid and maintenance
  // offsets.
  if (m_bPixelPos && m_iPixelX != -1) return {m_iPixelX + builder->m_iOffsetX, m_iPixelY + builder->m_iOffsetY};
  if (m_bMaintenance == 1) {
    size.cx -= conf->m_nMaintOffsetX;
    size.cy -= conf->m_nMaintOffsetY;
  }
  // Guards the divisions before the player has set its grid size.
  const int columns = iScreenColumns() > 0 ? iScreenColumns() : 1;
  const int rows = iScreenRows() > 0 ? iScreenRows() : 1;
  // Example: 800 x 600 on 32 x 16 gives cells of 25 x 37 pixels (integer division), so column 4,
  // row 3 is (100, 111) plus the builder's offsets. In maintenance mode the offsets shrink the
  // size first: an X offset of 80 gives (800 - 80) / 32 = 22, so column 4 is 88 + 80 = 168.
  const int y = conf->m_nIsUseBTNPercent == 1 ? CScreenPlayer::oGetInstance()->iButtonRowY(m_iRow, size.cy)
                                              : static_cast<int>(size.cy / rows) * m_iRow;
  tPoint p{static_cast<int>(size.cx / columns) * m_iCol + builder->m_iOffsetX, y + builder->m_iOffsetY};
  if (m_bMaintenance == 1) {
    p.x += conf->m_nMaintOffsetX;
    p.y += conf->m_nMaintOffsetY;
  }
  return p;
}

tPoint tTextState::ptGlyphOrigin() const {
  tPoint p = ptCellOrigin();
  if (m_bPixelPos && m_iPixelX != -1) return p;
  CConfiguration* conf = CConfiguration::oGetInstance();
  if (conf->m_nIsOffset) p.y += conf->m_nOffsetY;
  return p;
}

// Example on 800 x 600: (2500, 2500) gives x = 200 and y = 600 - 150 = 450; the 64-bit product
// keeps x * cx from overflowing.
void tTextState::vSetPixelPosPercent(int x, int y) {
  const SIZE size = CConfiguration::oGetInstance()->GetScreenDataSize();
  m_iPixelX = static_cast<int>(static_cast<long long>(x) * size.cx / 10000);
  m_iPixelY = static_cast<int>(size.cy - static_cast<long long>(y) * size.cy / 10000);
  m_bPixelPos = 1;
}

void tTextState::vMoveCursor(int how, int count) {
  const int columns = iScreenColumns(), rows = iScreenRows();
  const bool hlx = bHlx();
  for (int i = 0; i < count; ++i) vStep(how, columns, rows, hlx);
}

// newLineCol is the left margin for HLX outside maintenance, else 0; wrap sends a step past the
// last row back to row 0 at that column.
void tTextState::vStep(int how, int C, int R, bool hlx) {
  const bool normal = m_bMaintenance != 1;
  const int newLineCol = hlx && normal ? m_iLeftMargin : 0;
  auto wrap = [&] {
    if (m_iRow >= R) {
      m_iRow = 0;
      m_iCol = newLineCol;
    }
  };
  switch (how) {
    case 0:
      // For DDC outside maintenance, code 0 is a bare return to column 0; otherwise it starts a
      // new line.
      if (!hlx && normal) {
        m_iCol = 0;
      } else {
        ++m_iRow;
        m_iCol = normal ? m_iLeftMargin : 0;
        wrap();
      }
      break;
    case 1:
      ++m_iRow;
      m_iCol = newLineCol;
      wrap();
      break;
    case 2:
      // Backing past the left margin goes to the last column of the row above, and row -1 wraps to
      // the last row.
      if (--m_iCol < m_iLeftMargin) {
        --m_iRow;
        m_iCol = C - 1;
      }
      if (m_iRow < 0) m_iRow = R - 1;
      break;
    case 3:
      // Past the last column moves to the left margin of the next row, and past the last row to
      // row 0.
      if (++m_iCol >= C) {
        ++m_iRow;
        m_iCol = m_iLeftMargin;
      }
      if (m_iRow >= R) m_iRow = 0;
      break;
    case 4:
      if (--m_iRow < 0) m_iRow = R - 1;
      break;
    case 5:
      if (++m_iRow >= R) m_iRow = 0;
      break;
    default:
      // Codes 6 to 14 pick a 3 x 3 anchor: i picks column 0, C / 2 or C, and j picks the row the
      // same way. Example on 32 x 16: code 10 gives i = 1, j = 1, so column 16, row 8. Other codes
      // do nothing.
      if (how >= 6 && how <= 14) {
        const int i = (how - 6) % 3, j = (how - 6) / 3;
        m_iCol = C * i / 2;
        m_iRow = R * j / 2;
      }
      break;
  }
}

const tPaletteEntry& pPaletteEntry(const std::u16string& code) {
  // "A5" matches "A"; only the first character decides.
  if (!code.empty())
    for (const tPaletteEntry& entry : kPalette)
      if (entry.pszCode[0] == code[0]) return entry;
  return kDefaultEntry;
}

// The value alphabet runs 0x40 to 0x4F (0 to 15), 0x30 to 0x3F (16 to 31), 0x50 to 0x5F (32 to
// 47), then 0x20 to 0x2F (48 to 63). Example: 'A' is 1, '0' is 16 and ' ' is 48. Any other
// character gives 0, the same as '@'.
int iValueOfChar(char16_t c) {
  if (c >= 0x40 && c <= 0x4F) return c - 0x40;
  if (c >= 0x30 && c <= 0x3F) return c - 0x30 + 16;
  if (c >= 0x50 && c <= 0x5F) return c - 0x50 + 32;
  if (c >= 0x20 && c <= 0x2F) return c - 0x20 + 48;
  return 0;
}

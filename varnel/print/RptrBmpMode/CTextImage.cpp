/*
 * Lays out receipt text and pictures on a one-bit canvas of dots and writes it out as a one-bit
 * BMP file. Text comes through iDrawText or iDrawTextW, is cut into pieces at line feeds, and each
 * piece goes to iDrawPiece, which first fills the rest of the current line from m_nCurX and then
 * lays out, wraps and draws the remainder from the left edge. m_nCurX, m_nCurY and m_nLineHeight
 * form the cursor shared by text and pictures, and the dot buffer grows only as rows are drawn, up
 * to m_nHeight. iCreate must come before any drawing; iSaveToFile closes the last line and writes
 * the file.
 */
#include "print/RptrBmpMode/CTextImage.h"

#include <platform/path.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/OConfiguration.h"
#include "print/RptrBmpMode/CFontFace.h"

namespace {

// A high surrogate followed by a low one becomes one code point, e.g. D83D DE00 gives 0x10000 +
// (0x3D << 10) + 0x200 = 0x1F600; a lone surrogate is kept as its own value.
std::u32string strToU32(const std::u16string& w) {
  std::u32string out;
  for (size_t i = 0; i < w.size(); ++i) {
    char32_t c = w[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (w[i + 1] - 0xDC00);
      ++i;
    }
    out.push_back(c);
  }
  return out;
}

void vReplaceAll(std::u16string& s, const std::u16string& from, const std::u16string& to) {
  // The search resumes after the inserted text, so a replacement is never matched again.
  for (size_t at = s.find(from); at != std::u16string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// Cuts before every line feed from the second character on.
template <typename S>
std::vector<S> vCutPieces(const S& text) {
  // Each piece after the first begins with its line feed. Example: "ab\ncd\n" gives "ab", "\ncd"
  // and "\n"; an empty text gives one empty piece.
  std::vector<S> pieces;
  size_t start = 0;
  for (size_t at = text.find('\n', 1); at != S::npos; at = text.find('\n', at + 1)) {
    pieces.push_back(text.substr(start, at - start));
    start = at;
  }
  if (start < text.size() || pieces.empty()) pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace

void vSetFaceName(tTextStyle& style, const char* face) {
  // At most 31 characters are copied and snprintf terminates them; a null face leaves the name
  // empty.
  memset(style.lf.lfFaceName, 0, sizeof(style.lf.lfFaceName));
  if (face) snprintf(style.lf.lfFaceName, sizeof(style.lf.lfFaceName), "%.31s", face);
}

tTextStyle tPictureStyle(const char* section, const char* iniPath) {
  // Keys are read as spelled here; a missing key takes the default shown, a missing FontName gives
  // "Verdana".
  auto number = [&](const char* key, int def) { return static_cast<int>(GetPrivateProfileIntA(section, key, def, iniPath)); };
  tTextStyle style;
  memset(&style, 0, sizeof style);
  char face[64] = {0};
  GetPrivateProfileStringA(section, "FontName", "Verdana", face, sizeof face, iniPath);
  vSetFaceName(style, face);
  style.lf.lfCharSet = static_cast<uint8_t>(number("CharSet", 0));
  style.lf.lfWeight = number("FontWeigth", 400);
  style.lf.lfHeight = number("FontHeight", 20);
  style.lf.lfWidth = number("FontWidth", 16);
  style.nWordSpace = number("WordSpace", 0);
  style.nLineSpace = number("LineSpace", 6);
  style.nSameSize = static_cast<uint32_t>(number("FontSameSize", 0));
  style.nMaxWidth = number("FontMaxWidth", 12);
  return style;
}

CTextImage::CTextImage() : m_bCreated(false) { vReset(); }
CTextImage::~CTextImage() { vReset(); }

// The canvas starts uncreated with an empty buffer, so text and pictures draw nothing until
// iCreate.
void CTextImage::vReset() {
  m_abDots.clear();
  m_bCreated = false;
  m_nWidth = 576;
  m_nHeight = 676;
  m_nBitCount = 1;
  m_nMinHeight = 0;
  m_nCurX = 0;
  m_nCurY = 0;
  m_nLineHeight = 0;
  m_strLastText.clear();
}

// Out-of-range sizes return -1 and leave the canvas as it was. The third argument is not used, the
// bit count is stored but the saved file is always one-bit, and m_strLastText is kept.
int CTextImage::iCreate(int width, int height, int, int bitsPerPixel, int minHeight) {
  if (width <= 0 || height <= 0 || width > 32768 || height > 32768) return -1;
  m_nWidth = width;
  m_nHeight = height;
  m_nBitCount = bitsPerPixel;
  m_nMinHeight = minHeight;
  m_nCurX = m_nCurY = m_nLineHeight = 0;
  m_abDots.clear();
  m_bCreated = true;
  return 0;
}

// New rows are white (0); the buffer never shrinks and never grows past m_nHeight rows.
void CTextImage::vUseRows(long long bottom) {
  if (!m_bCreated || bottom <= iUsedRows()) return;
  if (bottom > m_nHeight) bottom = m_nHeight;
  m_abDots.resize(static_cast<size_t>(bottom) * m_nWidth, 0);
}

// Anything outside the canvas or below the drawn rows reads as white.
bool CTextImage::bBlack(int x, int y) const {
  if (x < 0 || x >= m_nWidth || y < 0 || y >= iUsedRows()) return false;
  return m_abDots[static_cast<size_t>(y) * m_nWidth + x] != 0;
}

int CTextImage::iDrawText(const std::string& text, tTextStyle style) {
  // Carriage returns are dropped, a tab becomes four spaces and the text is converted from the
  // ANSI code page; m_strLastText ends as the last piece after this cleaning.
  for (const std::string& piece : vCutPieces(text)) {
    std::string t;
    for (char c : piece) {
      if (c == '\r') continue;
      if (c == '\t') t += "    ";
      else t += c;
    }
    m_strLastText = t;
    iDrawPiece(strToU32(platform::ToWide(t, CP_ACP)), style);
  }
  return 0;
}

int CTextImage::iDrawTextW(const std::u16string& text, const tTextStyle* style, int codePage) {
  // A null style draws nothing. Line endings are turned into single line feeds before cutting.
  if (!style) return 0;
  std::u16string t = text;
  vReplaceAll(t, u"\n\r", u"\n");
  vReplaceAll(t, u"\r\n", u"\n");
  vReplaceAll(t, u"\r", u"\n");
  vReplaceAll(t, u"\r\n", u"\n");
  for (const std::u16string& piece : vCutPieces(t)) {
    // Converts back with the given code page, 0 meaning the ANSI one, because iSaveToFile compares
    // m_strLastText with "\n".
    m_strLastText = platform::FromWide(piece, codePage ? static_cast<UINT>(codePage) : CP_ACP);
    iDrawPiece(strToU32(piece), *style);
  }
  return 0;
}

int CTextImage::iCreateTextDC(_TEXTDC_INFO& dc, const tTextStyle& style) {
  // Read on every call; a non-zero K530TYPE replaces the style's font with the default one, while
  // the word space still comes from the style.
  const int k530 = static_cast<int>(GetPrivateProfileIntA("RPTR", "K530TYPE", 0, g_oConfiguration.m_szCommonConfigPath));
  std::shared_ptr<CFontFace> font = CFontFace::oGet(style.lf.lfFaceName, style.lf.lfHeight, style.lf.lfWidth,
                                                    style.lf.lfWeight, style.lf.lfUnderline != 0);
  dc.hFont = k530 == 0 ? font : CFontFace::oDefault();
  dc.nWordSpace = style.nWordSpace;
  return 0;
}

void CTextImage::iDeleteTextDC(_TEXTDC_INFO& dc) { dc.hFont.reset(); }

void CTextImage::iMeasureLine(const std::u32string& text, _TEXTDC_INFO& dc, const tTextStyle& style, int& w, int& h) {
  w = h = 0;
  if (text.empty() || !dc.hFont) return;
  dc.hFont->vMeasure(text, dc.nWordSpace, w, h);
  // In a same-size style the width is characters times the cell, whatever the glyphs: 5 characters
  // with nMaxWidth 12 and word space 2 give 70 dots; the height still comes from the font.
  if (style.nSameSize) w = static_cast<int>(text.size()) * (style.nMaxWidth + style.nWordSpace);
}

void CTextImage::iWrapLine(const std::u32string& line, std::vector<std::u32string>& parts, _TEXTDC_INFO& dc) {
  std::u32string rest = line;
  int w = 0, h = 0;
  // The wrap is measured with the font's own advances even in a same-size style.
  dc.hFont->vMeasure(rest, dc.nWordSpace, w, h);
  while (w > m_nWidth && rest.size() > 1) {
    size_t n = 1;
    for (; n <= rest.size(); ++n) {
      // Prefixes are measured from one character up; the first too wide ends the search. Example:
      // 12-dot characters on 576 dots break at 49 (588 dots), so 48 are taken and a 100-character
      // line becomes 48, 48 and 4.
      dc.hFont->vMeasure(rest.substr(0, n), dc.nWordSpace, w, h);
      if (w > m_nWidth) break;
    }
    // At least one character per line, however wide it is.
    const size_t take = n > 1 ? n - 1 : 1;
    parts.push_back(rest.substr(0, take));
    rest.erase(0, take);
    dc.hFont->vMeasure(rest, dc.nWordSpace, w, h);
  }
  if (!rest.empty()) parts.push_back(rest);
}

// An empty line is as high as an "A".
void CTextImage::iPlaceEmptyLine(int& y, Lines& lines, _TEXTDC_INFO& dc, const tTextStyle& style, int& h) {
  int w = 0;
  iMeasureLine(U"A", dc, style, w, h);
  // The empty line is recorded with no text and still moves y by a line.
  lines.push_back({U"", 0, y});
  y += h + style.nLineSpace;
}

int CTextImage::iPlaceLine(const std::u32string& line, int& y, Lines& lines, _TEXTDC_INFO& dc,
                           const tTextStyle& style) {
  // Only for proportional styles; a same-size style returns -1 and nothing is placed.
  if (style.nSameSize) return -1;
  int w = 0, h = 0;
  if (line.empty()) {
    iPlaceEmptyLine(y, lines, dc, style, h);
  } else {
    iMeasureLine(line, dc, style, w, h);
    std::vector<std::u32string> parts;
    // Wrapping uses the full canvas width, since these lines start at the left edge.
    if (w > m_nWidth) iWrapLine(line, parts, dc);
    else parts.push_back(line);
    for (const std::u32string& part : parts) {
      lines.push_back({part, 0, y});
      // Every wrapped part moves y by the height measured for the whole line plus the line space.
      y += h + style.nLineSpace;
    }
  }
  m_nLineHeight = std::max(m_nLineHeight, h + style.nLineSpace);
  return 0;
}

int CTextImage::iPlaceFixedLine(const std::u32string& line, int& y, Lines& lines, _TEXTDC_INFO& dc,
                                const tTextStyle& style) {
  if (!style.nSameSize) return -1;
  int w = 0, h = 0;
  if (line.empty()) {
    iPlaceEmptyLine(y, lines, dc, style, h);
  } else {
    iMeasureLine(line, dc, style, w, h);
    if (h <= 0) return -1;
    const int cell = style.nMaxWidth + style.nWordSpace;
    // A cell outside 1 dot .. the canvas width still gives one character per line.
    const size_t perLine = cell > 0 && cell <= m_nWidth ? static_cast<size_t>(m_nWidth / cell) : 1;
    for (size_t at = 0; at < line.size(); at += perLine) {
      lines.push_back({line.substr(at, perLine), 0, y});
      y += h + style.nLineSpace;
    }
  }
  m_nLineHeight = std::max(m_nLineHeight, h + style.nLineSpace);
  return 0;
}

int CTextImage::iSplitLines(const std::u32string& text, int, int& y, Lines& lines, _TEXTDC_INFO& dc,
                            const tTextStyle& style) {
  // The second argument is not used; no font, a negative nMaxWidth or an empty text returns -1
  // with y unchanged.
  if (!dc.hFont || style.nMaxWidth < 0 || text.empty()) return -1;
  size_t start = 0;
  while (start < text.size()) {
    if (text[start] == U'\n') {
      // Every line feed places an empty line of its own, so "ab\ncd" gives "ab", an empty line and
      // "cd".
      style.nSameSize ? iPlaceFixedLine(U"", y, lines, dc, style) : iPlaceLine(U"", y, lines, dc, style);
      ++start;
      continue;
    }
    size_t end = text.find(U'\n', start);
    if (end == std::u32string::npos) end = text.size();
    const std::u32string stretch = text.substr(start, end - start);
    style.nSameSize ? iPlaceFixedLine(stretch, y, lines, dc, style) : iPlaceLine(stretch, y, lines, dc, style);
    start = end;
  }
  return 0;
}

int CTextImage::iFitToLine(Lines& lines, _TEXTDC_INFO& dc, const tTextStyle& style, int& w1, int& h1) {
  // Only the first laid-out line is kept; lines is replaced by its fitted segment at (0, 0), which
  // w1 and h1 measure.
  _SHOWTEXT_INFO first = lines.empty() ? _SHOWTEXT_INFO{} : lines.front();
  lines.clear();
  w1 = h1 = 0;
  if (!dc.hFont || style.nMaxWidth < 0 || (style.nSameSize && style.nMaxWidth <= 0)) return -1;
  // An empty first line is kept as it is and measures 0 by 0.
  if (first.strText.empty()) {
    lines.push_back(first);
    return 0;
  }
  std::u32string segment;
  if (style.nSameSize) {
    const int cell = style.nMaxWidth + style.nWordSpace;
    // Whole cells fitting right of the cursor: m_nCurX 500 on 576 dots with a 14-dot cell gives 76
    // / 14 = 5 characters.
    const int n = cell > 0 ? (m_nWidth - m_nCurX) / cell : 0;
    segment = first.strText.substr(0, n > 0 ? static_cast<size_t>(n) : 0);
  } else {
    int w = 0, h = 0;
    iMeasureLine(first.strText, dc, style, w, h);
    if (m_nCurX + w <= m_nWidth) {
      segment = first.strText;
    } else {
      size_t i = 1;
      for (; i <= first.strText.size(); ++i) {
        iMeasureLine(first.strText.substr(0, i), dc, style, w, h);
        if (m_nCurX + w > m_nWidth) break;
      }
      // The longest prefix ending inside the right edge; when even the first character does not
      // fit the segment is empty.
      segment = first.strText.substr(0, i - 1);
    }
  }
  lines.push_back({segment, 0, 0});
  iMeasureLine(segment, dc, style, w1, h1);
  return 0;
}

bool CTextImage::iMeasureEnd(const Lines& lines, _TEXTDC_INFO& dc, const tTextStyle& style, int& wL, int& hL,
                             int& wT, int& hT) {
  // wT and hT measure the last line with text, wL and hL the very last line, which measures 0 when
  // empty.
  wL = hL = wT = hT = 0;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (it->strText.empty()) continue;
    iMeasureLine(it->strText, dc, style, wT, hT);
    break;
  }
  if (!lines.empty()) iMeasureLine(lines.back().strText, dc, style, wL, hL);
  // True only when no line has text.
  return wT <= 0 || hT <= 0;  // no non-empty line
}

void CTextImage::iDrawLines(const Lines& lines, _TEXTDC_INFO& dc, const tTextStyle& style, int originX, int originY) {
  if (!dc.hFont) return;
  const RECT_DOTS& a = dc.rcArea;
  // No font or an empty area draws nothing; rows are grown to the area's bottom before drawing so
  // the dots exist.
  if (a.right - a.left <= 0 || a.bottom - a.top <= 0) return;
  vUseRows(a.bottom);
  for (const _SHOWTEXT_INFO& line : lines) {
    if (line.strText.empty()) continue;
    if (!style.nSameSize) {
      dc.hFont->vDraw(line.strText, originX + line.nX, originY + line.nY, dc.nWordSpace, m_abDots, m_nWidth, a.left,
                      a.top, a.right, a.bottom);
      continue;
    }
    const int cell = style.nMaxWidth + style.nWordSpace;
    int x = originX + line.nX;
    for (char32_t c : line.strText) {
      const std::u32string one(1, c);
      int w = 0, h = 0;
      dc.hFont->vMeasure(one, dc.nWordSpace, w, h);
      const int half = w / 2;
      // Each character is centred in its cell when the cell is wider: a 14-dot cell and an 8-dot
      // glyph start it 7 - 4 = 3 dots in; otherwise it starts at the cell's left.
      const int at = cell / 2 > half ? x + cell / 2 - half : x;
      dc.hFont->vDraw(one, at, originY + line.nY, dc.nWordSpace, m_abDots, m_nWidth, a.left, a.top, a.right, a.bottom);
      x += cell;
    }
  }
}

int CTextImage::iDrawPiece(const std::u32string& piece, const tTextStyle& style) {
  if (!m_bCreated) return 0;
  std::u32string t = piece;
  // Continues a partial line: the piece's first laid-out line is trimmed to the room right of
  // m_nCurX and drawn at the cursor, clipped to the current line.
  if (m_nCurX > 0) {
    _TEXTDC_INFO dc;
    iCreateTextDC(dc, style);
    dc.rcArea = {m_nCurX, m_nCurY, m_nWidth, m_nCurY};
    Lines lines;
    int y = 0;
    // The layout here only finds the first line, so the line height it would raise is put back.
    const int saveLineHeight = m_nLineHeight;
    iSplitLines(t, 0, y, lines, dc, style);
    m_nLineHeight = saveLineHeight;
    // An empty or missing second line means the first line is followed by a line feed or by
    // nothing.
    const std::u32string next = lines.size() >= 2 ? lines[1].strText : U"";
    int w1 = 0, h1 = 0;
    iFitToLine(lines, dc, style, w1, h1);
    const std::u32string segment = lines.empty() ? U"" : lines.front().strText;
    // The clip ends at the segment's height, or at the current line height when nothing fitted.
    dc.rcArea.bottom = h1 > 0 ? m_nCurY + h1 : m_nCurY + m_nLineHeight;
    m_nLineHeight = std::max(m_nLineHeight, h1);
    iDrawLines(lines, dc, style, m_nCurX, m_nCurY);
    // The cursor moves past the drawn segment, or to the left edge when nothing was drawn.
    m_nCurX = w1 > 0 ? m_nCurX + w1 : 0;
    std::u32string full;
    if (!lines.empty()) {
      full = t;
      // Drawn characters leave the piece; when the segment is empty, one more character goes too,
      // such as a leading line feed.
      t.erase(0, std::min(t.size(), segment.size()));
      if (!t.empty() && segment.empty()) t.erase(0, 1);
      // When text is left and the second laid-out line is empty or missing, the cursor returns to
      // the left edge and one more character is dropped, normally the line feed ending the first
      // line.
      if (w1 > 0 && w1 < m_nWidth && next.empty() && !t.empty()) {
        m_nCurX = 0;
        t.erase(0, 1);
      }
    }
    // Moves down one line when the cursor reached the right edge, the piece did not fit whole, or
    // layout gave nothing.
    if (m_nCurX >= m_nWidth || full != segment || lines.empty()) {
      m_nCurY += m_nLineHeight;
      m_nCurX = 0;
    }
    iDeleteTextDC(dc);
  }
  if (t.empty()) return 0;
  _TEXTDC_INFO dc;
  iCreateTextDC(dc, style);
  Lines lines;
  int height = 0;
  // The rest is laid out from y 0, so height ends as the total height of its lines.
  iSplitLines(t, 0, height, lines, dc, style);
  dc.rcArea = {0, m_nCurY, m_nWidth, m_nCurY + height};
  iDrawLines(lines, dc, style, 0, m_nCurY);
  int wL = 0, hL = 0, wT = 0, hT = 0;
  const bool noText = iMeasureEnd(lines, dc, style, wL, hL, wT, hT);
  // Leaves the cursor at the right end of the last line so the next piece continues it. Example:
  // two 20-dot lines with line space 6 give height 52 and move m_nCurY by 32.
  if (wL > 0 && hL > 0) {
    m_nCurX = wL;
    m_nLineHeight = hL;
    m_nCurY += height - hL;
  } else if (!noText) {
    m_nCurX = 0;
    m_nCurY += height - hT;
  } else if (lines.size() == 1) {
    m_nCurX = 0;
    m_nCurY += height;
  } else {
    m_nCurX = 0;
    m_nCurY += height - m_nLineHeight;
  }
  iDeleteTextDC(dc);
  return 0;
}

std::unique_ptr<tPackedDib> CTextImage::ReadBitmapFile(const char* path) {
  if (!path || !*path) return nullptr;
  // Read-only: the picture (a logo, a cheque image) is never changed here.
  std::string bytes;
  // Reads into memory only.
  if (!platform::ReadRegularFile(path, &bytes)) return nullptr;
  const auto* file = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t size = bytes.size();
  // The file must begin with "BM" and hold at least the 14-byte file header and a 40-byte
  // information header.
  if (size < 14 + 40 || file[0] != 'B' || file[1] != 'M') return nullptr;
  auto u32 = [&](size_t at) {
    return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | static_cast<uint32_t>(file[at + 3]) << 24;
  };
  const uint32_t headerSize = u32(14);
  const uint32_t pixelOffset = u32(10);
  // The header must fit the file and lie before the pixels.
  if (headerSize != 40 || pixelOffset < 14 + headerSize || pixelOffset > size) return nullptr;
  auto dib = std::make_unique<tPackedDib>();
  dib->abBlock.assign(file + 14, file + size);
  // The block drops the file header, so the pixel offset is made relative to it: an offset of 62
  // becomes 48.
  dib->dwPixelOffset = pixelOffset - 14;
  return dib;
}

int CTextImage::iAddPicture(const char* path, int space, int newLine) {
  std::unique_ptr<tPackedDib> dib = ReadBitmapFile(path);
  if (!dib) return -1;
  // The canvas is the context only once created; CreateDeviceBitmap gives no bitmap for a null
  // context, so an uncreated canvas fails with -1.
  std::unique_ptr<tMonoBitmap> bitmap = CreateDeviceBitmap(m_bCreated ? this : nullptr, dib.get());
  if (!bitmap) return -1;
  iPlaceBitmap(*bitmap, space, newLine);
  return 0;
}

int CTextImage::iPlaceBitmap(const tMonoBitmap& bitmap, int space, int newLine) {
  // The picture always starts at the left edge, space dots below the cursor; the rectangle starts
  // with no height and iDrawBitmap adds what it draws.
  RECT_DOTS rect{0, m_nCurY + space, m_nWidth, m_nCurY + space};
  const int rc = iDrawBitmap(bitmap, rect);
  const int drawn = rect.bottom - rect.top;
  if (newLine) {
    m_nCurY += drawn + space;
    m_nCurX = 0;
  } else {
    // Without a new line the cursor moves right by the picture width (the canvas width when
    // scaled); reaching the right edge still moves down below it.
    m_nCurX += rect.right;
    if (m_nCurX >= m_nWidth) {
      m_nCurX = 0;
      m_nCurY += drawn + space;
    }
  }
  return rc;
}

int CTextImage::iDrawBitmap(const tMonoBitmap& bitmap, RECT_DOTS& rect) {
  if (!m_bCreated || bitmap.nWidth <= 0) return -1;
  const int w = rect.right - rect.left;
  int dw = bitmap.nWidth, dh = bitmap.nHeight;
  // A picture wider than the area is scaled to its width keeping the proportion: 800 by 200 into
  // 576 dots becomes 576 by 144. A narrower one keeps its size and rect.right becomes its width.
  if (w < bitmap.nWidth) {
    dw = w;
    dh = static_cast<int>(bitmap.nHeight * (static_cast<double>(w) / bitmap.nWidth));
  } else {
    rect.right = bitmap.nWidth;
  }
  vUseRows(static_cast<long long>(rect.top) + dh);
  const int rows = iUsedRows();
  // Scaled down keeping black: a dot is black when any dot it stands for is.
  for (int sy = 0; sy < bitmap.nHeight; ++sy) {
    const int ty = rect.top + static_cast<int>(static_cast<long long>(sy) * dh / bitmap.nHeight);
    // Rows past the used rows, which stop at m_nHeight, are dropped; a scaled height of 0 draws
    // nothing.
    if (ty < 0 || ty >= rows || (dh == 0)) continue;
    for (int sx = 0; sx < bitmap.nWidth; ++sx) {
      if (!bitmap.bBlack(sx, sy)) continue;
      const int tx = rect.left + static_cast<int>(static_cast<long long>(sx) * dw / bitmap.nWidth);
      if (tx >= 0 && tx < m_nWidth) m_abDots[static_cast<size_t>(ty) * m_nWidth + tx] = 1;
    }
  }
  rect.bottom += dh;
  return 0;
}

void CTextImage::iShiftRight(int x) {
  // Moves every drawn row x dots right, dropping the rightmost x dots; x outside 1 to width - 1
  // does nothing.
  if (x <= 0 || x >= m_nWidth || !m_bCreated) return;
  // Rows not drawn are white and stay so.
  for (int y = 0; y < iUsedRows(); ++y) {
    uint8_t* row = &m_abDots[static_cast<size_t>(y) * m_nWidth];
    memmove(row + x, row, static_cast<size_t>(m_nWidth - x));
    memset(row, 0, static_cast<size_t>(x));
  }
}

int CTextImage::iSaveToFile(const char* path, int offsetX) {
  // Adds the current line's height so the last line is inside the saved height, unless the last
  // text piece was a lone line feed; m_nCurY stays changed after the call.
  m_nCurY += m_nLineHeight;
  if (m_strLastText == "\n") m_nCurY -= m_nLineHeight;
  // The height is raised to m_nMinHeight when one is set, and the saved file is m_nCurY rows high.
  if (m_nMinHeight > 0 && m_nCurY < m_nMinHeight) m_nCurY = m_nMinHeight;
  iShiftRight(offsetX);
  return iSaveBitmapFile(path, m_nCurY);
}

int CTextImage::iSaveBitmapFile(const char* path, int height) {
  // An empty path writes nothing and returns 0; a height of 0 or less saves the whole canvas
  // height.
  if (!path || !*path) return 0;
  if (height <= 0) height = m_nHeight;
  // A one-bit file: the printer prints black and white.
  const uint32_t stride = ((static_cast<uint32_t>(m_nWidth) + 31) / 32) * 4;
  const uint32_t table = 2 * 4;
  const uint32_t pixels = stride * static_cast<uint32_t>(height);
  std::vector<uint8_t> b(14 + 40 + table + pixels, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, static_cast<uint32_t>(b.size()));
  // Pixels start at 62, after the file header, the 40-byte information header and the two-entry
  // colour table; offset 26 holds one plane, 28 one bit per pixel, and compression stays 0.
  put32(10, 14 + 40 + table);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(m_nWidth));
  put32(22, static_cast<uint32_t>(height));
  b[26] = 1;
  b[28] = 1;
  put32(58, 0x00FFFFFF);  // entry 0 black, entry 1 white
  // Dots are 0 or 1: eight of them make a byte, white bits set; bits past the
  // width stay 0, rows past those drawn are white.
  const size_t at = 14 + 40 + table;
  const int full = m_nWidth / 8;
  const int rest = m_nWidth % 8;
  // Keeps only the leading bits of the last byte: 3 remaining dots give 0xFF00 >> 3, cut to 0xE0.
  const uint8_t restMask = static_cast<uint8_t>(0xFF00 >> rest);
  const int drawn = m_bCreated ? iUsedRows() : 0;
  for (int y = 0; y < height; ++y) {
    // Rows are written bottom-up, as a positive height in the header requires.
    uint8_t* row = &b[at + static_cast<size_t>(height - 1 - y) * stride];
    if (y >= drawn) {
      memset(row, 0xFF, static_cast<size_t>(full));
      if (rest) row[full] = restMask;
      continue;
    }
    const uint8_t* dots = &m_abDots[static_cast<size_t>(y) * m_nWidth];
    for (int i = 0; i < full; ++i, dots += 8) {
      const unsigned black = dots[0] << 7 | dots[1] << 6 | dots[2] << 5 | dots[3] << 4 | dots[4] << 3 |
                             dots[5] << 2 | dots[6] << 1 | dots[7];
      // A black dot must be index 0 in the colour table, so the packed bits are inverted.
      row[i] = static_cast<uint8_t>(~black);
    }
    if (rest) {
      unsigned black = 0;
      for (int i = 0; i < rest; ++i) black |= static_cast<unsigned>(dots[i]) << (7 - i);
      row[full] = static_cast<uint8_t>(~black & restMask);
    }
  }
  const std::string file = platform::MapPath(path);
  FILE* f = fopen(file.c_str(), "wb");
  // Returns 1 only when every byte was written, 0 when the file cannot be opened or the write
  // falls short.
  if (!f) return 0;
  const bool ok = fwrite(b.data(), 1, b.size(), f) == b.size();
  fclose(f);
  return ok ? 1 : 0;
}

// The one-bit receipt canvas: text pieces in a text style and pictures from
// BMP files, laid out in receipt order and written as a BMP file that the
// printer prints as a form. Measured in printer dots; glyphs come from the
// terminal's TrueType fonts through FreeType.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "print/RptrBmpMode/CDibImage.h"

#ifndef LF_FACESIZE
#define LF_FACESIZE 32
struct LOGFONTA {
  int32_t lfHeight;
  int32_t lfWidth;
  int32_t lfEscapement;
  int32_t lfOrientation;
  int32_t lfWeight;
  uint8_t lfItalic;
  uint8_t lfUnderline;
  uint8_t lfStrikeOut;
  uint8_t lfCharSet;
  uint8_t lfOutPrecision;
  uint8_t lfClipPrecision;
  uint8_t lfQuality;
  uint8_t lfPitchAndFamily;
  char lfFaceName[LF_FACESIZE];
};
#endif
static_assert(sizeof(LOGFONTA) == 60);

struct tTextStyle {
  LOGFONTA lf;
  int32_t nWordSpace;  // extra dots after every character
  int32_t nLineSpace;  // gap in dots below every line
  uint32_t nSameSize;  // nonzero: fixed character cells
  int32_t nMaxWidth;   // cell width in fixed-cell mode
};
static_assert(sizeof(tTextStyle) == 76);

// Copies a face name into a style, cut to 31 characters.
void vSetFaceName(tTextStyle& style, const char* face);
// The picture text style of a printer's section: FontName ("Verdana"),
// CharSet (0), FontWeigth (400), FontHeight (20), FontWidth (16), WordSpace
// (0), LineSpace (6), FontSameSize (0), FontMaxWidth (12).
tTextStyle tPictureStyle(const char* section, const char* iniPath);

class CFontFace;

// One placed line (UTF-32 text; narrow and wide pieces share the layout).
struct _SHOWTEXT_INFO {
  std::u32string strText;
  int32_t nX = 0;
  int32_t nY = 0;
};

struct RECT_DOTS {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// A text canvas: the font of a style and the canvas area a drawing covers.
struct _TEXTDC_INFO {
  std::shared_ptr<CFontFace> hFont;
  RECT_DOTS rcArea;
  int32_t nWordSpace = 0;
};

class CTextImage : public CDibImage {
 public:
  CTextImage();
  ~CTextImage() override;
  CTextImage(const CTextImage&) = delete;
  CTextImage& operator=(const CTextImage&) = delete;

  // 0; -1 when the pixel buffer cannot be made.
  int iCreate(int width, int height, int planes, int bitsPerPixel, int minHeight);
  // Narrow text in the terminal's code page.
  int iDrawText(const std::string& text, tTextStyle style);
  int iDrawTextW(const std::u16string& text, const tTextStyle* style, int codePage);
  // 0; -1 when the file cannot be read.
  int iAddPicture(const char* path, int space, int newLine);
  // 1 written; 0 the file could not be created.
  int iSaveToFile(const char* path, int offsetX);
  void vReset();

  // Layout state (read by tests and the owners).
  int32_t m_nWidth;
  int32_t m_nHeight;
  int32_t m_nBitCount;
  int32_t m_nMinHeight;
  int32_t m_nCurX;
  int32_t m_nCurY;
  int32_t m_nLineHeight;
  std::string m_strLastText;
  // Whether the dot is black (row 0 at the top); outside the canvas, no.
  bool bBlack(int x, int y) const;

  // A packed bitmap of a BMP file, checked against the file; none when it
  // cannot be read or its headers do not fit the file.
  static std::unique_ptr<tPackedDib> ReadBitmapFile(const char* path);

 private:
  using Lines = std::vector<_SHOWTEXT_INFO>;
  int iDrawPiece(const std::u32string& piece, const tTextStyle& style);
  int iCreateTextDC(_TEXTDC_INFO& dc, const tTextStyle& style);
  void iDeleteTextDC(_TEXTDC_INFO& dc);
  int iSplitLines(const std::u32string& text, int x, int& y, Lines& lines, _TEXTDC_INFO& dc, const tTextStyle& style);
  void iPlaceEmptyLine(int& y, Lines& lines, _TEXTDC_INFO& dc, const tTextStyle& style, int& h);
  int iPlaceLine(const std::u32string& line, int& y, Lines& lines, _TEXTDC_INFO& dc, const tTextStyle& style);
  int iPlaceFixedLine(const std::u32string& line, int& y, Lines& lines, _TEXTDC_INFO& dc, const tTextStyle& style);
  void iWrapLine(const std::u32string& line, std::vector<std::u32string>& parts, _TEXTDC_INFO& dc);
  int iFitToLine(Lines& lines, _TEXTDC_INFO& dc, const tTextStyle& style, int& w1, int& h1);
  void iMeasureLine(const std::u32string& text, _TEXTDC_INFO& dc, const tTextStyle& style, int& w, int& h);
  bool iMeasureEnd(const Lines& lines, _TEXTDC_INFO& dc, const tTextStyle& style, int& wL, int& hL, int& wT, int& hT);
  void iDrawLines(const Lines& lines, _TEXTDC_INFO& dc, const tTextStyle& style, int originX, int originY);
  int iPlaceBitmap(const tMonoBitmap& bitmap, int space, int newLine);
  int iDrawBitmap(const tMonoBitmap& bitmap, RECT_DOTS& rect);
  void iShiftRight(int x);
  int iSaveBitmapFile(const char* path, int height);
  // Rows up to this one (excluded, at most m_nHeight) can be drawn.
  void vUseRows(long long bottom);
  int iUsedRows() const { return m_nWidth > 0 ? static_cast<int>(m_abDots.size() / m_nWidth) : 0; }

  // The canvas dots (1 black), m_nWidth a row, row 0 at the top: only the rows
  // drawn so far are held (the rest are white), so that starting a job costs
  // nothing and a reused canvas keeps its memory.
  std::vector<uint8_t> m_abDots;
  bool m_bCreated;
};

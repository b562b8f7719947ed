// A TrueType font at one size, for measuring and drawing receipt text into
// one-bit dots. Fonts come from the terminal's font folder (DejaVu): a face
// name with "Mono", "Courier", "Fixed" or "Console" takes the fixed-pitch
// face, "Serif" or "Times" the serif face, any other name the sans face; a
// weight of 600 or more the bold variant.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CFontFace {
 public:
  // The font for a face name, cell height and average character width in
  // dots (0: the face's own proportion) and weight; cached per process.
  // Never null: a font that cannot be loaded measures 0 and draws nothing.
  static std::shared_ptr<CFontFace> oGet(const char* faceName, int cellHeight, int averageWidth, int weight,
                                         bool underline);
  // The font a canvas uses when the style's font is not selected.
  static std::shared_ptr<CFontFace> oDefault();
  ~CFontFace();

  bool bLoaded() const { return m_pFace != nullptr; }
  int iCellHeight() const { return m_nCellHeight; }
  int iAverageWidth() const { return m_nAverageWidth; }
  // Width of the text (advances plus extra dots after every character) and
  // the cell height; (0, 0) for an empty text.
  void vMeasure(const std::u32string& text, int extra, int& width, int& height);
  // Draws the text with its cell's top-left corner at (x, y) into dots of a
  // canvas (1 black), keeping inside the clip rectangle [left, right) x [top, bottom).
  void vDraw(const std::u32string& text, int x, int y, int extra, std::vector<uint8_t>& dots, int canvasWidth,
             int clipLeft, int clipTop, int clipRight, int clipBottom);

 private:
  CFontFace(const std::string& file, int cellHeight, int averageWidth, bool underline);
  int iAdvance(char32_t c);

  std::mutex m_lock;
  void* m_pLibrary;  // FT_Library
  void* m_pFace;     // FT_Face
  int m_nCellHeight;
  int m_nAscent;
  int m_nAverageWidth;
  bool m_bUnderline;
};

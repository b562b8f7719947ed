/*
 * Maps a face name and weight onto a font file in a fixed folder, loads it with FreeType at a
 * pixel size fitting the requested cell height and average width, and caches one font object per
 * file, size and underline setting. vMeasure adds up glyph advances and vDraw renders monochrome
 * glyphs into a caller's dot buffer inside a clip rectangle. Each object owns its own FreeType
 * library instance and face, and both methods hold the object's mutex while loading glyphs,
 * because a face has a single glyph slot.
 */
#include "print/RptrBmpMode/CFontFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <tuple>

namespace {

constexpr const char* kFontFolder = "/usr/share/fonts/truetype/dejavu/";

std::string strLower(const char* s) {
  std::string out = s ? s : "";
  for (char& c : out) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return out;
}

// Matching is by case-insensitive substring and the fixed-pitch test comes first, so "Courier
// Serif" takes the fixed face. When the chosen file does not exist the plain sans file is used, so
// a bold or serif request can come back as regular sans.
std::string strFontFile(const char* faceName, int weight) {
  const std::string name = strLower(faceName);
  auto has = [&](const char* part) { return name.find(part) != std::string::npos; };
  std::string base = "DejaVuSans";
  if (has("mono") || has("courier") || has("fixed") || has("console")) base = "DejaVuSansMono";
  else if (has("serif") || has("times")) base = "DejaVuSerif";
  std::string file = kFontFolder + base + (weight >= 600 ? "-Bold" : "") + ".ttf";
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) file = std::string(kFontFolder) + "DejaVuSans.ttf";
  return file;
}

FT_Face Face(void* p) { return static_cast<FT_Face>(p); }

}  // namespace

std::shared_ptr<CFontFace> CFontFace::oGet(const char* faceName, int cellHeight, int averageWidth, int weight,
                                           bool underline) {
  static std::mutex cacheLock;
  static std::map<std::tuple<std::string, int, int, bool>, std::shared_ptr<CFontFace>> cache;
  // A negative cell height counts as its size and 0 as 16 dots; height and width are capped at
  // 2000 in the key, and the font is built with the capped values.
  const int height = cellHeight < 0 ? -cellHeight : cellHeight == 0 ? 16 : cellHeight;
  const int width = averageWidth < 0 ? -averageWidth : averageWidth;
  const std::string file = strFontFile(faceName, weight);
  // The file lookup runs before the lock; the map search and the creation run under it, so threads
  // asking for the same key share one object. The key holds the file, not the face name, so names
  // mapping to the same file share an entry.
  std::lock_guard<std::mutex> lock(cacheLock);
  auto key = std::make_tuple(file, std::min(height, 2000), std::min(width, 2000), underline);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  // The constructor is private, so the object is built with new rather than make_shared.
  std::shared_ptr<CFontFace> font(new CFontFace(file, std::get<1>(key), std::get<2>(key), underline));
  cache.emplace(key, font);
  return font;
}

std::shared_ptr<CFontFace> CFontFace::oDefault() { return oGet("System", 16, 0, 700, false); }

CFontFace::CFontFace(const std::string& file, int cellHeight, int averageWidth, bool underline)
    : m_pLibrary(nullptr), m_pFace(nullptr), m_nCellHeight(cellHeight), m_nAscent(0), m_nAverageWidth(0),
      m_bUnderline(underline) {
  FT_Library library = nullptr;
  // On any FreeType failure the object keeps a null face: bLoaded is false, vMeasure gives 0 and
  // vDraw draws nothing. The library is stored first so the destructor frees it.
  if (FT_Init_FreeType(&library) != 0) return;
  m_pLibrary = library;
  FT_Face face = nullptr;
  if (FT_New_Face(library, file.c_str(), 0, &face) != 0) return;
  m_pFace = face;
  // The cell (ascent plus descent) fills the height.
  const int cellUnits = std::max(1, face->ascender - face->descender);
  // Scales the em so that ascender minus descender fills the cell. Example: 2048 units per em and
  // a cell of 2384 units gives, for a 20-dot cell, emY = 20 * 2048 / 2384 = 17.
  const int emY = std::max(1, cellHeight * face->units_per_EM / cellUnits);
  int emX = emY;
  const TT_OS2* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // Average character width in font units comes from the OS/2 table when present, else it is half
  // an em.
  const int averageUnits = os2 && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : face->units_per_EM / 2;
  // Only a positive averageWidth changes the horizontal size, widening or narrowing the glyphs
  // apart from their height.
  if (averageWidth > 0) emX = std::max(1, averageWidth * face->units_per_EM / averageUnits);
  FT_Set_Pixel_Sizes(face, emX, emY);
  // Size metrics are 26.6 fixed point; shifting by 6 keeps whole pixels.
  m_nAscent = static_cast<int>(face->size->metrics.ascender >> 6);
  // Without a requested width, the average width is derived from the font at the chosen horizontal
  // size.
  m_nAverageWidth = averageWidth > 0 ? averageWidth : std::max(1, averageUnits * emX / face->units_per_EM);
}

CFontFace::~CFontFace() {
  if (m_pFace) FT_Done_Face(Face(m_pFace));
  if (m_pLibrary) FT_Done_FreeType(static_cast<FT_Library>(m_pLibrary));
}

int CFontFace::iAdvance(char32_t c) {
  // Callers must hold m_lock; a glyph that fails to load advances 0.
  if (FT_Load_Char(Face(m_pFace), c, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) != 0) return 0;
  // Adding 32 before the shift rounds the 26.6 advance to the nearest pixel.
  return static_cast<int>((Face(m_pFace)->glyph->advance.x + 32) >> 6);
}

void CFontFace::vMeasure(const std::u32string& text, int extra, int& width, int& height) {
  width = height = 0;
  if (text.empty() || !m_pFace) return;
  std::lock_guard<std::mutex> lock(m_lock);
  for (char32_t c : text) width += iAdvance(c) + extra;
  // The height is always the cell height, whatever glyphs the text holds.
  height = m_nCellHeight;
}

void CFontFace::vDraw(const std::u32string& text, int x, int y, int extra, std::vector<uint8_t>& dots,
                      int canvasWidth, int clipLeft, int clipTop, int clipRight, int clipBottom) {
  if (!m_pFace || canvasWidth <= 0) return;
  // The canvas height follows from the buffer length, so rows past the buffer are clipped.
  const int canvasHeight = static_cast<int>(dots.size() / canvasWidth);
  clipLeft = std::max(clipLeft, 0);
  clipTop = std::max(clipTop, 0);
  clipRight = std::min(clipRight, canvasWidth);
  clipBottom = std::min(clipBottom, canvasHeight);
  auto plot = [&](int px, int py) {
    if (px >= clipLeft && px < clipRight && py >= clipTop && py < clipBottom)
      dots[static_cast<size_t>(py) * canvasWidth + px] = 1;
  };
  std::lock_guard<std::mutex> lock(m_lock);
  FT_Face face = Face(m_pFace);
  // bitmap_top is the glyph's rise above the baseline, which lies m_nAscent below the cell top.
  const int baseline = y + m_nAscent;
  int penX = x;
  for (char32_t c : text) {
    // A glyph that fails to load is skipped without moving the pen.
    if (FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_MONOCHROME | FT_LOAD_TARGET_MONO) != 0) continue;
    const FT_GlyphSlot g = face->glyph;
    const FT_Bitmap& bm = g->bitmap;
    for (unsigned row = 0; row < bm.rows; ++row) {
      const unsigned char* line = bm.buffer + static_cast<long>(row) * bm.pitch;
      for (unsigned col = 0; col < bm.width; ++col) {
        // Monochrome bitmaps pack 8 pixels per byte, leftmost in the high bit; any grey bitmap is
        // thresholded at 128.
        const bool on = bm.pixel_mode == FT_PIXEL_MODE_MONO ? (line[col / 8] >> (7 - col % 8)) & 1 : line[col] >= 128;
        if (on) plot(penX + g->bitmap_left + static_cast<int>(col), baseline - g->bitmap_top + static_cast<int>(row));
      }
    }
    const int advance = static_cast<int>((g->advance.x + 32) >> 6) + extra;
    // The underline runs one dot below the baseline across the whole advance, extra spacing
    // included.
    if (m_bUnderline)
      for (int u = 0; u < advance; ++u) plot(penX + u, baseline + 1);
    penX += advance;
  }
}

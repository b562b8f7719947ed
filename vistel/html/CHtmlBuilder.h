// The HTML fragment builder: positioned fragments made from the player's text
// state, HTML escaping and the page's content frame. It writes nothing into a
// page itself; every operation returns a fragment.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "config/tScreenFont.h"
#include "config/tScreenRes.h"
#include "html/MediaRecords.h"
#include "player/tTextState.h"

class CHtmlBuilder {
 public:
  static CHtmlBuilder* oGetInstance();
  virtual ~CHtmlBuilder() = default;

  std::u16string sContentBeginHtml(const std::u16string& strBgColor) const;
  std::u16string sEscapeChar(char16_t c) const;
  // Every character escaped, then each line end (LF CR, CR LF, LF, CR) as one "<BR/>".
  std::u16string sEscapeText(const std::u16string& text) const;
  // An attribute value (a font face): & < > " ' escaped, blanks kept.
  static std::u16string sEscapeAttribute(const std::u16string& text);

  // The text block at the cursor; moves the caller's cursor.
  std::u16string sTextHtml(std::u16string& text, tTextState& state) const;
  // One DIV with one FONT run (two after a VT).
  std::u16string sTextRunHtml(const std::u16string& text, tTextState& state, int bCellGrid) const;
  std::u16string sTextCharByCharHtml(const std::u16string& text, tTextState& state) const;
  std::u16string sTextFontCharByCharHtml(const std::u16string& text, tTextState& state) const;
  // The fonts of one text block, each read from the settings once.
  class tFonts {
   public:
    const tScreenFont& oGet(char16_t designator);

   private:
    std::vector<std::unique_ptr<tScreenFont>> m_vecRead;
  };
  std::u16string sFontRunHtml(const std::u16string& text, const tTextState& state, int bPrimary, int bNumberFace,
                              int bBgOverride, const std::u16string& strBg, tFonts& fonts) const;
  // Maintenance screen only: one DIV per character with an element id of its own, which
  // replaces what stood in its cell on the shown page; empty elsewhere.
  std::u16string sCharCellsHtml(const std::u16string& text, tTextState& state) const;
  // The text as a picture made by the outside converter.
  std::u16string sTextImageHtml(const std::u16string& text, tTextState& state) const;

  // Pictures, sounds, videos and Flash movies of a resolved resource.
  std::u16string sMediaHtml(const tScreenRes& res, const tTextState& state, const std::u16string& id) const;
  std::u16string sImageHtml(const tScreenRes& res, const tTextState& state) const;
  std::u16string sAudioHtml(const tScreenRes& res, const std::u16string& id) const;
  std::u16string sVideoHtml(const tScreenRes& res, const tTextState& state) const;
  std::u16string sFlashHtml(const tScreenRes& res, const tTextState& state) const;
  // A run of one blank holding an empty element with the id.
  std::u16string sClockHtml(const std::u16string& id, tTextState& state) const;
  std::u16string sAnimationHtml(const tTextState& state, const tAnimationParams& params, std::u16string& script) const;
  std::u16string sMarqueeBeginHtml(const tTextState& state, const tMarqueeBand& band) const;
  // Rows of the fill character over a rectangle of cells; the cursor stays.
  std::u16string sFillAreaHtml(const tTextState& state, const tCellRect& rect, char16_t fill) const;
  std::u16string sRectangleBlinkHtml(const tTextState& state, const tCellRect& rect, std::u16string& script) const;
  // The movie player object of a movie area, and its list of files as script.
  std::u16string sMoviePlayerHtml(const tTextState& state, const tMovieArea& movie, std::u16string& script) const;
  // A frame over a pixel rectangle.
  std::u16string sIFrameHtml(const tTextState& state, const tCellRect& rect, const std::u16string& source) const;

  // The font record of a character-set designator.
  static tScreenFont oFont(char16_t designator);

  int m_iOffsetX = 0;
  int m_iOffsetY = 0;

 private:
  CHtmlBuilder();
};

// A fragment from an ASCII printf template.
std::u16string sFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

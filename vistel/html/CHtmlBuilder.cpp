/*
 * Turns a run of screen text and its tTextState into absolutely positioned HTML fragments in
 * UTF-16, moving the state's cursor as the text is laid out. sTextHtml is the main entry: it picks
 * a text picture, one of two character-by-character layouts, or grouped font runs, from the
 * primary set's font and configuration switches. sTextHtml and the character layouts keep a
 * running copy of the state that advances one cell per character. Only its column and row are
 * copied back into the caller's state, when a run is written or a row wraps, so each new block
 * starts where the text stands. Fonts come from a tFonts cache local to each call, and
 * sCharCellsHtml also records each cell in CTextBlocks and its ID in CScreenCoordinator.
 */
#include "html/CHtmlBuilder.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "app/VistelLog.h"
#include "config/CConfiguration.h"
#include "html/CPictureConverter.h"
#include "player/CScreenCoordinator.h"
#include "player/CTextBlocks.h"
#include "player/PlayerText.h"

// The length is measured first on a va_copy, because a va_list cannot be reused after vsnprintf
// has consumed it. A negative length, meaning a format error, gives an empty result. Each output
// byte is widened to one UTF-16 unit as it stands, with no code page conversion.
std::u16string sFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int length = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  // size()+1 lets vsnprintf write its terminator into the slot std::string keeps after its last
  // character.
  if (length > 0) vsnprintf(out.data(), out.size() + 1, format, args);
  va_end(args);
  return std::u16string(out.begin(), out.end());
}

namespace {

// Blink wrapping applies only when the configured protocol is 0 and bit 0x20 of the text
// attributes is set.
bool bHlxBlink(const tTextState& state) {
  return CConfiguration::oGetInstance()->m_nProtocol == 0 && (state.m_uAttrib & 0x20);
}

// The advance step of the text operations: wrapped to a new row, and past the last row.
struct tStep {
  bool bWrapped = false;
  bool bFull = false;
};

// A row change means the step wrapped. A row lower than before means the cursor went past the last
// row back to the top, which is reported as full. For example, row 5 to 6 is wrapped only, while
// row 23 to 0 is wrapped and full.
tStep stAdvance(tTextState& running) {
  tStep step;
  const int row = running.m_iRow;
  running.vMoveCursor(3, 1);
  if (running.m_iRow != row) {
    step.bWrapped = true;
    step.bFull = running.m_iRow < row;
  }
  return step;
}

// Only column and row are copied, so colours, sets and other fields of the caller's state stay as
// they were.
void vBringUp(tTextState& caller, const tTextState& running) {
  caller.m_iCol = running.m_iCol;
  caller.m_iRow = running.m_iRow;
}

std::u16string sDivAt(tPoint p, int z) {
  return sFormat("<DIV STYLE=\"position:absolute; left:%dpx; top:%dpx; z-index:%d;\">\n", p.x, p.y, z);
}

std::u16string sBackgroundDivAt(tPoint p, int z, const std::u16string& background) {
  return sFormat("<DIV STYLE=\"position:absolute; left:%dpx; top:%dpx; z-index:%d;background-color:", p.x, p.y, z) +
         background + u";\">\n";
}

// Under blink the whole block is wrapped and m_bUseSecondarySet is left as it is; otherwise the
// flag is cleared after closing.
std::u16string sClose(std::u16string divs, tTextState& state) {
  if (bHlxBlink(state)) return u"<BLINK>" + divs + u"</DIV>\n" + u"</BLINK>\n";
  state.m_bUseSecondarySet = 0;
  return divs + u"</DIV>\n";
}

}  // namespace

// The offsets are read once, when the single instance is built, so later configuration changes do
// not move the content.
CHtmlBuilder::CHtmlBuilder() {
  CConfiguration* conf = CConfiguration::oGetInstance();
  m_iOffsetX = conf->m_nGlobalOffsetX;
  m_iOffsetY = conf->m_nGlobalOffsetY;
}

CHtmlBuilder* CHtmlBuilder::oGetInstance() {
  static CHtmlBuilder* instance = new CHtmlBuilder();
  return instance;
}

tScreenFont CHtmlBuilder::oFont(char16_t designator) {
  return tScreenFont(CConfiguration::oGetInstance()->m_strCurrentResolution, designator);
}

// Linear search by designator, reading each font only once per tFonts. The fonts are held by
// unique_ptr so references already returned stay valid when the vector grows.
const tScreenFont& CHtmlBuilder::tFonts::oGet(char16_t designator) {
  for (const std::unique_ptr<tScreenFont>& font : m_vecRead)
    if (font->wDesignator == designator) return *font;
  m_vecRead.push_back(std::make_unique<tScreenFont>(oFont(designator)));
  return *m_vecRead.back();
}

// Width and height are the screen data size plus the offsets, so the block reaches from its offset
// origin to the far edge.
std::u16string CHtmlBuilder::sContentBeginHtml(const std::u16string& strBgColor) const {
  const SIZE size = CConfiguration::oGetInstance()->GetScreenDataSize();
  return u"<DIV ID=\"ALL_CONTENT\" BGCOLOR=\"" + sEscapeAttribute(strBgColor) +
         sFormat("\" STYLE=\"visibility:visible; position:absolute; left:%dpx; top:%dpx; width:%dpx; height:%dpx;\">\n"
                 "<DIV ID=\"AR_MARKER\"></DIV>\n",
                 m_iOffsetX, m_iOffsetY, static_cast<int>(size.cx) + m_iOffsetX,
                 static_cast<int>(size.cy) + m_iOffsetY);
}

// A space becomes &nbsp; unless m_nIgnoreBlankEscapeSequence is 1, so runs of spaces keep their
// width in HTML.
std::u16string CHtmlBuilder::sEscapeChar(char16_t c) const {
  switch (c) {
    case u' ':
      return CConfiguration::oGetInstance()->m_nIgnoreBlankEscapeSequence == 1 ? u" " : u"&nbsp;";
    case u'&':
      return u"&amp;";
    case u'<':
      return u"&lt;";
    case u'>':
      return u"&gt;";
    case u'"':
      return u"&quot;";
    case u'\'':
      return u"&#39;";
    default:
      return std::u16string(1, c);
  }
}

// Characters are escaped before the <BR/> tags go in, so the tags themselves are not escaped. The
// two-character pairs are replaced before single breaks, so "a\r\nb" gives one <BR/> rather than
// two.
std::u16string CHtmlBuilder::sEscapeText(const std::u16string& text) const {
  std::u16string out;
  for (char16_t c : text) out += sEscapeChar(c);
  out = sReplaceAllW(out, u"\n\r", u"<BR/>");
  out = sReplaceAllW(out, u"\r\n", u"<BR/>");
  out = sReplaceAllW(out, u"\n", u"<BR/>");
  return sReplaceAllW(out, u"\r", u"<BR/>");
}

std::u16string CHtmlBuilder::sEscapeAttribute(const std::u16string& text) {
  std::u16string out;
  for (char16_t c : text) {
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'"': out += u"&quot;"; break;
      case u'\'': out += u"&#39;"; break;
      default: out += c; break;
    }
  }
  return out;
}

// The font's width is used as the pixel font size and its height as a line-height percentage.
// bBgOverride puts strBg in place of the state's back colour.
std::u16string CHtmlBuilder::sFontRunHtml(const std::u16string& text, const tTextState& state, int bPrimary,
                                          int bNumberFace, int bBgOverride, const std::u16string& strBg,
                                          tFonts& fonts) const {
  const tScreenFont& font = fonts.oGet(bPrimary ? state.m_chPrimarySet : state.m_chSecondarySet);
  const std::u16string background = bBgOverride ? strBg : sColourText(state.m_crBack);
  const std::u16string face = sWide(bNumberFace ? font.strNumberFace : font.strFace);
  return u"<FONT STYLE=\"background-color:" + sEscapeAttribute(background) +
         sFormat("; font-size:%dpx; line-height:%d%%; letter-spacing:%dpx;\" COLOR=\"", font.nWidth, font.nHeight,
                 font.nWordSpace) +
         sColourText(state.m_crFore) + u"\" FACE=\"" + sEscapeAttribute(face) + u"\">" + sEscapeText(text) +
         u"</FONT>\n";
}

// The secondary set is used while m_bUseSecondarySet is set. The column moves on by the text
// length, with no wrapping.
std::u16string CHtmlBuilder::sTextImageHtml(const std::u16string& text, tTextState& state) const {
  const char16_t designator = state.m_bUseSecondarySet ? state.m_chSecondarySet : state.m_chPrimarySet;
  const std::string picture = CPictureConverter::sTextToImage(text, designator);
  if (picture.empty()) {
    // No picture: the text is shown as text rather than as a missing picture.
    vLogMessage("Text picture not made; shown as text.");
    return sTextRunHtml(text, state, 0);
  }
  const tPoint p = state.ptCellOrigin();
  std::u16string html = sFormat("<DIV STYLE=\"position:absolute; z-index:%d; left:%dpx; top:%dpx\"><img draggable='false' src='",
                                state.m_iZIndex, p.x, p.y) +
                        sEscapeAttribute(sWide(picture)) + u"'/>\n</DIV>\n";
  state.m_iCol += static_cast<int>(text.size());
  if (bHlxBlink(state)) return u"<BLINK>" + html + u"</BLINK>\n";
  state.m_bUseSecondarySet = 0;
  return html;
}

// The checks run in order: code page, text picture, global one-by-one, then per-font one-by-one,
// so a later mode is reached only when no earlier one applies. Otherwise characters are grouped
// into font runs inside one positioned block.
std::u16string CHtmlBuilder::sTextHtml(std::u16string& text, tTextState& state) const {
  CConfiguration* conf = CConfiguration::oGetInstance();
  tFonts fonts;
  const tScreenFont& font = fonts.oGet(state.m_chPrimarySet);
  if (font.nCodePage != 0) {
    // Re-read in the font's code page: only UTF-8 is known here besides the ANSI page.
    if (font.nCodePage == 65001) text = sUtf8ToWide(sWideToAnsi(text));
  }
  if (font.bTextToImage == 1) return sTextImageHtml(text, state);
  if (conf->m_nShowCharOneByOne == 1) return sTextCharByCharHtml(text, state);
  if (font.bShowCharOneByOne == 1) return sTextFontCharByCharHtml(text, state);

  tPoint origin = state.ptGlyphOrigin();
  // The block's z-index comes from m_nAlwaysDisplayTextUpImage, while blocks opened after a wrap
  // use state.m_iZIndex.
  std::u16string divs = sDivAt({origin.x + font.nLeftIndent, origin.y + font.nTopIndent}, conf->m_nAlwaysDisplayTextUpImage);
  // running moves ahead per character, while state stays at the start of the current run. That
  // keeps state's colours and sets for writing the run and its position for new blocks.
  tTextState running = state;
  bool shift = false, digits = false, swallow = false;
  std::u16string run;
  // Writes the gathered run with state's colours, then brings state up to running's cell.
  auto write = [&](bool primary, bool numberFace) {
    divs += sFontRunHtml(run, state, primary, numberFace, 0, u"", fonts);
    vBringUp(state, running);
    run.clear();
  };
  // With pixel positioning and an explicit X, or m_nDisableMoreLineFeed set, advance steps never
  // count as wraps.
  const bool pixel = state.m_bPixelPos && state.m_iPixelX != -1;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const bool last = i + 1 == text.size();
    // '\v' ends the current run, and the next character becomes a one-character run in the
    // secondary set, because shift forces a flush after it.
    if (c == u'\v') {
      if (!run.empty()) write(!shift, digits);
      vBringUp(state, running);
      shift = true;
      digits = false;
      continue;
    }
    // When number parsing is on, a switch between digits (and spaces, if configured) and other
    // characters flushes the run. For example, "AB12C" writes "AB" in the face, "12" in the number
    // face, then "C".
    if (conf->m_nISPraseNumber == 1 && !shift) {
      const bool digit = (c >= u'0' && c <= u'9') || (c == u' ' && conf->m_nISPraseSpace == 1);
      if (digit && !digits) {
        if (!run.empty()) write(true, false);
        digits = true;
      } else if (!digit && digits) {
        if (!run.empty()) write(true, true);
        digits = false;
      }
    }
    tStep step;
    if (c == u'\n') {
      // A newline right after an automatic wrap is dropped, because the wrap already moved to the
      // next row. If it is the last character, the run is flushed.
      if (swallow) {
        swallow = false;
        if (last && !run.empty()) write(!shift, digits);
        continue;
      }
      // Other newlines move the cursor and stay in the run, where sEscapeText turns them into
      // <BR/>.
      running.vMoveCursor(1, 1);
    } else {
      step = stAdvance(running);
      if (pixel || conf->m_nDisableMoreLineFeed != 0) step = tStep{};
    }
    run += c;
    swallow = false;
    if (step.bWrapped && (conf->m_nNoSoftReturnText != 1 || i == 0)) {
      swallow = true;
      // A <BR/> returns to the block's left edge, which is right only when the block began at the
      // wrapped column. A run started at column 0 that wraps to column 0 gets '\n'; one started at
      // column 10 gets a new block.
      if (!step.bFull && state.m_iCol == running.m_iCol) {
        run += u'\n';
      } else {
        // This flush picks the set from m_bUseSecondarySet rather than from shift.
        if (!run.empty()) divs += sFontRunHtml(run, state, !state.m_bUseSecondarySet, digits, 0, u"", fonts);
        divs += u"</DIV>\n";
        run.clear();
        if (step.bFull) {
          // A full wrap restarts at column 0, row 0 before state is brought up and the new block
          // is placed.
          running.m_iCol = running.m_iRow = 0;
        }
        vBringUp(state, running);
        origin = state.ptGlyphOrigin();
        divs += sBackgroundDivAt({origin.x, origin.y + font.nTopIndent}, state.m_iZIndex, sColourText(state.m_crBack));
      }
    }
    // In secondary set mode each character is written as its own run.
    if (state.m_bUseSecondarySet) {
      if (!run.empty()) write(false, false);
      digits = false;
    } else if (shift || last) {
      if (!run.empty()) write(!shift, digits);
      shift = false;
      digits = false;
    }
  }
  // Needed when the text ends in a swallowed newline or a '\v', where no final write brought state
  // up.
  vBringUp(state, running);
  return sClose(divs, state);
}

std::u16string CHtmlBuilder::sCharCellsHtml(const std::u16string& text, tTextState& state) const {
  // Outside maintenance mode 1 nothing is built and state does not move.
  if (state.m_bMaintenance != 1) return u"";
  const bool blink = bHlxBlink(state);
  std::u16string out = blink ? u"<BLINK>\n" : u"";
  std::vector<std::string>& ids = CScreenCoordinator::oGetInstance()->m_vecPageElementIds;
  // Cleared first, so the list holds only the IDs of this call's cells.
  ids.clear();
  CTextBlocks* cells = CTextBlocks::oGetInstance();
  bool secondary = false;
  tFonts fonts;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\r') continue;
    if (c == u'\v') {
      // '\v' puts only the next character in the secondary set; a trailing '\v' has no effect.
      secondary = i + 1 < text.size();
      continue;
    }
    const tScreenFont& font = fonts.oGet(secondary ? state.m_chSecondarySet : state.m_chPrimarySet);
    secondary = false;
    tTextCell cell;
    cell.m_iCol = state.m_iCol;
    cell.m_iRow = state.m_iRow;
    cell.m_strText = std::u16string(1, c);
    ids.push_back(sWideToUtf8(cell.m_strId));
    const tPoint p = state.ptGlyphOrigin();
    // The colours are the low 24 bits of the stored values, printed as six hex digits with no byte
    // reordering.
    out += sFormat("<DIV BGCOLOR=\"#%06X\" ID=\"", static_cast<unsigned>(state.m_crBack) & 0xFFFFFF) + cell.m_strId +
           sFormat("\" STYLE=\"position:absolute; left:%dpx; top:%dpx; width:%dpx; height:%dpx; z-index:%d; "
                   "font-size:%dpx; letter-spacing:%dpx;\">\n<FONT COLOR=\"#%06X\" FACE=\"",
                   p.x, p.y, font.nWidth, font.nHeight, state.m_iZIndex, font.nWidth, font.nWordSpace,
                   static_cast<unsigned>(state.m_crFore)) +
           sEscapeAttribute(sWide(font.strFace)) + u"\">" + sEscapeChar(c) + u"</FONT></DIV>\n";
    // Any cell already at this column and row is removed before adding, so a page keeps one cell
    // per position.
    cells->bRemoveCellFromPage(cell.m_iCol, cell.m_iRow);
    cells->vAdd(cell);
    // state itself advances, so the caller sees the cursor after the last cell.
    stAdvance(state);
  }
  if (blink) out += u"</BLINK>\n";
  return out;
}

std::u16string CHtmlBuilder::sTextRunHtml(const std::u16string& text, tTextState& state, int bCellGrid) const {
  CConfiguration* conf = CConfiguration::oGetInstance();
  tFonts fonts;
  const tScreenFont& primary = fonts.oGet(state.m_chPrimarySet);
  // Fonts shown one character at a time are wrapped in a plain DIV and skip the rest.
  if (primary.bShowCharOneByOne == 1) return u"<DIV  >" + sTextFontCharByCharHtml(text, state) + u"</DIV>";
  const int keptBack = state.m_crBack;
  // The back colour is swapped only for this call and restored before returning.
  if (conf->m_nIsUseTextBackColor == 1) state.m_crBack = conf->m_crTextBackground;
  const bool blink = bHlxBlink(state);
  auto fontOpen = [&](const tScreenFont& font) {
    return sFormat("<FONT STYLE=\"font-size:%dpx; line-height:%d%%; letter-spacing:%dpx; background-color:",
                   font.nWidth, font.nHeight, font.nWordSpace) +
           sColourText(state.m_crBack) + sFormat(";\" COLOR=\"#%06X\" FACE=\"", static_cast<unsigned>(state.m_crFore)) +
           sEscapeAttribute(sWide(font.strFace)) + u"\">";
  };
  std::u16string out;
  if (bCellGrid) {
    const tPoint p = state.ptCellOrigin();
    out = sFormat("<DIV STYLE=\"position:absolute; left:%dpx; top:%dpx; z-index:%d; word-break:break-all;\">\n",
                  p.x + primary.nLeftIndent, p.y + primary.nTopIndent, state.m_iZIndex);
  } else {
    const tPoint p = state.ptGlyphOrigin();
    out = sDivAt({p.x + primary.nLeftIndent, p.y + primary.nTopIndent}, state.m_iZIndex);
  }
  out += fontOpen(primary);
  if (blink) out += u"<BLINK>";
  for (char16_t c : text) {
    if (c == u'\r') continue;
    // From '\v' on, the rest of the text is written in the secondary set's font; there is no
    // switch back.
    if (c == u'\v') {
      if (blink) out += u"</BLINK>";
      out += u"</FONT>";
      out += fontOpen(fonts.oGet(state.m_chSecondarySet));
      continue;
    }
    out += sEscapeChar(c);
    // The cursor moves only when m_bAdvanceCursor is set; otherwise state keeps its position.
    if (conf->m_bAdvanceCursor) stAdvance(state);
  }
  if (blink) out += u"</BLINK>";
  out += u"</FONT> </DIV>\n";
  state.m_crBack = keptBack;
  return out;
}

// Each character is its own font run inside the current background block. Digits take the number
// face unless they follow '\v', which puts only that one character in the secondary set.
std::u16string CHtmlBuilder::sTextCharByCharHtml(const std::u16string& text, tTextState& state) const {
  CConfiguration* conf = CConfiguration::oGetInstance();
  tFonts fonts;
  const tScreenFont& font = fonts.oGet(state.m_chPrimarySet);
  const int keptBack = state.m_crBack;
  if (conf->m_nIsUseTextBackColor == 1) state.m_crBack = conf->m_crTextBackground;
  const int z = conf->m_nAlwaysDisplayTextUpImage;
  tPoint origin = state.ptGlyphOrigin();
  std::u16string divs =
      sBackgroundDivAt({origin.x + font.nLeftIndent, origin.y + font.nTopIndent}, z, sColourText(state.m_crBack));
  tTextState running = state;
  bool shift = false, afterWrap = false;
  for (char16_t c : text) {
    if (c == u'\v') {
      shift = true;
      continue;
    }
    const bool digit = conf->m_nISPraseNumber == 1 &&
                       ((c >= u'0' && c <= u'9') || (c == u' ' && conf->m_nISPraseSpace == 1));
    tStep step;
    if (c == u'\n') {
      // A newline right after a wrap does not move the cursor again.
      if (!afterWrap) running.vMoveCursor(1, 1);
    } else {
      step = stAdvance(running);
      if ((state.m_bPixelPos && state.m_iPixelX != -1) || conf->m_nDisableMoreLineFeed != 0) step = tStep{};
    }
    afterWrap = false;
    divs += sFontRunHtml(std::u16string(1, c), state, !(state.m_bUseSecondarySet || shift), digit && !shift, 0, u"",
                         fonts);
    shift = false;
    if (step.bWrapped) {
      afterWrap = true;
      // A new block is needed after a full wrap, or when the wrapped column is not the block's
      // starting column.
      if (step.bFull || state.m_iCol != running.m_iCol) {
        divs += u"</DIV>\n";
        if (step.bFull) running.m_iCol = running.m_iRow = 0;
        vBringUp(state, running);
        origin = state.ptGlyphOrigin();
        divs += sBackgroundDivAt({origin.x, origin.y + font.nTopIndent}, z, sColourText(state.m_crBack));
      }
    }
  }
  vBringUp(state, running);
  state.m_crBack = keptBack;
  return sClose(divs, state);
}

// Each character gets its own DIV at running's glyph origin. The background is empty unless
// m_nIsUseTextBackColor is 1.
std::u16string CHtmlBuilder::sTextFontCharByCharHtml(const std::u16string& text, tTextState& state) const {
  CConfiguration* conf = CConfiguration::oGetInstance();
  tFonts fonts;
  const tScreenFont& font = fonts.oGet(state.m_chPrimarySet);
  const int z = conf->m_nAlwaysDisplayTextUpImage;
  const std::u16string background = conf->m_nIsUseTextBackColor == 1 ? sColourText(state.m_crBack) : u"";
  tTextState running = state;
  std::u16string out;
  for (char16_t c : text) {
    const tPoint p = running.ptGlyphOrigin();
    out += sBackgroundDivAt({p.x + font.nLeftIndent, p.y + font.nTopIndent}, z, background);
    out += sFontRunHtml(std::u16string(1, c), state, !state.m_bUseSecondarySet, 0, 1, background, fonts) + u"</DIV>\n";
    // state's column moves by one per character, and its row follows running only when the step
    // wraps. A full wrap resets both to 0.
    ++state.m_iCol;
    const tStep step = stAdvance(running);
    if (step.bFull) {
      running.m_iCol = running.m_iRow = 0;
      vBringUp(state, running);
    } else if (step.bWrapped) {
      vBringUp(state, running);
    }
  }
  // Every character's DIV is closed already: no closing tag of a block here.
  if (bHlxBlink(state)) return u"<BLINK>" + out + u"</BLINK>\n";
  state.m_bUseSecondarySet = 0;
  return out;
}

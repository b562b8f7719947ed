// Picture, sound, video, Flash, clock, animation and scrolling-band fragments.
#include <cstdlib>
#include <ctime>
#include <random>

#include "app/VistelLog.h"
#include "config/CConfiguration.h"
#include "html/CHtmlBuilder.h"
#include "html/CPictureConverter.h"
#include "player/PlayerText.h"

namespace {

// Shared by every sImageHtml call and post-incremented once per call, so the first picture of a
// run is named kib_image_1, the next kib_image_2, and so on.
int g_iImageCount = 1;

CConfiguration* Conf() { return CConfiguration::oGetInstance(); }

// Narrow paths are widened and then attribute-escaped, so a quote inside a path cannot close the
// surrounding src or VALUE attribute early.
std::u16string sAttr(const std::string& text) { return CHtmlBuilder::sEscapeAttribute(sWide(text)); }

// A DIV of fixed size that shows the picture through the AlphaImageLoader filter with sizingMethod
// 'scale', stretching it to w by h; src must arrive escaped, and the {extra_filter} marker is left
// for sImageHtml to fill in afterwards.
std::u16string sFilterTemplate(int z, int x, int y, int w, int h, const std::u16string& src) {
  return sFormat("<DIV STYLE=\"position:absolute; z-index:%d; left:%dpx; top:%dpx; width:%dpx; height=%dpx; "
                 "filter:progid:DXImageTransform.Microsoft.AlphaImageLoader(src='",
                 z, x, y, w, h) +
         src + u"', sizingMethod='scale'){extra_filter};\"></DIV>\n";
}

// A plain img at its natural size, placed at x,y; unlike sFilterTemplate it has no {extra_filter}
// marker, so the later replacement leaves it unchanged.
std::u16string sImgTemplate(int z, int x, int y, const std::u16string& src) {
  return sFormat("<DIV STYLE=\"position:absolute; z-index:%d; left:%dpx; top:%dpx\"><img draggable='false' src='", z, x,
                 y) +
         src + u"'/>\n</DIV>\n";
}

// Makes a Windows path usable inside a JavaScript string literal of the generated scripts, e.g.
// C:\a\b.png becomes C:\\a\\b.png.
std::string sDoubleBackslashes(const std::string& text) { return sReplaceAll(text, "\\", "\\\\"); }

// Sixteen random bytes in the braced, dashed layout of a GUID, used as the element id that the
// animation script looks up; the generator is seeded from random_device once, on the first call.
std::u16string sNewGuidText() {
  static std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<unsigned> byte(0, 255);
  unsigned char b[16];
  for (unsigned char& c : b) c = static_cast<unsigned char>(byte(generator));
  // The result is 38 characters (32 hex digits, 4 dashes, 2 braces) plus the terminator, so 48
  // bytes hold it.
  char text[48];
  snprintf(text, sizeof(text), "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0], b[1],
           b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return sWide(text);
}

}  // namespace

// Pictures and PCX files share sImageHtml; sound returns at once and so never receives the BLINK
// wrap below; any other kind yields an empty fragment.
std::u16string CHtmlBuilder::sMediaHtml(const tScreenRes& res, const tTextState& state,
                                        const std::u16string& id) const {
  std::u16string html;
  switch (res.nKind) {
    case tScreenRes::kPicture:
    case tScreenRes::kPcx: html = sImageHtml(res, state); break;
    case tScreenRes::kSound: return sAudioHtml(res, id);
    case tScreenRes::kVideo: html = sVideoHtml(res, state); break;
    case tScreenRes::kFlash: html = sFlashHtml(res, state); break;
    default: return u"";
  }
  // sImageHtml also wraps in BLINK when bit 0x20 is set and neither transition bit is, so under
  // protocol 0 such a picture ends up inside two nested BLINK elements.
  if (Conf()->m_nProtocol == 0 && (state.m_uAttrib & 0x20)) html = u"<BLINK>\n" + html + u"</BLINK>\n";
  return html;
}

// Below browser major version 10 the picture is drawn through AlphaImageLoader filter DIVs; from
// 10 on, an img points at a pre-scaled copy with a random query. The {extra_filter} marker is then
// filled, and attribute bits 0x01, 0x02 and 0x20 choose the outer wrapper.
std::u16string CHtmlBuilder::sImageHtml(const tScreenRes& res, const tTextState& state) const {
  CConfiguration* conf = Conf();
  // The name is taken and the counter advanced even when no transition ends up using it.
  const std::u16string name = sFormat("kib_image_%d", g_iImageCount++);
  const tPoint cell = state.ptCellOrigin();
  const int z = state.m_iZIndex;
  std::u16string html;
  // Full size is drawn at 0,0 and explicit size at the cell, both scaled to the resource size;
  // otherwise the picture keeps its natural size, drawn through the filter unless option R is set
  // or filters are disabled, in which case a plain img is used.
  if (conf->m_nIEMajorVersion < 10) {
    const std::u16string src = sAttr(res.strFilePath);
    if (res.bFullSize) {
      html = sFilterTemplate(z, 0, 0, res.nWidth, res.nHeight, src);
    } else if (res.bExplicitSize) {
      html = sFilterTemplate(z, cell.x, cell.y, res.nWidth, res.nHeight, src);
    } else if (!res.bOptionR && conf->m_nDisableFilter == 0) {
      html = sFormat("<DIV STYLE=\"position:absolute; z-index:%d; left:%dpx; top:%dpx; "
                     "filter:progid:DXImageTransform.Microsoft.AlphaImageLoader(src='",
                     z, cell.x, cell.y) +
             src + u"', sizingMethod='image'){extra_filter};\">&nbsp;</DIV>\n";
    } else {
      html = sImgTemplate(z, cell.x, cell.y, src);
    }
  } else {
    std::string source = res.strFilePath;
    if (res.bFullSize || res.bExplicitSize) {
      // E.g. C:\p\logo.png becomes C:\p\logo_ZEPImage_Resized.png; a path without a dot simply
      // gets the suffix appended.
      const size_t dot = source.rfind('.');
      const std::string scaled = dot == std::string::npos
                                     ? source + "_ZEPImage_Resized"
                                     : source.substr(0, dot) + "_ZEPImage_Resized." + source.substr(dot + 1);
      // An existing scaled copy is reused as it is; only a file with this one particular name is
      // always converted again.
      bool ready = bPathExists(scaled) && scaled.find("bunchchequeimage_ZEPImage_Resized.bmp") == std::string::npos;
      // The conversion runs the outside converter and waits up to 30 seconds.
      if (!ready) ready = CPictureConverter::bResize(source, scaled, res.nWidth, res.nHeight);
      // A picture that could not be scaled is shown as it is.
      if (ready) source = scaled;
    }
    srand(static_cast<unsigned>(time(nullptr)));
    // A query of 0 to 32767 is appended to the source, so the browser treats a changed picture as
    // a new address instead of reusing a cached copy.
    const std::u16string src = sAttr(source) + sFormat("?%d", rand() % 32768);
    html = res.bFullSize ? sImgTemplate(z, 0, 0, src) : sImgTemplate(z, cell.x, cell.y, src);
  }
  // Bit 0x10 adds an invert filter, but only the filter templates carry the marker; img fragments
  // are left as they are.
  html = sReplaceAllW(html, u"{extra_filter}",
                      (state.m_uAttrib & 0x10) ? u", progid:DXImageTransform.Microsoft.BasicImage(invert=1), " : u"");
  // Milliseconds to seconds, e.g. 1500 becomes 1.5; std::to_string then writes it as 1.500000 into
  // the filter text.
  const double seconds = state.m_iEffectTime / 1000.0;
  // Removing absolute positioning from the inner fragment makes its left and top values stop
  // applying, so the picture sits at the origin of the hidden outer DIV, which is placed at the
  // cell. The script applies the filter, makes the DIV visible and plays the transition. The "%f"
  // in the filter is replaced before sFormat runs, and the result is passed through %s.
  auto transition = [&](const char* filter) {
    const std::u16string inner = sReplaceAllW(html, u"position:absolute; ", u"");
    return sFormat("<DIV ID=\"%s\" STYLE=\"position:absolute; z-index:%d;left:%dpx; top:%dpx; "
                   "filter:progid:DXImageTransform.Microsoft.%s;visibility:hidden\">\n",
                   sWideToUtf8(name).c_str(), z, cell.x, cell.y,
                   sReplaceAll(filter, "%f", std::to_string(seconds)).c_str()) +
           inner +
           sFormat("</DIV>\n<SCRIPT>\n\t%s.filters[0].Apply();\n\t%s.style.visibility=\"visible\";\n\t%s.filters[0]."
                   "Play();\n</SCRIPT>\n",
                   sWideToUtf8(name).c_str(), sWideToUtf8(name).c_str(), sWideToUtf8(name).c_str());
  };
  // Bit 0x01 takes precedence over 0x02, and either transition bypasses the BLINK wrap below.
  if (state.m_uAttrib & 0x01) return transition("RandomDissolve(duration=%f)");
  if (state.m_uAttrib & 0x02)
    return transition("Wipe(GradientSize=0.7, wipeStyle=1, motion='forward', duration=%f)");
  if (state.m_uAttrib & 0x20) return u"<BLINK>" + html + u"</BLINK>\n";
  return html;
}

// A zero-size object at the top left that starts on its own; looping sets playCount to 9999,
// otherwise 1.
std::u16string CHtmlBuilder::sAudioHtml(const tScreenRes& res, const std::u16string& id) const {
  return u"<OBJECT STYLE=\"position:absolute; left:0px; top:0px; width:0px; height:0px;\" \n"
         u"CLASSID=\"CLSID:6BF52A52-394A-11d3-B153-00C04F79FAA6\" ID=\"" +
         sEscapeAttribute(id) +
         sFormat("\"> \n<PARAM NAME=\"autoStart\" VALUE=\"1\"> \n<PARAM NAME=\"playCount\" VALUE=\"%d\"> \n"
                 "<PARAM NAME=\"uiMode\" VALUE=\"none\">  \n<PARAM NAME=\"url\" VALUE=\"",
                 res.bLoop ? 9999 : 1) +
         sAttr(res.strFilePath) + u"\">  \n<PARAM NAME=\"stretchToFit\" value=\"0\"> \n</OBJECT> \n";
}

// The size is worked out only when both dimensions are 0. It starts at the screen data size, and
// each dimension is then replaced by a non-zero value from the converter's media info: with an
// 800x600 screen and a report of 320 by 0, the result is 320x600. A single zero dimension is kept
// as it is.
std::u16string CHtmlBuilder::sVideoHtml(const tScreenRes& res, const tTextState& state) const {
  CConfiguration* conf = Conf();
  int width = res.nWidth, height = res.nHeight;
  if (width == 0 && height == 0) {
    const SIZE size = conf->GetScreenDataSize();
    width = size.cx;
    height = size.cy;
    int w = 0, h = 0;
    if (CPictureConverter::bMediaInfo(res.strFilePath, w, h)) {
      if (w) width = w;
      if (h) height = h;
    }
  }
  const tPoint cell = state.ptCellOrigin();
  // Browser type 1 gets a video element whose path has backslashes turned into slashes; every
  // other type gets the object, with playCount 99999 when looping.
  if (conf->m_nBrowserType == 1)
    return sFormat("<DIV ID=\"DYNAMIC_INSERT_HTML_FLAG_IFRAME_VIDEO_FLAG\"><video autoplay %s STYLE=\"position:absolute; "
                   "z-index:%d;left:%dpx; top:%dpx; width:%dpx; height:%dpx;\" src=\"",
                   res.bLoop ? "loop" : "", state.m_iZIndex, cell.x, cell.y, width, height) +
           sAttr(sReplaceAll(res.strFilePath, "\\", "/")) + u"\"></video></DIV>";
  return sFormat("<OBJECT STYLE=\"position:absolute; z-index:%d;left:%dpx; top:%dpx; width:%dpx; height:%dpx;\" \n"
                 "CLASSID=\"CLSID:6BF52A52-394A-11d3-B153-00C04F79FAA6\" ID=\"WMPLAYER\"> \n"
                 "<PARAM NAME=\"autoStart\" VALUE=\"1\"> \n<PARAM NAME=\"playCount\" VALUE=\"%d\"> \n"
                 "<PARAM NAME=\"uiMode\" VALUE=\"none\">  \n<PARAM NAME=\"url\" VALUE=\"",
                 state.m_iZIndex, cell.x, cell.y, width, height, res.bLoop ? 99999 : 1) +
         sAttr(res.strFilePath) + u"\">  \n<PARAM NAME=\"stretchToFit\" value=\"1\"> \n</OBJECT> \n";
}

// The base parameter is the folder part of the path up to and including its last backslash, or its
// last slash when there is no backslash, e.g. C:\m\a.swf gives C:\m\; a bare file name gives an
// empty base.
std::u16string CHtmlBuilder::sFlashHtml(const tScreenRes& res, const tTextState& state) const {
  const std::string& path = res.strFilePath;
  size_t cut = path.rfind('\\');
  if (cut == std::string::npos) cut = path.rfind('/');
  const std::string base = cut == std::string::npos ? "" : path.substr(0, cut + 1);
  const tPoint cell = state.ptCellOrigin();
  return sFormat("<object STYLE=\"position:absolute; z-index:%d;left:%dpx; top:%dpx; width:%dpx; height=%dpx;\" \n"
                 "classid=\"clsid:D27CDB6E-AE6D-11cf-96B8-444553540000\"> \n\t<param name=\"base\" value=\"",
                 state.m_iZIndex, cell.x, cell.y, res.nWidth, res.nHeight) +
         sAttr(base) + u"\" /> \n\t<param name=\"movie\" value=\"" + sAttr(path) +
         u"\" /> \n\t<param name=\"type\" value=\"application/x-shockwave-flash\" /> \n\t<param name=\"data\" value=\"" +
         sAttr(path) +
         sFormat("\" /> \n\t<param name=\"width\" value=\"%d\" /> \n\t<param name=\"height\" value=\"%d\" /> \n</object>\n",
                 res.nWidth, res.nHeight);
}

// The clock borrows the position and font of a one-blank text run, which also advances the
// caller's cursor; every &nbsp; in that run becomes the element carrying the id.
std::u16string CHtmlBuilder::sClockHtml(const std::u16string& id, tTextState& state) const {
  const std::u16string run = sTextRunHtml(u" ", state, 0);
  return sReplaceAllW(run, u"&nbsp;", u"<DIV ID=\"" + sEscapeAttribute(id) + u"\">&nbsp;</DIV>\n");
}

// Screens are named by three-digit numbers, so a first screen of 7 and a count of 3 look up 007,
// 008 and 009. Missing screens and screens that are not pictures are skipped, and the first
// picture found sets the size and placement. When nothing is found, the fragment is empty and
// script is left untouched.
std::u16string CHtmlBuilder::sAnimationHtml(const tTextState& state, const tAnimationParams& params,
                                            std::u16string& script) const {
  std::vector<std::string> paths;
  // A placeholder only; it is read after the early return, and by then a found picture has always
  // replaced it.
  tScreenRes first(std::string("default"), 0);
  bool haveFirst = false;
  for (int i = 0; i < params.iCount; ++i) {
    char name[24];
    snprintf(name, sizeof(name), "%03d", params.iFirstScreen + i);
    tScreenRes res(std::string(name), 0);
    if (!res.bFound || res.nKind != tScreenRes::kPicture) continue;
    paths.push_back(sDoubleBackslashes(res.strFilePath));
    if (!haveFirst) {
      first = res;
      haveFirst = true;
    }
  }
  if (paths.empty()) return u"";
  const std::u16string id = sNewGuidText();
  const std::u16string src = sAttr(paths.front());
  std::u16string html;
  // The same layout as the filter templates, without the {extra_filter} marker and with the
  // generated id added.
  if (first.bFullSize || first.bExplicitSize)
    html = sFormat("<DIV STYLE=\"position:absolute; z-index:%d; left:%dpx; top:%dpx; width:%dpx; height=%dpx; "
                   "filter:progid:DXImageTransform.Microsoft.AlphaImageLoader(src='",
                   state.m_iZIndex, 0, 0, first.nWidth, first.nHeight) +
           src + u"', sizingMethod='scale');\" ID=\"" + id + u"\"></DIV>\n";
  else {
    const tPoint cell = state.ptCellOrigin();
    html = sFormat("<DIV STYLE=\"position:absolute; z-index:%d; left:%dpx; top:%dpx; "
                   "filter:progid:DXImageTransform.Microsoft.AlphaImageLoader(src='",
                   state.m_iZIndex, cell.x, cell.y) +
           src + u"', sizingMethod='image');\" ID=\"" + id + u"\">&nbsp;</DIV>\n";
  }
  std::u16string array;
  for (const std::string& p : paths) array += sWide("\"" + p + "\",");
  // The list is known to be non-empty here, so this only removes the trailing comma, turning
  // "a","b", into "a","b".
  array.pop_back();
  // Produces, for example, create_animation(new Array("a","b"), 500, "{...}"); the caller receives
  // the script through the out-parameter.
  script = u"create_animation(new Array(" + array + sFormat("), %d, \"", params.iIntervalMs) + id + u"\");\n";
  return html;
}

// The band starts at the builder's horizontal offset and spans the screen data width. The delay is
// divided by 100 in whole numbers, so 550 ms becomes 5. The fragment leaves its MARQUEE and CENTER
// elements open.
std::u16string CHtmlBuilder::sMarqueeBeginHtml(const tTextState& state, const tMarqueeBand& band) const {
  const SIZE size = Conf()->GetScreenDataSize();
  return sFormat("<MARQUEE SCROLLAMOUNT =\"5\" STYLE=\"position:absolute; left:%dpx; top:%dpx; width:%dpx; height:%dpx; "
                 "z-index:%d;\" Direction=\"%s\" SCROLLDELAY=\"%d\"><CENTER>\n",
                 m_iOffsetX, band.iTop, static_cast<int>(size.cx), band.iBottom - band.iTop, state.m_iZIndex,
                 band.pszDirection, band.iDelayMs / 100);
}

namespace {
// Shared by every sRectangleBlinkHtml call, so each rectangle gets its own kib_rectangle_N id,
// starting at 1.
int g_iRectangleCount = 1;
}

// Both bounds are inclusive: a left of 2 and a right of 5 give four fill characters per row, and a
// top of 1 and a bottom of 3 give three DIVs. A bottom above the top yields an empty fragment.
// Only copies of the state are moved, so the caller's cursor does not change.
std::u16string CHtmlBuilder::sFillAreaHtml(const tTextState& state, const tCellRect& rect, char16_t fill) const {
  const tScreenFont font = oFont(state.m_chPrimarySet);
  std::u16string row;
  for (int i = rect.iLeft; i <= rect.iRight; ++i) row += sEscapeChar(fill);
  std::u16string html;
  for (int r = rect.iTop; r <= rect.iBottom; ++r) {
    // Each row uses a copy with the pixel-position flag cleared and the cell set to the row's
    // leftmost column, and its position is computed from that copy.
    tTextState cell = state;
    cell.m_bPixelPos = 0;
    cell.m_iCol = rect.iLeft;
    cell.m_iRow = r;
    const tPoint p = cell.ptCellOrigin();
    html += sFormat("<DIV STYLE=\"position:absolute; z-index:%d; left:%dpx; top:%dpx;\">\n", state.m_iZIndex, p.x, p.y);
    // "%%" writes a literal percent sign, so the font height becomes a line-height percentage.
    html += u"<FONT STYLE=\"background-color:" + sColourText(state.m_crBack) +
            sFormat("; font-size:%dpx; line-height:%d%%; letter-spacing:%dpx;\" \nCOLOR=\"", font.nWidth, font.nHeight,
                    font.nWordSpace) +
            sColourText(state.m_crFore) + u"\" FACE=\"" + sEscapeAttribute(sWide(font.strFace)) + u"\">" + row +
            u"</FONT></DIV>\n\n";
  }
  return html;
}

// A fully transparent black DIV whose width and height are measured between the glyph origins of
// the top-left and bottom-right cells, so the far cell's own extent is not included. The returned
// script registers the DIV by name with the blink interval.
std::u16string CHtmlBuilder::sRectangleBlinkHtml(const tTextState& state, const tCellRect& rect,
                                                 std::u16string& script) const {
  const std::u16string name = sFormat("kib_rectangle_%d", g_iRectangleCount++);
  tTextState a = state, b = state;
  a.m_bPixelPos = b.m_bPixelPos = 0;
  a.m_iCol = rect.iLeft;
  a.m_iRow = rect.iTop;
  b.m_iCol = rect.iRight;
  b.m_iRow = rect.iBottom;
  const tPoint pa = a.ptGlyphOrigin(), pb = b.ptGlyphOrigin();
  script = u"create_rectangle_blink(\"" + name + sFormat("\", %d);\n", rect.iIntervalMs);
  return u"<DIV ID=\"" + name +
         sFormat("\" STYLE=\"filter:alpha(opacity=00); background-color:#000000; position:absolute; left:%dpx;top:%dpx; "
                 "width:%dpx; height:%dpx; z-index:%d;\"></DIV>\n",
                 pa.x, pa.y, pb.x - pa.x, pb.y - pa.y, state.m_iZIndex);
}

std::u16string CHtmlBuilder::sIFrameHtml(const tTextState& state, const tCellRect& rect,
                                         const std::u16string& source) const {
  // The rectangle is taken as pixels and shifted by the builder's offsets; its width and height
  // are right minus left and bottom minus top.
  return u"<IFRAME SCROLLING=\"no\" SRC=\"" + sEscapeAttribute(source) +
         sFormat("\" STYLE=\"position:absolute; left:%dpx; top:%dpx; width:%dpx; height:%dpx; z-index:%d;\"></IFRAME>\n",
                 rect.iLeft + m_iOffsetX, rect.iTop + m_iOffsetY, rect.iRight - rect.iLeft, rect.iBottom - rect.iTop,
                 state.m_iZIndex);
}

// The file list is split at '+' signs, and empty pieces are skipped, so "a+b++c" gives a, b and c.
// A name that resolves to a video is replaced by that video's file path; any other accepted name
// is kept as written.
std::u16string CHtmlBuilder::sMoviePlayerHtml(const tTextState& state, const tMovieArea& movie,
                                              std::u16string& script) const {
  std::vector<std::string> names;
  const std::string files = sWideToUtf8(movie.m_strFiles);
  size_t start = 0;
  // Using <= also handles the last piece, including an empty one after a trailing '+'; after the
  // final piece, start is size + 1 and the loop ends.
  while (start <= files.size()) {
    size_t plus = files.find('+', start);
    if (plus == std::string::npos) plus = files.size();
    const std::string name = files.substr(start, plus - start);
    start = plus + 1;
    if (name.empty()) continue;
    // Only resources of the display folder are played: a name that does not
    // resolve to a video stays a plain name, anything else is left out.
    if (!bIsSafeResourceName(name)) {
      vLogMessage("Movie name refused: not a resource name.");
      continue;
    }
    const tScreenRes res(name, 0);
    names.push_back(res.bFound && res.nKind == tScreenRes::kVideo ? res.strFilePath : name);
  }
  std::string array = "new Array(";
  for (const std::string& n : names) array += "\"" + sDoubleBackslashes(n) + "\",";
  // "new Array(" is 10 characters long, so a longer string means at least one name was added with
  // a trailing comma to remove; an empty list gives new Array().
  if (array.size() > 10) array.pop_back();
  array += ")";
  // The start call is added only when m_bAutoStart is exactly 1.
  script = sWide("ddc_movie_load_urls(" + array + ");\n") + (movie.m_bAutoStart == 1 ? u"ddc_movie_start();\n" : u"");
  const tCellRect& r = movie.m_rcArea;
  // The object plays the first accepted name; with none, its url is empty.
  const std::string url = names.empty() ? "" : names.front();
  // autoStart receives m_bAutoStart unchanged, and play mode 2 sets playCount to 9999 rather than
  // 1.
  return sFormat("<OBJECT STYLE=\"position:absolute; z-index:%d;left:%dpx; top:%dpx; width:%dpx; height:%dpx;\" \n"
                 "CLASSID=\"CLSID:6BF52A52-394A-11d3-B153-00C04F79FAA6\" ID=\"DDC_MOVIE_PLAYER\"> \n"
                 "<PARAM NAME=\"autoStart\" VALUE=\"%d\"> \n<PARAM NAME=\"playCount\" VALUE=\"%d\"> \n"
                 "<PARAM NAME=\"uiMode\" VALUE=\"none\">  \n<PARAM NAME=\"url\" VALUE=\"",
                 state.m_iZIndex, r.iLeft + m_iOffsetX, r.iTop + m_iOffsetY, r.iRight - r.iLeft, r.iBottom - r.iTop,
                 movie.m_bAutoStart, movie.m_iPlayMode == 2 ? 9999 : 1) +
         sAttr(url) + u"\">  \n<PARAM NAME=\"stretchToFit\" value=\"1\"> \n</OBJECT> \n";
}

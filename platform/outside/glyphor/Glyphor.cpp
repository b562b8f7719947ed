// Stand-in of the picture and text converter. Paths are Windows paths.
//
//   Glyphor -textconvert <text file> <picture> <font section> <settings file>
//       renders the text (UTF-8, else Latin-1 bytes) on one line into a PNG with
//       a transparent background; the section may name FontFile, width (pixel
//       size) and ForeColor (RRGGBB)
//   Glyphor -resize <width> <height> <source picture> <target picture>
//       scales a PNG, JPEG, BMP or GIF picture; the target's extension
//       names its format (Pictures.h)
//   Glyphor -getmediainfo <video> <settings file>
//       writes [MediaInfo] Width and Height of the first video track of an
//       MP4 file; nothing for a file it cannot read
// Exit codes: 0 done, 1 usage, 2 unreadable input, 3 no font, 4 output not written.
#include <windows.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Pictures.h"
#include "platform/path.h"

namespace {

using glyphor::Picture;

std::string ReadBytes(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Code points of UTF-8 text; a byte that is no part of UTF-8 counts as Latin-1.
std::vector<unsigned long> CodePoints(const std::string& bytes) {
  std::vector<unsigned long> out;
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    const int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    bool valid = extra > 0;
    unsigned long cp = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : c & 0x1F;
    for (int k = 1; valid && k <= extra; ++k) {
      if (i + k >= bytes.size() || (static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) valid = false;
      else cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
    }
    if (valid) {
      out.push_back(cp);
      i += extra + 1;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

std::string Setting(const std::string& section, const char* key, const char* fallback, const std::string& ini) {
  char value[1024] = {};
  GetPrivateProfileStringA(section.c_str(), key, fallback, value, sizeof(value), ini.c_str());
  return value;
}

int TextConvert(const std::string& textPath, const std::string& picturePath, std::string section,
                const std::string& ini) {
  bool ok = false;
  const std::string bytes = ReadBytes(platform::MapPath(textPath), ok);
  if (!ok) return 2;
  if (section.size() >= 2 && section.front() == '"' && section.back() == '"') section = section.substr(1, section.size() - 2);
  const std::string fontFile = Setting(section, "FontFile", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", ini);
  int size = atoi(Setting(section, "width", "32", ini).c_str());
  if (size < 4 || size > 400) size = 32;
  const unsigned long fore = strtoul(Setting(section, "ForeColor", "FFFFFF", ini).c_str(), nullptr, 16);
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&library) != 0) return 3;
  if (FT_New_Face(library, platform::MapPath(fontFile).c_str(), 0, &face) != 0 || FT_Set_Pixel_Sizes(face, 0, size) != 0) {
    FT_Done_FreeType(library);
    return 3;
  }
  const std::vector<unsigned long> text = CodePoints(bytes);
  const int ascender = static_cast<int>(face->size->metrics.ascender >> 6);
  const int height = std::max(1, static_cast<int>((face->size->metrics.ascender - face->size->metrics.descender) >> 6));
  long width = 0;
  for (unsigned long cp : text)
    if (FT_Load_Char(face, cp, FT_LOAD_DEFAULT) == 0) width += face->glyph->advance.x >> 6;
  Picture p;
  p.width = static_cast<unsigned>(std::max(1L, std::min(width, 20000L)));
  p.height = static_cast<unsigned>(height);
  p.rgba.assign(static_cast<size_t>(p.width) * p.height * 4, 0);
  long pen = 0;
  for (unsigned long cp : text) {
    if (FT_Load_Char(face, cp, FT_LOAD_RENDER) != 0) continue;
    const FT_Bitmap& b = face->glyph->bitmap;
    for (unsigned y = 0; y < b.rows; ++y)
      for (unsigned x = 0; x < b.width; ++x) {
        const long px = pen + face->glyph->bitmap_left + x, py = ascender - face->glyph->bitmap_top + y;
        if (px < 0 || py < 0 || px >= static_cast<long>(p.width) || py >= static_cast<long>(p.height)) continue;
        unsigned char* out = &p.rgba[(static_cast<size_t>(py) * p.width + px) * 4];
        out[0] = static_cast<unsigned char>(fore >> 16);
        out[1] = static_cast<unsigned char>(fore >> 8);
        out[2] = static_cast<unsigned char>(fore);
        out[3] = std::max(out[3], b.buffer[y * b.pitch + x]);
      }
    pen += face->glyph->advance.x >> 6;
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return glyphor::WritePng(platform::MapPath(picturePath), p) ? 0 : 4;
}

int Resize(int width, int height, const std::string& source, const std::string& target) {
  if (width <= 0 || height <= 0 || width > static_cast<int>(glyphor::kMaxSide) ||
      height > static_cast<int>(glyphor::kMaxSide))
    return 1;
  bool ok = false;
  const std::string bytes = ReadBytes(platform::MapPath(source), ok);
  Picture in;
  if (!ok || !glyphor::Decode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), in)) return 2;
  const Picture out = glyphor::Scale(in, static_cast<unsigned>(width), static_cast<unsigned>(height));
  return glyphor::Write(platform::MapPath(target), out) ? 0 : 4;
}

uint32_t BigEndian32(const std::string& b, size_t at) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(b[at])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8) | static_cast<unsigned char>(b[at + 3]);
}

int MediaInfo(const std::string& video, const std::string& ini) {
  bool ok = false;
  const std::string bytes = ReadBytes(platform::MapPath(video), ok);
  if (!ok) return 2;
  // Track headers: the width and height in 16.16 behind the matrix.
  for (size_t at = bytes.find("tkhd"); at != std::string::npos && at >= 4; at = bytes.find("tkhd", at + 4)) {
    const size_t box = at - 4;
    const size_t offset = box + (bytes.size() > at + 4 && bytes[at + 4] == 1 ? 96 : 84);
    if (offset + 8 > bytes.size()) break;
    const uint32_t w = BigEndian32(bytes, offset) >> 16, h = BigEndian32(bytes, offset + 4) >> 16;
    if (w == 0 || h == 0) continue;
    WritePrivateProfileStringA("MediaInfo", "Width", std::to_string(w).c_str(), ini.c_str());
    WritePrivateProfileStringA("MediaInfo", "Height", std::to_string(h).c_str(), ini.c_str());
    return 0;
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "-textconvert" && argc == 6) return TextConvert(argv[2], argv[3], argv[4], argv[5]);
  if (command == "-resize" && argc == 6) return Resize(atoi(argv[2]), atoi(argv[3]), argv[4], argv[5]);
  if (command == "-getmediainfo" && argc == 4) return MediaInfo(argv[2], argv[3]);
  fprintf(stderr, "usage: Glyphor -textconvert|-resize|-getmediainfo ...\n");
  return 1;
}

// Picture files of the converter: PNG, JPEG, BMP and GIF read into RGBA
// pixels, and pixels written in the format a file's extension names.
// Readers take the file's bytes and refuse, never guess: a picture wider or
// higher than kMaxSide, with more than kMaxPixels, or with its data cut short
// is not read.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace glyphor {

constexpr unsigned kMaxSide = 8192;
constexpr size_t kMaxPixels = size_t{4096} * 4096;

struct Picture {
  unsigned width = 0, height = 0;
  std::vector<unsigned char> rgba;  // width * height * 4 bytes, rows top down
};

enum class Format { Unknown, Png, Jpeg, Bmp, Gif };

// The format of a file's bytes by their signature.
Format Sniff(const unsigned char* data, size_t size);
// Reads a picture of any of the four formats (the first frame of a GIF).
bool Decode(const unsigned char* data, size_t size, Picture& out);
bool DecodePng(const unsigned char* data, size_t size, Picture& out);
bool DecodeJpeg(const unsigned char* data, size_t size, Picture& out);
bool DecodeBmp(const unsigned char* data, size_t size, Picture& out);
bool DecodeGif(const unsigned char* data, size_t size, Picture& out);

// The picture scaled to width x height (nearest pixel).
Picture Scale(const Picture& in, unsigned width, unsigned height);

// Writes the picture to a native path: JPEG for .jpg and .jpeg, a 24-bit BMP
// for .bmp, PNG for any other name (a browser reads a .gif name's PNG
// content by its signature).
bool Write(const std::string& path, const Picture& p);
bool WritePng(const std::string& path, const Picture& p);

}  // namespace glyphor

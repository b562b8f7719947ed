// The outside picture converter: scales pictures, reports a video's size and
// renders texts into pictures. It is started with its own command line, never
// through a shell; what it writes is removed before it runs and only taken when
// it ended well within its time.
#pragma once

#include <cstdint>
#include <string>

class CPictureConverter {
 public:
  // "<program folder>\Glyphor.exe", else the one in the main application's folder.
  static std::string sConverterPath();
  // Scales source into target (width x height); false when no picture was made.
  static bool bResize(const std::string& source, const std::string& target, int width, int height);
  // The video's width and height; false when unknown.
  static bool bMediaInfo(const std::string& path, int& width, int& height);
  // Renders the text in the character set's picture font; the picture's path, empty when none was made.
  static std::string sTextToImage(const std::u16string& text, char16_t designator);
  // The converter's run: ended with exit code 0 within the time; ended by force past it.
  static bool bRun(const std::string& commandLine, uint32_t timeoutMs);
};

// Writes the bytes into the file (its folders made first): 0 written, -1 not opened, -3 not closed.
int iWriteDataFile(const void* data, size_t size, const std::string& path, const char* mode);

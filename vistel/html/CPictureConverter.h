// The outside picture converter: scales pictures, reports a video's size and
// renders texts into pictures.
#pragma once

#include <string>

class CPictureConverter {
 public:
  // Scales source into target (width x height); false when no picture was made.
  static bool bResize(const std::string& source, const std::string& target, int width, int height);
  // The video's width and height; false when unknown.
  static bool bMediaInfo(const std::string& path, int& width, int& height);
};

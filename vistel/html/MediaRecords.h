// Records handed to the builder's animation and scrolling-band fragments.
#pragma once

struct tAnimationParams {
  int iFirstScreen = 0;
  int iCount = 0;
  int iIntervalMs = 0;
};

struct tMarqueeBand {
  int iTop = 0;
  int iBottom = 0;
  int iDelayMs = 0;
  int iScreen = 0;
  const char* pszDirection = "left";
};

// A rectangle of character cells (columns and rows) or of pixels, and the
// blink interval of a blinking rectangle.
struct tCellRect {
  int iLeft = 0;
  int iTop = 0;
  int iRight = 0;
  int iBottom = 0;
  int iIntervalMs = 0;
};

#include <string>

// The movie area of the MPG block.
struct tMovieArea {
  int m_bAutoStart = 0;
  std::u16string m_strFiles;
  tCellRect m_rcArea;
  int m_iPlayMode = 0;
};

// Touch function-key hit tests.
#include "player/TouchKeys.h"

#include "config/CConfiguration.h"

namespace {

// left, top, right, bottom in cells; index 4 is always empty.
const tRect kHlxAreas[9] = {{17, 5, 32, 8}, {17, 8, 32, 11}, {17, 11, 32, 14}, {17, 14, 32, 16}, {0, 0, 0, 0},
                            {0, 14, 15, 16}, {0, 11, 15, 14}, {0, 8, 15, 11}, {0, 5, 15, 8}};
// The same pattern on the 40 x 20 DDC grid: areas 0 to 3 run down the right side, 5 to 8 run up
// the left side, and 4 is empty.
const tRect kDdcAreas[9] = {{20, 8, 40, 10}, {20, 11, 40, 13}, {20, 14, 40, 16}, {20, 17, 40, 20}, {0, 0, 0, 0},
                            {0, 17, 19, 20}, {0, 14, 19, 16}, {0, 11, 19, 13}, {0, 8, 19, 10}};

// Turns the point into a grid cell and returns the first area whose bContains accepts it, so the
// lower index wins where areas overlap. Example: 640 x 480 on 32 x 16 gives cells of 20 x 30
// pixels; (350, 200) with zero offsets is cell (17, 6), in area 0's span.
int iHitGrid(const tRect (&areas)[9], int columns, int rows, int x, int y) {
  CConfiguration* conf = CConfiguration::oGetInstance();
  const SIZE size = conf->GetScreenDataSize();
  // A screen narrower than the grid has cells of one pixel, never of none.
  int cellWidth = static_cast<int>(size.cx) / columns, cellHeight = static_cast<int>(size.cy) / rows;
  if (cellWidth < 1) cellWidth = 1;
  if (cellHeight < 1) cellHeight = 1;
  const int cx = (x + conf->m_nTouchKeyOffsetX) / cellWidth, cy = (y + conf->m_nTouchKeyOffsetY) / cellHeight;
  for (int i = 0; i < 9; ++i)
    if (areas[i].bContains(cx, cy)) return i;
  return -1;
}

}  // namespace

int iHitTouchKeyPixel(int x, int y) { return iHitTestTouchKeyRects(x, y); }
int iHitTouchKeyHlx(int x, int y) { return iHitGrid(kHlxAreas, 32, 16, x, y); }
int iHitTouchKeyDdc(int x, int y) { return iHitGrid(kDdcAreas, 40, 20, x, y); }

int iHitTouchKey(int x, int y) {
  CConfiguration* conf = CConfiguration::oGetInstance();
  // The pixel areas are used only when IsEnable is exactly 1; otherwise protocol 0 picks the HLX
  // grid and any other value the DDC grid.
  if (conf->m_nTouchKeyIsEnable == 1) return iHitTouchKeyPixel(x, y);
  return conf->m_nProtocol == 0 ? iHitTouchKeyHlx(x, y) : iHitTouchKeyDdc(x, y);
}

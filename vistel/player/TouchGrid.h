// The player's touch hit tests over the screen's character grid.
#pragma once

// The function-key index (0 to 8) of the grid cell under the point, or -1.
int iHitTestTouchGrid32x16(int x, int y);
int iHitTestTouchGrid40x20(int x, int y);

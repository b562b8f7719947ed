// Which of the nine touch function-key areas a point of the page hits.
#pragma once

// The configured pixel areas ([TouchKeyPosition]).
int iHitTouchKeyPixel(int x, int y);
// The character-grid areas of the HLX (32 x 16) and the DDC (40 x 20) screen.
int iHitTouchKeyHlx(int x, int y);
int iHitTouchKeyDdc(int x, int y);
// The test in force: the pixel areas when configured, else the dialect's grid.
int iHitTouchKey(int x, int y);

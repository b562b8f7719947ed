// Presenter command 63, screen control: by its sub-code it changes the touch
// keys, the mouse cursor, the colours, the zero screen, the screen-data size
// and the window geometry, or hands a control-window registration or a touch
// to the browser view.
#pragma once

#include <cstddef>

#include "player/tScreenCommand.h"

// Units of the touch function-key list, the terminator included.
constexpr size_t kTouchFdkKeyUnits = 36;

void vExecuteScreenControl(const tScreenCommand& command);

// platform/internal/BackBuffer.h: the back buffer, shared by the window (System.cpp) and the drawing calls (Graphics.cpp).
// Not for the engine: the engine draws through Graphics.h only.
#pragma once

#include "platform/internal/Rasteriser.h"

namespace platform::internal {

Rasteriser& backBuffer();
// Sizes the back buffer and resets the drawing state (clip, blend mode 0, nearest sampling).
void resetBackBuffer(int width, int height);

} // namespace platform::internal

// platform/Graphics.h: graphic handles and the software rasteriser that draws them into the back buffer.
// Every picture (window, screenshot, test) comes from this rasteriser, so it is bit-identical everywhere.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

using GraphicHandle = std::int32_t; // -1 = none; every call ignores an invalid handle

// --- Screen -------------------------------------------------------------------------------
void selectBackBuffer();
void setClearColour(int red, int green, int blue);
void clearScreen();                                       // whole back buffer, ignores the clip
// Shows the back buffer: writes a requested screenshot first, then presents and paces to 60 Hz
// (vertical retrace when the renderer offers it, else a sleep). Never paced when headless.
void flip();
void setDrawArea(int left, int top, int right, int bottom); // clip rectangle, right/bottom exclusive
// Writes the back buffer as a PNG; false when the file cannot be written.
bool saveBackBuffer(const std::string& pngPath);
// Back-buffer pixel at (x, y) as 0xAARRGGBB, for tests.
std::uint32_t backBufferPixel(int x, int y);
int backBufferWidth();
int backBufferHeight();

// --- Drawing state --------------------------------------------------------------------------
void setBlendMode(int mode, int param);   // modes 0, 1, 2, 3, 10, 11, 12, 13; param 0-255
void setDrawMode(int mode);               // 0 nearest-neighbour, 1 bilinear

// --- Drawing ---------------------------------------------------------------------------------
// Draws the (srcX, srcY, width, height) part of a graphic with its top-left at (x, y).
void drawRectGraph(int x, int y, int srcX, int srcY, int width, int height, GraphicHandle graph,
                   bool transparent, bool mirrored);
// Maps a graphic onto four corners receiving its top-left, top-right, bottom-right, bottom-left.
void drawModiGraph(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, GraphicHandle graph,
                   bool transparent);

// --- Graphics --------------------------------------------------------------------------------
GraphicHandle loadGraph(const std::string& path);          // -1 on failure; disk or archive
GraphicHandle deriveGraph(int srcX, int srcY, int width, int height, GraphicHandle source); // shares pixels
GraphicHandle makeGraph(int width, int height);            // transparent black
bool getGraphSize(GraphicHandle graph, int& width, int& height);
void deleteGraph(GraphicHandle graph);
void deleteSharingGraph(GraphicHandle graph);              // the graphic and every graphic derived from it
// Copies source into destination through the HSB colour filter; 0 on success, -1 on a bad handle.
int filterHsb(GraphicHandle source, GraphicHandle destination, int hueMode, int hue, int saturation,
              int brightness);

} // namespace platform

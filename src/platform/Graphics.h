// platform/Graphics.h: graphic handles and the software rasteriser that draws them into the back buffer.
// Every picture (window, screenshot, test) comes from this rasteriser, so it is bit-identical everywhere.
#pragma once

#include "platform/Handle.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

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
std::uint32_t getBackBufferPixel(int x, int y);
Size getBackBufferSize();
// Copies the back buffer into a graphic (their overlapping top-left part); false on a bad handle.
bool copyBackBuffer(GraphHandle destination);

// --- Drawing state --------------------------------------------------------------------------
// Blend modes. s is the sampled source colour (per channel, 0-255), d the back buffer, a the
// source alpha (255 when the draw is not transparent), p the parameter 0-255 and
// k = a * p / 255. Every "x / 255" rounds to nearest; results are clamped to 0-255.
//   0  none                     d' = d + (s - d) * a / 255   (alpha still cuts out; p unused)
//   1  alpha                    d' = d + (s - d) * k / 255   (p is the opacity, 255 opaque)
//   2  additive                 d' = d + s * k / 255
//   3  subtractive              d' = d - s * k / 255
//   10 inverted source colour   d' = d + ((255 - s) - d) * k / 255
//   11 multiply with alpha      d' = d + (d * s / 255 - d) * k / 255
//   12 alpha, four times        d' = d + (min(4 * s, 255) - d) * k / 255
//   13 additive, four times     d' = d + 4 * (s * k / 255)
// Any other mode number draws like mode 0. The setting stays until changed.
void setBlendMode(int mode, int param);   // param 0-255
void setDrawMode(int mode);               // 0 nearest-neighbour, 1 bilinear

// --- Drawing ---------------------------------------------------------------------------------
// Draws the (srcX, srcY, width, height) part of a graphic with its top-left at (x, y), 1:1; the part
// is cut to the graphic. Mirrored flips it left to right.
void drawRectGraph(int x, int y, int srcX, int srcY, int width, int height, GraphHandle graph,
                   bool transparent, bool mirrored);
// Maps a graphic onto four corners receiving its top-left, top-right, bottom-right, bottom-left.
// A parallelogram (rotation, scaling, mirroring) maps exactly; another quad is drawn as the two
// triangles (1, 2, 3) and (1, 3, 4). Corners farther than 2^24 pixels out draw nothing.
void drawModiGraph(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, GraphHandle graph,
                   bool transparent);
// A position computed in floating point as the int the drawing calls take: truncated toward zero
// and kept within +-2^30 (far off any screen, where nothing is drawn), so no value a game's files
// or scripts give is outside the int range; NaN gives 0.
int toPixel(double value);
// A rectangle of one colour (0xRRGGBB) from (left, top) to (right, bottom), exclusive; filled, or
// its one-pixel outline. Blended with the current mode like an opaque graphic.
void drawBox(int left, int top, int right, int bottom, std::uint32_t colour, bool filled);

// --- Graphics --------------------------------------------------------------------------------
GraphHandle loadGraph(const std::string& path);            // none on failure; disk or archive
// Loads the image at `path` again into the same handle, so everything showing it changes. False,
// leaving the graphic as it was, when the file cannot be read or decoded, or when the size changed
// while graphics derived from it share its pixels.
bool reloadGraph(GraphHandle graph, const std::string& path);
// A part of a graphic sharing its pixels; none when the part reaches outside the source. It stays
// valid when the source alone is unloaded.
GraphHandle deriveGraph(int srcX, int srcY, int width, int height, GraphHandle source);
// The image at `path` cut into rows x columns cells of width x height, row by row, left to right
// (empty when either count is 0 or negative). The image itself is never unloaded: its cells share its
// pixels. A failed load gives none in every cell.
std::vector<GraphHandle> loadDividedGraph(const std::string& path, int columns, int rows, int width, int height);
GraphHandle makeGraph(int width, int height);              // transparent black; none when too large
std::optional<Size> getGraphSize(GraphHandle graph);       // empty for a bad handle
void unloadGraph(GraphHandle graph);
void unloadGraphWithDerived(GraphHandle graph);            // the graphic and every graphic derived from it
// Copies source into destination (the overlapping top-left part) through the HSB colour filter;
// false on a bad handle. Per pixel, with brightness B = max(r, g, b), chroma
// C = max - min, saturation S = C * 255 / B and a hue in degrees:
//   hue mode 0 turns the hue by `hue` degrees, mode 1 sets it to `hue` (any integer, modulo 360;
//   grey has hue 0); S' = clamp(S + saturation, 0, 255) (-255 greys, 255 full colour);
//   B' = clamp(B + brightness, 0, 255), keeping the saturation. Alpha is kept; hue mode 0 with all
//   three values 0 changes nothing.
bool filterHsb(GraphHandle source, GraphHandle destination, int hueMode, int hue, int saturation,
              int brightness);

} // namespace platform

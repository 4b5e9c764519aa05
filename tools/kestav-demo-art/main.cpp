// kestav-demo-art: draws the demo game's pictures in code, so the demo ships no borrowed art:
//   DATA_DIR/actor/hero/tex/*.png      the hero (32 × 48: stand, two walk frames, jump, fall,
//                                      hurt, cast; 64 × 48: the sword swing)
//   DATA_DIR/actor/slime/tex/*.png     the enemy (32 × 24: two crawl frames, hurt)
//   DATA_DIR/actor/fireball/tex/*.png  the hero's projectile (16 × 16, two frames)
//   DATA_DIR/actor/spark/tex/*.png     the hit spark (24 × 24, three frames)
//   DATA_DIR/actor/hud/tex/*.png       the health bar (hp0 to hp3) and the "CLEAR" banner
//   DATA_DIR/actor/menu/tex/*.png      the title logo, the four menu items and the cursor
//   DATA_DIR/map/level1/*.png          the tile set (16 × 16 tiles), the sky and the hills
// Every picture is drawn on a coarse grid (one grid cell = 2 × 2 screen pixels for the figures),
// outlined and scaled, which gives the pixel-art look. The PNG encoder is our own (stored as
// zlib level 9, no time stamps), so the same program writes the same bytes on every run: the
// build checks the committed pictures against a fresh run. The pictures are free to use for any
// purpose (CC0 1.0).
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using Rgba = std::uint32_t; // 0xAARRGGBB

// Alpha is always 0xff. The components are not masked, so they must be 0 to 255; for example
// rgb(24, 20, 37) is 0xFF181425.
constexpr Rgba rgb(int r, int g, int b) { return 0xff000000u | (Rgba(r) << 16) | (Rgba(g) << 8) | Rgba(b); }
// Exactly zero counts as empty: tile() skips it, and outline() inks only pixels equal to it.
constexpr Rgba kClear = 0;
constexpr Rgba kInk = rgb(24, 20, 37);

// Pixels are stored row-major at y * w + x. Reads outside the canvas give kClear and writes
// outside it are dropped, so shapes may hang over the edges.
class Canvas {
public:
    Canvas(int width, int height, Rgba fill = kClear) : w(width), h(height), px(std::size_t(width) * height, fill) {}
    int w, h;
    std::vector<Rgba> px;

    Rgba at(int x, int y) const { return inside(x, y) ? px[std::size_t(y) * w + x] : kClear; }
    void set(int x, int y, Rgba c) {
        if (inside(x, y)) px[std::size_t(y) * w + x] = c;
    }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
    // Covers columns x to x+rw-1 and rows y to y+rh-1. A width or height of zero or less draws
    // nothing.
    void rect(int x, int y, int rw, int rh, Rgba c) {
        for (int j = y; j < y + rh; ++j)
            for (int i = x; i < x + rw; ++i) set(i, j, c);
    }
    // A pixel is set when its centre (i+0.5, j+0.5) lies within r. The loop bounds are widened by
    // one because int() truncates toward zero: disc(4.0, 4.0, 3.6) sets pixel (0, 4), whose centre
    // is 3.5 away.
    void disc(double cx, double cy, double r, Rgba c) {
        for (int j = int(cy - r) - 1; j <= int(cy + r) + 1; ++j)
            for (int i = int(cx - r) - 1; i <= int(cx + r) + 1; ++i)
                if ((i + 0.5 - cx) * (i + 0.5 - cx) + (j + 0.5 - cy) * (j + 0.5 - cy) <= r * r) set(i, j, c);
    }
    // Integer Bresenham for any slope, drawing both end points. The err update moves x, y or both
    // at each step.
    void line(int x0, int y0, int x1, int y1, Rgba c) {
        const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0), sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        for (int err = dx + dy;;) {
            set(x0, y0, c);
            if (x0 == x1 && y0 == y1) break;
            const int e2 = 2 * err;
            if (e2 >= dy) { err += dy; x0 += sx; }
            if (e2 <= dx) { err += dx; y0 += sy; }
        }
    }
    // A dark line around every opaque shape: transparent pixels next to opaque ones turn to ink.
    void outline(Rgba ink = kInk) {
        // Writes go to a copy, so newly inked pixels do not count as opaque neighbours: the
        // outline is one cell thick. Only the four direct neighbours are checked, so a
        // diagonal-only neighbour gets no ink.
        Canvas out = *this;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (at(x, y) == kClear && (opaque(x - 1, y) || opaque(x + 1, y) || opaque(x, y - 1) || opaque(x, y + 1)))
                    out.set(x, y, ink);
        *this = out;
    }
    // Only alpha is tested, so any colour with a non-zero alpha byte counts as opaque.
    bool opaque(int x, int y) const { return (at(x, y) >> 24) != 0; }
    // Nearest-neighbour scaling: each pixel becomes a k × k block, which is how each grid cell
    // turns into 2 × 2 or larger screen pixels.
    Canvas scaled(int k) const {
        Canvas out(w * k, h * k);
        for (int y = 0; y < out.h; ++y)
            for (int x = 0; x < out.w; ++x) out.px[std::size_t(y) * out.w + x] = at(x / k, y / k);
        return out;
    }
    Canvas mirrored() const {
        Canvas out(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) out.set(w - 1 - x, y, at(x, y));
        return out;
    }
    // Copies only opaque pixels, without blending, and clips at this canvas's edges.
    void blit(const Canvas& c, int x, int y) {
        for (int j = 0; j < c.h; ++j)
            for (int i = 0; i < c.w; ++i)
                if (c.opaque(i, j)) set(x + i, y + j, c.at(i, j));
    }
};

// --- PNG -------------------------------------------------------------------------------------

void put32(std::string& out, std::uint32_t v) {
    // PNG numbers are big-endian: the most significant byte comes first.
    for (int s = 24; s >= 0; s -= 8) out.push_back(char((v >> s) & 0xff));
}

// The length counts only the data. The CRC covers the type and the data, but not the length.
void chunk(std::string& out, const char* type, const std::string& data) {
    put32(out, std::uint32_t(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    put32(out, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// Each row is one filter byte (0, none) followed by R, G, B, A, taken from the 0xAARRGGBB word.
bool writePng(const std::filesystem::path& path, const Canvas& c) {
    std::string raw;
    raw.reserve(std::size_t(c.h) * (1 + 4 * std::size_t(c.w)));
    for (int y = 0; y < c.h; ++y) {
        raw.push_back(0); // no filter
        for (int x = 0; x < c.w; ++x) {
            const Rgba p = c.at(x, y);
            raw.push_back(char((p >> 16) & 0xff));
            raw.push_back(char((p >> 8) & 0xff));
            raw.push_back(char(p & 0xff));
            raw.push_back(char(p >> 24));
        }
    }
    // compressBound gives the worst-case size. compress2 sets `size` to the real length, and the
    // buffer is then cut to it. IDAT holds this zlib stream as it is.
    uLongf size = compressBound(uLong(raw.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  uLong(raw.size()), 9) != Z_OK)
        return false;
    packed.resize(size);
    std::string header;
    put32(header, std::uint32_t(c.w));
    put32(header, std::uint32_t(c.h));
    header += std::string("\x08\x06\x00\x00\x00", 5); // 8 bits, RGBA, deflate, no filter, no interlace
    std::string file = "\x89PNG\r\n\x1a\n";
    chunk(file, "IHDR", header);
    chunk(file, "IDAT", packed);
    chunk(file, "IEND", "");
    // This overload throws on failure, and it does nothing if the directory already exists.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << file;
    // A failed open or write is reported and returns false; main then goes on with the other
    // pictures.
    if (!out) std::fprintf(stderr, "kestav-demo-art: cannot write %s\n", path.string().c_str());
    return bool(out);
}

// --- A 5 × 7 font for the titles -------------------------------------------------------------

const std::map<char, std::array<const char*, 7>>& font() {
    // Each glyph is 7 rows of 5 characters, and '#' marks a lit pixel. Only these characters
    // exist, so text() leaves a space or any unlisted character blank.
    static const std::map<char, std::array<const char*, 7>> glyphs = {
        {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
        {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
        {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
        {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
        {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
        {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".###."}},
        {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
        {'I', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"}},
        {'J', {"..###", "...#.", "...#.", "...#.", "#..#.", "#..#.", ".##.."}},
        {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
        {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
        {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
        {'N', {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}},
        {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
        {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
        {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
        {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
        {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
        {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
        {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
        {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
        {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"}},
        {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
        {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
        {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
        {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
        {'!', {"..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."}},
    };
    return glyphs;
}

// Text in the 5 × 7 font, each font pixel `k` × `k`, with an outline.
Canvas text(const std::string& s, int k, Rgba top, Rgba bottom) {
    // Each character takes 6 columns, 5 plus a gap, and the canvas has one cell of margin on each
    // side, so the outline fits. "GAME OVER" is 9 characters, giving 55 × 9 cells and, with k = 4,
    // 220 × 36 pixels.
    Canvas c(int(s.size()) * 6 + 1, 9);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto glyph = font().find(s[i]);
        if (glyph == font().end()) continue;
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 5; ++x)
                if (glyph->second[y][x] == '#') c.set(1 + int(i) * 6 + x, 1 + y, y < 4 ? top : bottom);
    }
    // The outline is drawn before scaling, so it becomes k pixels thick like the letters.
    c.outline();
    return c.scaled(k);
}

// --- Figures ---------------------------------------------------------------------------------

constexpr Rgba kSkin = rgb(247, 196, 150), kHair = rgb(140, 70, 40), kTunic = rgb(40, 110, 200),
               kTunicDark = rgb(26, 72, 150), kBelt = rgb(110, 70, 30), kBoot = rgb(80, 50, 30),
               kSteel = rgb(220, 230, 240), kGold = rgb(250, 200, 60), kEye = rgb(30, 30, 60);

enum class Pose { Stand, Walk1, Walk2, Jump, Fall, Hurt, Cast, Swing };

// The hero on a 16 × 24 grid (facing right, feet on the bottom row), then outlined and doubled.
Canvas hero(Pose pose, int width = 16) {
    Canvas c(width, 24);
    const int x0 = (width - 16) / 2 + (pose == Pose::Swing ? -4 : 0); // body placed as in the 16-wide frame
    // When hurt, the torso, head and arms move one cell to the left; the legs stay where they are.
    const int lean = pose == Pose::Hurt ? -1 : 0;
    // Legs.
    auto leg = [&](int x, int top, int bottom) {
        c.rect(x0 + x, top, 2, bottom - top, kTunicDark);
        c.rect(x0 + x, bottom - 2, 3, 2, kBoot);
    };
    switch (pose) {
    // The walking frames end one leg at 21 instead of 23, which lifts that foot two cells.
    case Pose::Walk1: leg(5, 16, 23); leg(9, 16, 21); break;
    case Pose::Walk2: leg(4, 16, 21); leg(9, 16, 23); break;
    case Pose::Jump: leg(5, 16, 21); leg(9, 15, 20); break;
    case Pose::Fall: leg(5, 16, 23); leg(9, 16, 22); break;
    default: leg(5, 16, 23); leg(9, 16, 23); break;
    }
    // Body, belt, head, hair, eye.
    c.rect(x0 + 4 + lean, 9, 8, 8, kTunic);
    c.rect(x0 + 4 + lean, 14, 8, 1, kBelt);
    c.disc(x0 + 8.5 + lean, 5.5, 4.0, kSkin);
    c.rect(x0 + 5 + lean, 1, 7, 2, kHair);
    c.rect(x0 + 4 + lean, 2, 2, 4, kHair);
    c.set(x0 + 10 + lean, 5, kEye);
    // Arms and sword.
    switch (pose) {
    case Pose::Swing:
        c.rect(x0 + 10, 10, 5, 2, kSkin);
        c.rect(x0 + 15, 9, 2, 4, kGold);
        c.rect(x0 + 17, 10, 14, 2, kSteel);
        break;
    case Pose::Cast:
        c.rect(x0 + 10, 9, 5, 2, kSkin);
        c.disc(x0 + 15.5, 9.5, 1.6, kGold);
        break;
    case Pose::Hurt:
        c.rect(x0 + 2 + lean, 8, 2, 4, kSkin);
        c.rect(x0 + 12 + lean, 8, 2, 4, kSkin);
        break;
    case Pose::Jump:
        c.rect(x0 + 11, 7, 2, 4, kSkin);
        c.rect(x0 + 11, 3, 1, 4, kSteel);
        break;
    default:
        c.rect(x0 + 11 + lean, 10, 2, 5, kSkin);
        c.rect(x0 + 12 + lean, 13, 1, 7, kSteel);
        c.rect(x0 + 11 + lean, 12, 3, 1, kGold);
        break;
    }
    // The outline is drawn on the 16 × 24 grid, then everything is doubled, as for the slime and
    // the hearts.
    c.outline();
    return c.scaled(2);
}

constexpr Rgba kSlime = rgb(90, 200, 90), kSlimeLight = rgb(170, 240, 150), kSlimeDark = rgb(40, 130, 60);

// The slime on a 16 × 12 grid: a dome that squashes as it crawls; red when hurt.
Canvas slime(int squash, bool hurt) {
    Canvas c(16, 12);
    const Rgba body = hurt ? rgb(230, 80, 70) : kSlime, dark = hurt ? rgb(150, 40, 40) : kSlimeDark;
    const double rx = 6.5 + squash, ry = 7.0 - squash;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            const double dx = (x + 0.5 - 8.0) / rx, dy = (y + 0.5 - 11.5) / ry;
            if (dx * dx + dy * dy <= 1.0 && y < 11) c.set(x, y, y > 8 ? dark : body);
        }
    // The highlight sits two rows below the top of the dome: int(11.5 - 7) + 2 = 6 for squash 0,
    // and int(11.5 - 6) + 2 = 7 for squash 1.
    c.rect(4, int(11.5 - ry) + 2, 2, 1, hurt ? rgb(255, 170, 160) : kSlimeLight);
    c.rect(9, 6, 1, 2, kEye);
    c.rect(12, 6, 1, 2, kEye);
    c.outline();
    return c.scaled(2);
}

// Three nested discs, outer to inner. Frame 1 moves only the outer disc half a cell to the left,
// so the two frames flicker. There is no outline, and 8 × 8 cells become 16 × 16.
Canvas fireball(int frame) {
    Canvas c(8, 8);
    c.disc(4.0 - frame * 0.5, 4.0, 3.6, rgb(240, 90, 30));
    c.disc(4.5, 4.0, 2.4, rgb(255, 190, 60));
    c.disc(5.0, 4.0, 1.2, rgb(255, 250, 210));
    return c.scaled(2);
}

Canvas spark(int frame) {
    Canvas c(12, 12);
    // The arm length r is 2, 4 and 6 for frames 0, 1 and 2. The lines run from 6 - r to 5 + r, so
    // they are centred between cells 5 and 6; frame 2 spans the whole 12-cell width.
    const int r = 2 + 2 * frame;
    const Rgba hot = frame == 2 ? rgb(255, 160, 60) : rgb(255, 240, 150);
    c.line(6 - r, 6, 5 + r, 6, hot);
    c.line(6, 6 - r, 6, 5 + r, hot);
    c.line(6 - r + 1, 6 - r + 1, 5 + r - 1, 5 + r - 1, rgb(255, 255, 255));
    c.line(5 + r - 1, 6 - r + 1, 6 - r + 1, 5 + r - 1, rgb(255, 255, 255));
    if (frame == 0) c.disc(6, 6, 2.5, rgb(255, 255, 255));
    return c.scaled(2);
}

// Health: up to three hearts.
Canvas hearts(int full) {
    // Three hearts, each 10 cells apart. A heart is two discs over a triangle whose rows 3 to 6
    // are 8, 6, 4 and 2 cells wide. Heart i is red when i < full, so hearts(0) is all grey. 30 × 9
    // cells become 60 × 18.
    Canvas c(30, 9);
    for (int i = 0; i < 3; ++i) {
        const Rgba fill = i < full ? rgb(230, 40, 60) : rgb(70, 60, 80);
        const int x = 1 + i * 10;
        c.disc(x + 2.5, 2.5, 2.2, fill);
        c.disc(x + 5.5, 2.5, 2.2, fill);
        for (int y = 3; y < 8; ++y) c.rect(x + (y - 3), y, 8 - 2 * (y - 3), 1, fill);
    }
    c.outline();
    return c.scaled(2);
}

// --- The level's pictures --------------------------------------------------------------------

// A small deterministic noise for texture: the same numbers on every run.
std::uint32_t hash(int x, int y, int seed) {
    std::uint32_t h = std::uint32_t(x) * 374761393u + std::uint32_t(y) * 668265263u + std::uint32_t(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

constexpr Rgba kGrass = rgb(80, 180, 70), kGrassLight = rgb(140, 220, 100), kDirt = rgb(150, 100, 60),
               kDirtDark = rgb(120, 78, 46), kStone = rgb(130, 130, 150), kStoneDark = rgb(90, 90, 110);

// About one pixel in seven takes the darker dirt colour.
Rgba dirt(int x, int y) { return hash(x, y, 1) % 7 == 0 ? kDirtDark : kDirt; }

// Tiles, 16 × 16, eight to a row (ids from 1 in Tiled): 1 grass top, 2 dirt, 3 slope up (rising
// to the right), 4 slope down, 5 stone block, 6 stone ledge, 7 flower, 8 grass tuft, 9 under the
// rising slope, 10 under the falling slope, 11 bush, 12 sign.
Canvas tiles() {
    // 128 × 32 pixels hold two rows of eight 16-pixel tiles. Ids 1 to 12 are drawn, and the last
    // four slots stay transparent.
    Canvas c(128, 32);
    auto tile = [&](int id, auto draw) {
        // Maps an id to its tile's corner: id 1 goes to (0, 0), id 9 to (0, 16), and id 12 to (48,
        // 16). Pixels where draw returns kClear are not written.
        const int ox = ((id - 1) % 8) * 16, oy = ((id - 1) / 8) * 16;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const Rgba p = draw(x, y);
                if (p != kClear) c.set(ox + x, oy + y, p);
            }
    };
    // `surface` is the first grass row. Then come two light rows, then two or three grass rows
    // that vary by column, then dirt. Tile 3 uses 15 - x, so its surface is row 15 at x = 0 and
    // row 0 at x = 15: a slope rising to the right.
    auto grassTop = [](int x, int y, int surface) -> Rgba {
        if (y < surface) return kClear;
        if (y < surface + 2) return kGrassLight;
        if (y < surface + 4 + int(hash(x, 0, 3) % 2)) return kGrass;
        return dirt(x, y);
    };
    tile(1, [&](int x, int y) { return grassTop(x, y, 0); });
    tile(2, [&](int x, int y) { return dirt(x, y); });
    tile(3, [&](int x, int y) { return grassTop(x, y, 15 - x); });
    tile(4, [&](int x, int y) { return grassTop(x, y, x); });
    tile(5, [&](int x, int y) {
        if (x == 0 || y == 0) return rgb(170, 170, 190);
        if (x == 15 || y == 15) return kStoneDark;
        return hash(x, y, 5) % 9 == 0 ? kStoneDark : kStone;
    });
    tile(6, [&](int, int y) {
        if (y > 7) return kClear;
        if (y == 0) return rgb(170, 170, 190);
        return y == 7 ? kStoneDark : kStone;
    });
    tile(7, [&](int x, int y) -> Rgba {
        if (x == 8 && y > 8) return kGrass;
        const int dx = x - 8, dy = y - 7;
        if (dx * dx + dy * dy <= 2) return kGold;
        if (dx * dx + dy * dy <= 8) return rgb(240, 110, 170);
        return kClear;
    });
    tile(8, [&](int x, int y) -> Rgba {
        // Every third column stays empty, and each blade's height comes from (x * 5) % 7 % 4, so
        // the tuft's top edge is ragged.
        const int blade = (x * 5) % 7;
        return (x % 3 != 2 && y > 9 + blade % 4) ? kGrass : kClear;
    });
    tile(9, [&](int x, int y) { return y >= 15 - x + 4 ? dirt(x, y) : grassTop(x, y, 15 - x); });
    tile(10, [&](int x, int y) { return y >= x + 4 ? dirt(x, y) : grassTop(x, y, x); });
    tile(11, [&](int x, int y) -> Rgba {
        const int dx = x - 8, dy = y - 12;
        if (dx * dx + 2 * dy * dy > 60 || y > 15) return kClear;
        return hash(x, y, 11) % 5 == 0 ? kGrassLight : rgb(50, 140, 60);
    });
    tile(12, [&](int x, int y) -> Rgba {
        if (x >= 7 && x <= 8 && y > 8) return kBelt;
        if (y >= 2 && y <= 8 && x >= 2 && x <= 13) return (y == 5 && x > 3 && x < 12) ? kBoot : rgb(200, 150, 90);
        return kClear;
    });
    return c;
}

Canvas sky() {
    Canvas c(640, 480);
    for (int y = 0; y < c.h; ++y) {
        const double t = double(y) / c.h;
        // Banded gradient: pixel art has no smooth ramps.
        const double band = std::floor(t * 12) / 12;
        const Rgba colour = rgb(int(90 + 110 * band), int(150 + 80 * band), int(230 + 20 * band));
        c.rect(0, y, c.w, 1, colour);
    }
    // Clouds: clusters of discs on a coarse grid.
    for (int i = 0; i < 7; ++i) {
        // Seven clouds, 90 pixels apart, each shifted right by 0 to 39 pixels, with tops between
        // rows 50 and 169. Each 40 × 14 cloud is doubled to 80 × 28 and placed with cx as its
        // centre, so clouds near the edges are clipped by blit.
        const int cx = 40 + i * 90 + int(hash(i, 0, 7) % 40), cy = 50 + int(hash(i, 1, 7) % 120);
        Canvas cloud(40, 14);
        for (int k = 0; k < 4; ++k) cloud.disc(8 + k * 8.0, 8 - (k % 2) * 2.0, 5.5, rgb(250, 250, 255));
        cloud.rect(3, 9, 34, 5, rgb(250, 250, 255));
        c.blit(cloud.scaled(2), cx - 40, cy);
    }
    return c;
}

// Distant hills on a transparent ground, drawn over the sky at another scroll speed: the lower
// half of the screen only (the map places the layer 240 pixels down), since every pixel of an
// image layer costs drawing time, transparent or not.
Canvas hills() {
    // The picture is 1280 × 240 and is drawn in 2-pixel columns. Two sums of sines give a far
    // ridge top of about 10 to 110 and a near ridge top of about 70 to 170. Rounding both down to
    // even rows keeps the 2 × 2 steps of the figures. Each pixel below the far top takes the far
    // colour, or the near colour when it is below the near top too.
    Canvas c(1280, 240);
    for (int x = 0; x < c.w; x += 2) {
        const double far = 60 + 30 * std::sin(x / 70.0) + 20 * std::sin(x / 23.0 + 1);
        const double near = 120 + 40 * std::sin(x / 110.0 + 2) + 10 * std::sin(x / 31.0);
        for (int y = int(far) / 2 * 2; y < c.h; ++y) c.rect(x, y, 2, 1, y >= int(near) / 2 * 2 ? rgb(70, 140, 110) : rgb(120, 170, 170));
    }
    return c;
}

} // namespace

int main(int argc, char** argv) {
    // Exit status 2 means a usage error; 1 means at least one picture could not be written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestav-demo-art DATA_DIR\n  draws the demo game's pictures into DATA_DIR\n");
        return 2;
    }
    const std::filesystem::path data = argv[1];
    bool ok = true;
    // writePng runs before the &&, so every picture is tried even after one has failed.
    auto out = [&](const std::string& relative, const Canvas& c) { ok = writePng(data / relative, c) && ok; };

    const std::string heroTex = "actor/hero/tex/";
    out(heroTex + "stand.png", hero(Pose::Stand));
    out(heroTex + "walk1.png", hero(Pose::Walk1));
    out(heroTex + "walk2.png", hero(Pose::Walk2));
    out(heroTex + "jump.png", hero(Pose::Jump));
    out(heroTex + "fall.png", hero(Pose::Fall));
    out(heroTex + "hurt.png", hero(Pose::Hurt));
    out(heroTex + "cast.png", hero(Pose::Cast));
    out(heroTex + "swing.png", hero(Pose::Swing, 32));

    out("actor/slime/tex/slime1.png", slime(0, false));
    out("actor/slime/tex/slime2.png", slime(1, false));
    out("actor/slime/tex/hurt.png", slime(1, true));
    out("actor/fireball/tex/fire1.png", fireball(0));
    out("actor/fireball/tex/fire2.png", fireball(1));
    // Frames 0 to 2 become spark1 to spark3.
    for (int i = 0; i < 3; ++i) out("actor/spark/tex/spark" + std::to_string(i + 1) + ".png", spark(i));

    // The file hpN shows N red hearts, from hp0 to hp3.
    for (int i = 0; i <= 3; ++i) out("actor/hud/tex/hp" + std::to_string(i) + ".png", hearts(i));
    out("actor/hud/tex/clear.png", text("STAGE CLEAR!", 4, rgb(255, 240, 120), rgb(250, 160, 40)));
    out("actor/hud/tex/over.png", text("GAME OVER", 4, rgb(250, 120, 120), rgb(200, 50, 60)));

    out("actor/menu/tex/logo.png", text("SLIME FIELD", 6, rgb(255, 240, 140), rgb(250, 150, 50)));
    const char* items[] = {"1 PLAYER", "2 PLAYERS", "HOST NETPLAY", "JOIN NETPLAY"};
    for (int i = 0; i < 4; ++i) out("actor/menu/tex/item" + std::to_string(i) + ".png", text(items[i], 3, rgb(255, 255, 255), rgb(190, 210, 255)));
    // Rows 1 to 7 are 1, 2, 3, 4, 3, 2 and 1 cells wide, a triangle pointing right. With the
    // outline and a scale of 3, the 8 × 9 grid becomes 24 × 27 pixels.
    Canvas cursor(8, 9);
    for (int y = 0; y < 7; ++y) cursor.rect(1, 1 + y, 1 + std::min(y, 6 - y), 1, kGold);
    cursor.outline();
    out("actor/menu/tex/cursor.png", cursor.scaled(3));
    out("actor/menu/tex/wait.png", text("WAITING FOR A PLAYER", 2, rgb(255, 255, 255), rgb(190, 210, 255)));

    out("map/level1/tiles.png", tiles());
    out("map/level1/sky.png", sky());
    out("map/level1/hills.png", hills());
    return ok ? 0 : 1;
}

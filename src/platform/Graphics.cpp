// platform/Graphics.cpp: the graphic handle table, image loading, and the drawing calls on the back buffer.
#include "platform/Graphics.h"

#include "platform/internal/BackBuffer.h"
#include "platform/internal/ColourFilter.h"
#include "platform/File.h"
#include "util/Diagnostics.h"

#include <SDL.h>
#include <SDL_image.h>
#include <png.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

namespace {

struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> data; // 0xAARRGGBB, row after row
};

// A graphic is a rectangle of a pixel store; derived graphics share their source's store.
struct Graphic {
    std::shared_ptr<Pixels> pixels;
    int x = 0, y = 0, width = 0, height = 0;
    GraphHandle source; // the graphic this one was derived from
    // Graphics derived from this one (some may be gone since), so a whole family is released
    // without a search of the table for each member: a map's tilesets, each cut into tiles,
    // once took time in the square of the graphics loaded.
    std::vector<GraphHandle> derived;
};

// Larger images are refused; the rasteriser's fixed-point texture coordinates are sized for this.
constexpr int kMaxGraphicSide = 16384;

// Handles carry a generation above the slot index, so a deleted handle stays invalid after its
// slot is reused (actors make and delete a filtered copy at every texture change).
constexpr int kIndexBits = 20;
constexpr std::int32_t kIndexMask = (1 << kIndexBits) - 1;
constexpr std::int32_t kGenerationLimit = 1 << (31 - kIndexBits);

struct Slot {
    std::int32_t generation = 0;
    bool used = false;
    Graphic graphic;
};

struct Table {
    std::vector<Slot> slots;
    std::vector<std::int32_t> free;
};

// Never destroyed: managers created before the first graphic (the map manager, the actor manager)
// release their graphics from their destructors at exit, after a function-local table would
// already be gone.
Table& table()
{
    static Table* instance = new Table;
    return *instance;
}

Rasteriser& screen() { return internal::backBuffer(); }

GraphHandle handleOf(std::int32_t generation, std::int32_t index)
{
    return GraphHandle{(generation << kIndexBits) | (index + 1)};
}

Graphic* find(GraphHandle handle)
{
    if (!handle) {
        return nullptr;
    }
    const std::int32_t index = (handle.id & kIndexMask) - 1;
    const std::int32_t generation = handle.id >> kIndexBits;
    Table& t = table();
    if (index < 0 || index >= static_cast<std::int32_t>(t.slots.size())) {
        return nullptr;
    }
    Slot& slot = t.slots[static_cast<std::size_t>(index)];
    return (slot.used && slot.generation == generation) ? &slot.graphic : nullptr;
}

GraphHandle add(Graphic graphic)
{
    Table& t = table();
    std::int32_t index;
    if (!t.free.empty()) {
        index = t.free.back();
        t.free.pop_back();
    } else {
        if (t.slots.size() >= static_cast<std::size_t>(kIndexMask)) {
            return noHandle;
        }
        index = static_cast<std::int32_t>(t.slots.size());
        t.slots.emplace_back();
    }
    Slot& slot = t.slots[static_cast<std::size_t>(index)];
    slot.used = true;
    slot.graphic = std::move(graphic);
    return handleOf(slot.generation, index);
}

void release(GraphHandle handle)
{
    if (find(handle) == nullptr) {
        return;
    }
    screen().finish(); // draws recorded earlier may read its pixels
    Table& t = table();
    const std::int32_t index = (handle.id & kIndexMask) - 1;
    Slot& slot = t.slots[static_cast<std::size_t>(index)];
    slot.used = false;
    slot.graphic = Graphic{};
    slot.generation = (slot.generation + 1) % kGenerationLimit;
    t.free.push_back(index);
}

ImageView view(const Graphic& g)
{
    ImageView v;
    v.pixels = g.pixels->data.data() + static_cast<std::size_t>(g.y) * g.pixels->width + g.x;
    v.pitch = g.pixels->width;
    v.width = g.width;
    v.height = g.height;
    return v;
}

bool hasTgaExtension(const std::string& path)
{
    if (path.size() < 4) {
        return false;
    }
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return ext == ".tga";
}

// Deflate inflates at most 1032 bytes from one, so a PNG of n bytes holds at most about
// 1032 n bytes of rows; a header promising more lies, and is refused before anything is allocated.
constexpr std::uint64_t kMaxInflateRatio = 1032;

bool isPng(const std::string& bytes) { return bytes.size() >= 8 && png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) == 0; }

// Decodes a PNG with libpng, whose messages then name the file instead of going to standard error.
std::shared_ptr<Pixels> decodePng(const std::string& bytes, std::string& error)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        error = image.message;
        return nullptr;
    }
    // The header's size, checked against the limit and the bytes present before allocating.
    const std::uint64_t rowBytes = (std::uint64_t{image.width} * PNG_IMAGE_SAMPLE_CHANNELS(image.format) *
                                        PNG_IMAGE_SAMPLE_COMPONENT_SIZE(image.format) + 1);
    if (image.width > kMaxGraphicSide || image.height > kMaxGraphicSide) {
        error = diag::formatMessage("its size {}x{} is over the limit of {}x{}",
                                    {std::to_string(image.width), std::to_string(image.height),
                                     std::to_string(kMaxGraphicSide), std::to_string(kMaxGraphicSide)});
    } else if (rowBytes * image.height / 8 > bytes.size() * kMaxInflateRatio) {
        error = diag::formatMessage("its header claims {}x{} pixels, more than its {} bytes can hold",
                                    {std::to_string(image.width), std::to_string(image.height), std::to_string(bytes.size())});
    }
    if (!error.empty()) {
        png_image_free(&image);
        return nullptr;
    }
    image.format = PNG_FORMAT_BGRA; // 0xAARRGGBB in memory on a little-endian machine
    auto pixels = std::make_shared<Pixels>();
    pixels->width = static_cast<int>(image.width);
    pixels->height = static_cast<int>(image.height);
    pixels->data.resize(static_cast<std::size_t>(image.width) * image.height);
    if (!png_image_finish_read(&image, nullptr, pixels->data.data(), 0, nullptr)) {
        error = image.message;
        return nullptr;
    }
    return pixels;
}

std::uint32_t littleEndian16(const std::string& b, std::size_t at)
{
    return static_cast<unsigned char>(b[at]) | static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}

std::uint32_t bigEndian16(const std::string& b, std::size_t at)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 8 | static_cast<unsigned char>(b[at + 1]);
}

// The width and height a BMP, GIF, JPEG or TGA header declares, read before SDL_image allocates
// the picture from them; none for a header this cannot read (SDL_image then judges the file).
std::optional<std::pair<std::uint64_t, std::uint64_t>> declaredSize(const std::string& b, bool tga)
{
    if (tga) {
        if (b.size() < 18) return std::nullopt;
        return std::pair{std::uint64_t{littleEndian16(b, 12)}, std::uint64_t{littleEndian16(b, 14)}};
    }
    if (b.size() >= 26 && b.compare(0, 2, "BM") == 0) {
        const std::uint32_t headerSize = littleEndian16(b, 14) | littleEndian16(b, 16) << 16;
        if (headerSize == 12) return std::pair{std::uint64_t{littleEndian16(b, 18)}, std::uint64_t{littleEndian16(b, 20)}};
        const auto signed32 = [&](std::size_t at) {
            return static_cast<std::int32_t>(littleEndian16(b, at) | littleEndian16(b, at + 2) << 16);
        };
        // A negative height is a top-down picture; both are taken by magnitude, in 64 bits.
        const auto magnitude = [](std::int32_t v) { return v < 0 ? std::uint64_t{0} - static_cast<std::int64_t>(v) : std::uint64_t(v); };
        return std::pair{magnitude(signed32(18)), magnitude(signed32(22))};
    }
    if (b.size() >= 10 && (b.compare(0, 6, "GIF87a") == 0 || b.compare(0, 6, "GIF89a") == 0))
        return std::pair{std::uint64_t{littleEndian16(b, 6)}, std::uint64_t{littleEndian16(b, 8)}};
    if (b.size() >= 4 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xD8) {
        // The frame header (a start-of-frame marker other than DHT, JPG and DAC) holds the size.
        for (std::size_t at = 2; at + 9 <= b.size();) {
            if (static_cast<unsigned char>(b[at]) != 0xFF) return std::nullopt;
            const unsigned marker = static_cast<unsigned char>(b[at + 1]);
            if (marker == 0xFF) { // fill byte
                ++at;
                continue;
            }
            if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
                return std::pair{std::uint64_t{bigEndian16(b, at + 7)}, std::uint64_t{bigEndian16(b, at + 5)}};
            at += 2 + bigEndian16(b, at + 2);
        }
    }
    return std::nullopt;
}

// Decodes an image held in memory into a pixel store; nullptr (with the reason in `error`) when
// it cannot be read. PNG goes through libpng, the other formats through SDL_image. TGA files
// carry no signature, so SDL_image recognises them only when told by the extension.
std::shared_ptr<Pixels> decode(const std::string& bytes, bool tga, std::string& error)
{
    if (bytes.empty()) {
        error = "the file is empty";
        return nullptr;
    }
    if (!tga && isPng(bytes)) {
        return decodePng(bytes, error);
    }
    if (const auto size = declaredSize(bytes, tga);
        size && (size->first > kMaxGraphicSide || size->second > kMaxGraphicSide)) {
        error = diag::formatMessage("its size {}x{} is over the limit of {}x{}",
                                    {std::to_string(size->first), std::to_string(size->second),
                                     std::to_string(kMaxGraphicSide), std::to_string(kMaxGraphicSide)});
        return nullptr;
    }
    SDL_RWops* stream = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (stream == nullptr) {
        error = SDL_GetError();
        return nullptr;
    }
    SDL_Surface* decoded = tga ? IMG_LoadTyped_RW(stream, 1, "TGA") : IMG_Load_RW(stream, 1);
    if (decoded == nullptr) {
        error = "not an image this engine can read (PNG, BMP, JPEG, TGA, GIF)";
        return nullptr;
    }
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(decoded);
    if (argb == nullptr) {
        return nullptr;
    }
    if (argb->w > kMaxGraphicSide || argb->h > kMaxGraphicSide) {
        error = diag::formatMessage("its size {}x{} is over the limit of {}x{}",
                                    {std::to_string(argb->w), std::to_string(argb->h), std::to_string(kMaxGraphicSide),
                                     std::to_string(kMaxGraphicSide)});
        SDL_FreeSurface(argb);
        return nullptr;
    }
    auto pixels = std::make_shared<Pixels>();
    pixels->width = argb->w;
    pixels->height = argb->h;
    pixels->data.resize(static_cast<std::size_t>(argb->w) * argb->h);
    SDL_LockSurface(argb);
    for (int row = 0; row < argb->h; ++row) {
        const auto* source = static_cast<const unsigned char*>(argb->pixels) + static_cast<std::size_t>(row) * argb->pitch;
        std::memcpy(pixels->data.data() + static_cast<std::size_t>(row) * argb->w, source,
                    static_cast<std::size_t>(argb->w) * 4);
    }
    SDL_UnlockSurface(argb);
    SDL_FreeSurface(argb);
    return pixels;
}

} // namespace

namespace internal {

Rasteriser& backBuffer()
{
    static Rasteriser instance;
    return instance;
}

void resetBackBuffer(int width, int height)
{
    Rasteriser& r = backBuffer();
    r.resize(width, height);
    r.setBlend(0, 255);
    r.setSampling(Sampling::Nearest);
}

} // namespace internal

void selectBackBuffer() {} // the back buffer is the only drawing target

void setClearColour(int red, int green, int blue) { screen().setClearColour(red, green, blue); }

void clearScreen() { screen().clear(); }

void setDrawArea(int left, int top, int right, int bottom) { screen().setClip(left, top, right, bottom); }

bool saveBackBuffer(const std::string& pngPath)
{
    Rasteriser& r = screen();
    if (r.width() <= 0 || r.height() <= 0) {
        return false;
    }
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(r.pixels()), r.width(),
                                                              r.height(), 32, r.width() * 4, SDL_PIXELFORMAT_ARGB8888);
    if (surface == nullptr) {
        return false;
    }
    const bool written = IMG_SavePNG(surface, pngPath.c_str()) == 0;
    SDL_FreeSurface(surface);
    return written;
}

std::uint32_t getBackBufferPixel(int x, int y) { return screen().pixel(x, y); }
Size getBackBufferSize() { return {screen().width(), screen().height()}; }

bool copyBackBuffer(GraphHandle destination)
{
    const Graphic* d = find(destination);
    if (d == nullptr) {
        return false;
    }
    const Rasteriser& r = screen();
    const int width = std::min(r.width(), d->width);
    const int height = std::min(r.height(), d->height);
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* from = r.pixels() + static_cast<std::size_t>(y) * r.width();
        std::copy(from, from + width,
                  d->pixels->data.data() + static_cast<std::size_t>(d->y + y) * d->pixels->width + d->x);
    }
    return true;
}

void setBlendMode(int mode, int param) { screen().setBlend(mode, param); }

void setDrawMode(int mode) { screen().setSampling(mode == 1 ? Sampling::Bilinear : Sampling::Nearest); }

void drawRectGraph(int x, int y, int srcX, int srcY, int width, int height, GraphHandle graph, bool transparent,
                   bool mirrored)
{
    const Graphic* g = find(graph);
    if (g == nullptr) {
        return;
    }
    // The part asked for, cut to the graphic: a render limit larger than the texture draws the texture.
    const int left = std::clamp(srcX, 0, g->width);
    const int top = std::clamp(srcY, 0, g->height);
    const int right = std::clamp(srcX + std::max(width, 0), left, g->width);
    const int bottom = std::clamp(srcY + std::max(height, 0), top, g->height);
    ImageView part = view(*g);
    part.pixels += static_cast<std::size_t>(top) * part.pitch + left;
    part.width = right - left;
    part.height = bottom - top;
    screen().drawImage(x + (left - srcX), y + (top - srcY), part, transparent, mirrored);
}

void drawModiGraph(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, GraphHandle graph,
                   bool transparent)
{
    const Graphic* g = find(graph);
    if (g == nullptr) {
        return;
    }
    screen().drawQuad({Point{x1, y1}, Point{x2, y2}, Point{x3, y3}, Point{x4, y4}}, view(*g), transparent);
}

namespace {

std::shared_ptr<Pixels> readImage(const std::string& path)
{
    const std::optional<std::string> bytes = readWholeFile(path, FileKind::Image);
    if (!bytes) {
        return nullptr;
    }
    std::string error;
    std::shared_ptr<Pixels> pixels = decode(*bytes, hasTgaExtension(path), error);
    if (pixels == nullptr) {
        diag::warn(gamePath(path), "cannot be loaded as an image: {}", {error});
    }
    return pixels;
}

bool hasDerived(GraphHandle graph)
{
    for (const Slot& slot : table().slots) {
        if (slot.used && slot.graphic.source == graph) {
            return true;
        }
    }
    return false;
}

} // namespace

bool reloadGraph(GraphHandle graph, const std::string& path)
{
    Graphic* g = find(graph);
    if (g == nullptr || g->source) {
        return false;
    }
    std::shared_ptr<Pixels> pixels = readImage(path);
    if (pixels == nullptr ||
        ((pixels->width != g->width || pixels->height != g->height) && hasDerived(graph))) {
        return false;
    }
    screen().finish(); // draws recorded earlier read the old pixels
    g->width = pixels->width;
    g->height = pixels->height;
    *g->pixels = std::move(*pixels); // in the shared store, so graphics derived from it change too
    return true;
}

GraphHandle loadGraph(const std::string& path)
{
    std::shared_ptr<Pixels> pixels = readImage(path);
    if (pixels == nullptr) {
        return noHandle;
    }
    Graphic g;
    g.width = pixels->width;
    g.height = pixels->height;
    g.pixels = std::move(pixels);
    return add(std::move(g));
}

GraphHandle deriveGraph(int srcX, int srcY, int width, int height, GraphHandle source)
{
    const Graphic* s = find(source);
    if (s == nullptr || srcX < 0 || srcY < 0 || width <= 0 || height <= 0 || srcX + width > s->width ||
        srcY + height > s->height) {
        return noHandle;
    }
    Graphic g;
    g.pixels = s->pixels;
    g.x = s->x + srcX;
    g.y = s->y + srcY;
    g.width = width;
    g.height = height;
    g.source = source;
    const GraphHandle made = add(std::move(g));
    if (made) {
        std::vector<GraphHandle>& family = find(source)->derived; // found again: add may move the table
        if (family.size() >= 64 && (family.size() & (family.size() - 1)) == 0) {
            std::erase_if(family, [](GraphHandle h) { return find(h) == nullptr; }); // keep it to the living
        }
        family.push_back(made);
    }
    return made;
}

std::vector<GraphHandle> loadDividedGraph(const std::string& path, int columns, int rows, int width, int height)
{
    const GraphHandle image = loadGraph(path);
    std::vector<GraphHandle> cells;
    for (std::int64_t row = 0; row < rows; ++row)
        for (std::int64_t column = 0; column < columns; ++column)
            cells.push_back(deriveGraph(static_cast<int>(column * width), static_cast<int>(row * height), width, height,
                                        image));
    return cells;
}

GraphHandle makeGraph(int width, int height)
{
    if (width <= 0 || height <= 0 || width > kMaxGraphicSide || height > kMaxGraphicSide) {
        return noHandle;
    }
    Graphic g;
    g.pixels = std::make_shared<Pixels>();
    g.pixels->width = width;
    g.pixels->height = height;
    g.pixels->data.assign(static_cast<std::size_t>(width) * height, 0u);
    g.width = width;
    g.height = height;
    return add(std::move(g));
}

std::optional<Size> getGraphSize(GraphHandle graph)
{
    const Graphic* g = find(graph);
    if (g == nullptr) {
        return std::nullopt;
    }
    return Size{g->width, g->height};
}

void unloadGraph(GraphHandle graph) { release(graph); }

void unloadGraphWithDerived(GraphHandle graph)
{
    if (find(graph) == nullptr) {
        return;
    }
    // Collect the whole family first (derived graphics, their derived graphics, ...), then release.
    std::vector<GraphHandle> family{graph};
    for (std::size_t i = 0; i < family.size(); ++i) {
        for (const GraphHandle h : find(family[i])->derived) {
            const Graphic* member = find(h);
            if (member != nullptr && member->source == family[i]) { // not a reused slot
                family.push_back(h);
            }
        }
    }
    for (GraphHandle h : family) {
        release(h);
    }
}

bool filterHsb(GraphHandle source, GraphHandle destination, int hueMode, int hue, int saturation, int brightness)
{
    const Graphic* s = find(source);
    const Graphic* d = find(destination);
    if (s == nullptr || d == nullptr) {
        return false;
    }
    screen().finish(); // draws recorded earlier may read the destination's pixels
    const HsbFilter filter{hueMode, hue, saturation, brightness};
    const ImageView from = view(*s);
    const int width = std::min(s->width, d->width);
    const int height = std::min(s->height, d->height);
    // Reads go through a copy of the source rows, so source and destination may share pixels.
    std::vector<std::uint32_t> row(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* in = from.pixels + static_cast<std::size_t>(y) * from.pitch;
        for (int x = 0; x < width; ++x) {
            row[static_cast<std::size_t>(x)] = applyHsbFilter(in[x], filter);
        }
        std::uint32_t* out = d->pixels->data.data() + static_cast<std::size_t>(d->y + y) * d->pixels->width + d->x;
        std::copy(row.begin(), row.end(), out);
    }
    return true;
}

int toPixel(double value)
{
    constexpr double kLimit = 1 << 30;
    return value != value ? 0 : static_cast<int>(std::clamp(value, -kLimit, kLimit));
}

void drawBox(int left, int top, int right, int bottom, std::uint32_t colour, bool filled)
{
    if (right <= left || bottom <= top) {
        return;
    }
    const std::uint32_t pixel = 0xFF000000u | (colour & 0xFFFFFFu);
    const ImageView one{&pixel, 1, 1, 1};
    auto fill = [&](int l, int t, int r, int b) {
        screen().drawQuad({Point{l, t}, Point{r, t}, Point{r, b}, Point{l, b}}, one, false);
    };
    if (filled) {
        fill(left, top, right, bottom);
        return;
    }
    fill(left, top, right, top + 1);
    fill(left, bottom - 1, right, bottom);
    fill(left, top + 1, left + 1, bottom - 1);
    fill(right - 1, top + 1, right, bottom - 1);
}

} // namespace platform

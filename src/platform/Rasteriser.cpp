// platform/Rasteriser.cpp: span-based polygon filling, recorded draw calls and the drawing threads.
//
// Written by hand rather than taken from a library because the picture must be bit-identical on
// every machine (it is the reference for tests and screenshots) and fast enough for thousands of
// sprites per frame at 60 Hz. The inner loops (platform/RasterSpans.cpp) are chosen once per
// polygon, so a pixel costs no call and no branch on the mode. Draw calls are recorded and drawn
// by several threads at once, each on its own bands of rows; a row's texture coordinates are
// stepped from the polygon's first row exactly as one thread would, so the bands meet seamlessly.
#include "platform/internal/Rasteriser.h"

#include "platform/internal/RasterSpans.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

namespace {

using i64 = std::int64_t;
using i128 = __int128;
using raster::kFractionBits;
using raster::Span;
using raster::SpanFunction;

// Corners farther out than this draw nothing; it keeps every edge product inside 64 bits.
constexpr int kMaxCoordinate = 1 << 24;
// Rows per band; band b is drawn by thread b mod (number of threads).
constexpr int kBandRows = 32;
constexpr int kMaxThreads = 16;

i64 floorDiv(i64 a, i64 b) // b > 0
{
    i64 q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

i128 floorDiv128(i128 a, i128 b) // b > 0
{
    i128 q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// Threads that draw bands of a picture. Made once for the process and never destroyed: its
// threads wait for work until the process ends.
class DrawWorkers {
public:
    static DrawWorkers& shared()
    {
        static DrawWorkers* instance = new DrawWorkers;
        return *instance;
    }

    // Runs job(0) ... job(count - 1), job(0) on the calling thread; returns when all have ended.
    void run(int count, const std::function<void(int)>& job)
    {
        const std::lock_guard<std::mutex> one(running_);
        while (static_cast<int>(threads_) < count - 1) {
            std::thread(&DrawWorkers::loop, this, static_cast<int>(++threads_)).detach();
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            job_ = &job;
            asked_ = count;
            pending_ = count - 1;
            ++round_;
        }
        wake_.notify_all();
        job(0);
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return pending_ == 0; });
        job_ = nullptr;
    }

private:
    void loop(int index)
    {
        std::uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return round_ != seen; });
            seen = round_;
            if (index >= asked_) {
                continue;
            }
            const std::function<void(int)>& job = *job_;
            lock.unlock();
            job(index);
            lock.lock();
            if (--pending_ == 0) {
                done_.notify_one();
            }
        }
    }

    std::mutex running_; // one picture at a time
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    unsigned threads_ = 0;
    const std::function<void(int)>* job_ = nullptr;
    int asked_ = 0;
    int pending_ = 0;
    std::uint64_t round_ = 0;
};

int threadsFromEnvironment()
{
    if (const char* text = std::getenv("KESTAV_DRAW_THREADS")) {
        return std::atoi(text);
    }
    return static_cast<int>(std::min(std::thread::hardware_concurrency(), 8u));
}

Simd simdFromEnvironment()
{
    const char* text = std::getenv("KESTAV_DRAW_SIMD");
    const std::string name = text ? text : "";
    if (name == "scalar") {
        return Simd::Scalar;
    }
    if (name == "sse2") {
        return Simd::Sse2;
    }
    return Simd::Avx2;
}

i64 cross(i64 ax, i64 ay, i64 bx, i64 by) { return ax * by - ay * bx; }

struct Vertex {
    i64 x, y; // doubled screen coordinates (pixel centres are odd)
    i64 u, v; // texture coordinates in texels
};

// Where a recorded call is drawn: the surface and the bands of the thread drawing it.
struct Target {
    std::uint32_t* pixels;
    int width;
    int worker, workers; // this thread draws the bands b with b mod workers = worker
};

void fillConvex(const Vertex* vs, int count, const Rasteriser::Command& c, const ImageView& image, SpanFunction draw,
                const Target& target)
{
    // Affine texture mapping from the first three vertices (a convex polygon with positive area
    // turns the same way at every vertex, so they are never collinear):
    // u(X, Y) = (u0 * D + Au * (X - X0) + Bu * (Y - Y0)) / D in doubled screen coordinates.
    const Vertex& v0 = vs[0];
    const i64 e1x = vs[1].x - v0.x, e1y = vs[1].y - v0.y;
    const i64 e2x = vs[2].x - v0.x, e2y = vs[2].y - v0.y;
    const i64 det = cross(e1x, e1y, e2x, e2y);
    if (det <= 0) {
        return;
    }
    i64 minY = vs[0].y, maxY = vs[0].y;
    for (int i = 1; i < count; ++i) {
        minY = std::min(minY, vs[i].y);
        maxY = std::max(maxY, vs[i].y);
    }
    // Rows whose centre 2 * py + 1 lies within [minY, maxY].
    const i64 firstRow = std::max<i64>(-floorDiv(-(minY - 1), 2), c.clip.top);
    const i64 lastRow = std::min<i64>(floorDiv(maxY - 1, 2), c.clip.bottom - 1);
    if (firstRow > lastRow || c.clip.left >= c.clip.right) {
        return;
    }
    // Only this thread's bands: none may be among the polygon's rows.
    const i64 firstBand = firstRow / kBandRows, lastBand = lastRow / kBandRows;
    if (lastBand - firstBand + 1 < target.workers) {
        bool mine = false;
        for (i64 band = firstBand; band <= lastBand && !mine; ++band) {
            mine = band % target.workers == target.worker;
        }
        if (!mine) {
            return;
        }
    }

    const i64 au = (vs[1].u - v0.u) * e2y - (vs[2].u - v0.u) * e1y;
    const i64 bu = -(vs[1].u - v0.u) * e2x + (vs[2].u - v0.u) * e1x;
    const i64 av = (vs[1].v - v0.v) * e2y - (vs[2].v - v0.v) * e1y;
    const i64 bv = -(vs[1].v - v0.v) * e2x + (vs[2].v - v0.v) * e1x;
    const i128 one = i128{1} << kFractionBits;
    // One pixel is two doubled units.
    const i64 dux = static_cast<i64>(floorDiv128(i128{au} * 2 * one, det));
    const i64 dvx = static_cast<i64>(floorDiv128(i128{av} * 2 * one, det));
    const i64 duy = static_cast<i64>(floorDiv128(i128{bu} * 2 * one, det));
    const i64 dvy = static_cast<i64>(floorDiv128(i128{bv} * 2 * one, det));

    // Texture coordinates at the centre of pixel (0, firstRow); later rows step from there.
    const i64 y0 = 2 * firstRow + 1;
    auto at = [&](i64 base, i64 a, i64 b) {
        const i128 n = i128{base} * det + i128{a} * (1 - v0.x) + i128{b} * (y0 - v0.y);
        return static_cast<i64>(floorDiv128(n * one, det));
    };
    const i64 firstU = at(v0.u, au, bu);
    const i64 firstV = at(v0.v, av, bv);

    // Edge A -> B keeps the pixel when ey * X <= ex * (Y - Ay) + ey * Ax - bias; left and top
    // edges include centres lying exactly on them (bias 0), right and bottom edges do not. Along
    // the rows the bound floor(cut / |ey|) is stepped exactly: cut grows by 2 * ex per row, and
    // quotient and remainder are carried.
    struct Edge {
        i64 ax, ay, ex, ey, bias;
        i64 n, stepQ, stepR; // |ey|; 2 * ex = stepQ * n + stepR
        i64 q, r;            // at the current row: cut = q * n + r, 0 <= r < n
        void start(i64 y)
        {
            const i64 cut = ex * (y - ay) + ey * ax - bias;
            q = floorDiv(cut, n);
            r = cut - q * n;
        }
        void next()
        {
            q += stepQ;
            r += stepR;
            if (r >= n) {
                ++q;
                r -= n;
            }
        }
    };
    Edge edges[4];
    for (int i = 0; i < count; ++i) {
        const Vertex& a = vs[i];
        const Vertex& b = vs[(i + 1) % count];
        const i64 ex = b.x - a.x, ey = b.y - a.y;
        const bool topLeft = ey < 0 || (ey == 0 && ex > 0);
        const i64 n = ey == 0 ? 1 : (ey < 0 ? -ey : ey);
        const i64 stepQ = floorDiv(2 * ex, n);
        edges[i] = Edge{a.x, a.y, ex, ey, topLeft ? 0 : 1, n, stepQ, 2 * ex - stepQ * n, 0, 0};
    }

    Span span{};
    span.image = &image;
    span.du = dux;
    span.dv = dvx;
    span.param = c.blendParam;
    span.alphaOr = c.transparent ? 0u : 0xFF000000u;

    // An axis-aligned rectangle (corners on pixel corners, so no centre lies on an edge) covers the
    // same columns on every row: no edges to step.
    bool rectangle = count == 4;
    i64 minX = vs[0].x, maxX = vs[0].x;
    for (int i = 0; i < count && rectangle; ++i) {
        rectangle = edges[i].ex == 0 || edges[i].ey == 0;
        minX = std::min(minX, vs[i].x);
        maxX = std::max(maxX, vs[i].x);
    }
    if (rectangle) {
        const i64 left = std::max<i64>(c.clip.left, minX / 2);
        const i64 right = std::min<i64>(c.clip.right, maxX / 2); // exclusive
        if (left >= right) {
            return;
        }
        span.count = static_cast<int>(right - left);
        for (i64 band = firstBand; band <= lastBand; ++band) {
            if (band % target.workers != target.worker) {
                continue;
            }
            const i64 from = std::max(firstRow, band * kBandRows);
            const i64 to = std::min(lastRow, band * kBandRows + kBandRows - 1);
            i64 rowU = firstU + (from - firstRow) * duy;
            i64 rowV = firstV + (from - firstRow) * dvy;
            for (i64 row = from; row <= to; ++row, rowU += duy, rowV += dvy) {
                span.target = target.pixels + static_cast<std::size_t>(row) * target.width + left;
                span.u = rowU + left * dux;
                span.v = rowV + left * dvx;
                draw(span);
            }
        }
        return;
    }

    for (i64 band = firstBand; band <= lastBand; ++band) {
        if (band % target.workers != target.worker) {
            continue;
        }
        const i64 from = std::max(firstRow, band * kBandRows);
        const i64 to = std::min(lastRow, band * kBandRows + kBandRows - 1);
        // The same values one thread stepping every row would reach.
        i64 rowU = firstU + (from - firstRow) * duy;
        i64 rowV = firstV + (from - firstRow) * dvy;
        for (int i = 0; i < count; ++i) {
            edges[i].start(2 * from + 1);
        }
        for (i64 row = from; row <= to; ++row, rowU += duy, rowV += dvy) {
            i64 left = c.clip.left;
            i64 right = c.clip.right - 1;
            bool empty = false;
            for (int i = 0; i < count; ++i) {
                Edge& e = edges[i];
                if (e.ey == 0) {
                    empty |= e.q < 0; // cut < 0
                } else if (e.ey > 0) {
                    right = std::min(right, floorDiv(e.q - 1, 2)); // maxX = floor(cut / ey)
                } else {
                    left = std::max(left, -floorDiv(-(-e.q - 1), 2)); // minX = -floor(cut / -ey)
                }
                e.next();
            }
            if (empty || left > right) {
                continue;
            }
            span.target = target.pixels + static_cast<std::size_t>(row) * target.width + left;
            span.count = static_cast<int>(right - left + 1);
            span.u = rowU + left * dux;
            span.v = rowV + left * dvx;
            draw(span);
        }
    }
}

// A 1:1 copy (see Rasteriser::drawQuad), maybe mirrored either way: pixel (x, y) of the
// rectangle shows texel (x - left, y - top), counted from the right or the bottom when mirrored.
// The same pixels the polygon path draws, without sampling.
void drawCopy(const Rasteriser::Command& c, const ImageView& image, Simd simd, const Target& target)
{
    const auto& k = c.corners;
    const int x0 = std::min(k[0].x, k[1].x), x1 = std::max(k[0].x, k[1].x);
    const int y0 = std::min(k[0].y, k[3].y), y1 = std::max(k[0].y, k[3].y);
    const bool mirrorX = k[1].x < k[0].x, mirrorY = k[3].y < k[0].y;
    const int left = std::max(x0, c.clip.left), right = std::min(x1, c.clip.right);
    const int top = std::max(y0, c.clip.top), bottom = std::min(y1, c.clip.bottom);
    if (left >= right || top >= bottom) {
        return;
    }
    const raster::BlendFunction blend = raster::blendFunction(c.blendMode, simd);
    const std::uint32_t alphaOr = c.transparent ? 0u : 0xFF000000u;
    const int count = right - left;
    constexpr int kChunk = 256;
    std::uint32_t reversed[kChunk];
    for (int band = top / kBandRows; band * kBandRows < bottom; ++band) {
        if (band % target.workers != target.worker) {
            continue;
        }
        const int to = std::min(bottom, (band + 1) * kBandRows);
        for (int row = std::max(top, band * kBandRows); row < to; ++row) {
            const int texelRow = mirrorY ? y1 - 1 - row : row - y0;
            const std::uint32_t* texels = image.pixels + static_cast<std::size_t>(texelRow) * image.pitch;
            std::uint32_t* pixels = target.pixels + static_cast<std::size_t>(row) * target.width + left;
            if (!mirrorX) {
                blend(pixels, texels + (left - x0), count, c.blendParam, alphaOr);
                continue;
            }
            for (int at = 0; at < count; at += kChunk) {
                const int n = std::min(kChunk, count - at);
                const std::uint32_t* from = texels + (x1 - 1 - left - at); // texel of the chunk's first pixel
                for (int i = 0; i < n; ++i) {
                    reversed[i] = from[-i];
                }
                blend(pixels + at, reversed, n, c.blendParam, alphaOr);
            }
        }
    }
}

void drawCommand(const Rasteriser::Command& c, Simd simd, const Target& target)
{
    ImageView image = c.image;
    if (image.width == 1 && image.height == 1) {
        image.pixels = &c.texel;
    }
    if (c.copy) {
        drawCopy(c, image, simd, target);
        return;
    }
    const auto& corners = c.corners;
    const i64 w = image.width;
    const i64 h = image.height;
    const Vertex tl{2 * i64{corners[0].x}, 2 * i64{corners[0].y}, 0, 0};
    const Vertex tr{2 * i64{corners[1].x}, 2 * i64{corners[1].y}, w, 0};
    const Vertex br{2 * i64{corners[2].x}, 2 * i64{corners[2].y}, w, h};
    const Vertex bl{2 * i64{corners[3].x}, 2 * i64{corners[3].y}, 0, h};
    const SpanFunction draw = raster::spanFunction(c.blendMode, c.sampling, simd);

    // Orients a polygon so that its inside lies to the right of every edge (y down), then fills it.
    auto fill = [&](Vertex* vs, int count) {
        i64 area = 0;
        for (int i = 0; i < count; ++i) {
            const Vertex& a = vs[i];
            const Vertex& b = vs[(i + 1) % count];
            area += a.x * b.y - b.x * a.y;
        }
        if (area == 0) {
            return;
        }
        if (area < 0) {
            std::reverse(vs, vs + count);
        }
        fillConvex(vs, count, c, image, draw, target);
    };

    const bool parallelogram = tl.x + br.x == tr.x + bl.x && tl.y + br.y == tr.y + bl.y;
    if (parallelogram) {
        Vertex quad[4] = {tl, tr, br, bl};
        fill(quad, 4);
    } else {
        Vertex first[3] = {tl, tr, br};
        Vertex second[3] = {tl, br, bl};
        fill(first, 3);
        fill(second, 3);
    }
}

} // namespace

Rasteriser::Rasteriser()
{
    setThreads(threadsFromEnvironment());
    setSimd(simdFromEnvironment());
}

void Rasteriser::resize(int width, int height)
{
    commands_.clear();
    clearPending_ = false;
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    pixels_.assign(static_cast<std::size_t>(width_) * height_, 0xFF000000u);
    setClip(0, 0, width_, height_);
}

const std::uint32_t* Rasteriser::pixels() const
{
    finish();
    return pixels_.data();
}

std::uint32_t Rasteriser::pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        return 0;
    }
    finish();
    return pixels_[static_cast<std::size_t>(y) * width_ + x];
}

void Rasteriser::setThreads(int threads) { threads_ = std::clamp(threads, 1, kMaxThreads); }

void Rasteriser::setSimd(Simd simd) { simd_ = std::min(simd, raster::bestSimd()); }

void Rasteriser::drawBands(int worker, int workers) const
{
    const Target target{pixels_.data(), width_, worker, workers};
    if (clearPending_) {
        for (int band = worker; band * kBandRows < height_; band += workers) {
            const std::size_t from = static_cast<std::size_t>(band) * kBandRows * width_;
            const std::size_t to = static_cast<std::size_t>(std::min(height_, (band + 1) * kBandRows)) * width_;
            std::fill(pixels_.begin() + static_cast<std::ptrdiff_t>(from),
                      pixels_.begin() + static_cast<std::ptrdiff_t>(to), clearedTo_);
        }
    }
    for (const Command& c : commands_) {
        drawCommand(c, simd_, target);
    }
}

void Rasteriser::finish() const
{
    if (commands_.empty() && !clearPending_) {
        return;
    }
    // Small pictures are not worth waking threads for.
    const int bands = (height_ + kBandRows - 1) / kBandRows;
    const int workers = std::min(threads_, std::max(bands, 1));
    if (workers == 1) {
        drawBands(0, 1);
    } else {
        DrawWorkers::shared().run(workers, [this, workers](int worker) { drawBands(worker, workers); });
    }
    commands_.clear();
    clearPending_ = false;
}

void Rasteriser::setClearColour(int red, int green, int blue)
{
    auto c = [](int v) { return static_cast<std::uint32_t>(std::clamp(v, 0, 255)); };
    clearColour_ = 0xFF000000u | (c(red) << 16) | (c(green) << 8) | c(blue);
}

void Rasteriser::clear()
{
    // Everything drawn before is covered: the recorded calls are dropped.
    commands_.clear();
    clearPending_ = true;
    clearedTo_ = clearColour_;
}

void Rasteriser::setClip(int left, int top, int right, int bottom)
{
    clipLeft_ = std::clamp(left, 0, width_);
    clipTop_ = std::clamp(top, 0, height_);
    clipRight_ = std::clamp(right, clipLeft_, width_);
    clipBottom_ = std::clamp(bottom, clipTop_, height_);
}

void Rasteriser::setBlend(int mode, int param)
{
    blendMode_ = mode;
    blendParam_ = std::clamp(param, 0, 255);
}

void Rasteriser::drawImage(int x, int y, const ImageView& image, bool transparent, bool mirrored)
{
    // 1:1 texel centres fall on pixel centres, where bilinear equals nearest; nearest is cheaper.
    const Sampling saved = sampling_;
    sampling_ = Sampling::Nearest;
    const int r = x + image.width;
    const int b = y + image.height;
    if (mirrored) {
        drawQuad({Point{r, y}, Point{x, y}, Point{x, b}, Point{r, b}}, image, transparent);
    } else {
        drawQuad({Point{x, y}, Point{r, y}, Point{r, b}, Point{x, b}}, image, transparent);
    }
    sampling_ = saved;
}

void Rasteriser::drawQuad(const std::array<Point, 4>& corners, const ImageView& image, bool transparent)
{
    if (image.pixels == nullptr || image.width <= 0 || image.height <= 0) {
        return;
    }
    int minX = corners[0].x, maxX = minX, minY = corners[0].y, maxY = minY;
    for (const Point& p : corners) {
        if (p.x > kMaxCoordinate || p.x < -kMaxCoordinate || p.y > kMaxCoordinate || p.y < -kMaxCoordinate) {
            return;
        }
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // Off the clip entirely: nothing to do (and the texture coordinates of the first pixel of a
    // row, which is within the clip, stay close to the image's own range).
    if (maxX <= clipLeft_ || minX >= clipRight_ || maxY <= clipTop_ || minY >= clipBottom_) {
        return;
    }
    // A 1:1 copy (axis-aligned, the image's own size, flipped or not): texel centres fall on pixel
    // centres, where bilinear sampling equals nearest, and nearest is far cheaper (a full-screen
    // backdrop is one of these every frame).
    const bool oneToOne = corners[0].y == corners[1].y && corners[2].y == corners[3].y &&
                          corners[0].x == corners[3].x && corners[1].x == corners[2].x &&
                          std::abs(corners[1].x - corners[0].x) == image.width &&
                          std::abs(corners[3].y - corners[0].y) == image.height;
    Command c{};
    c.corners = corners;
    c.image = image;
    c.texel = image.width == 1 && image.height == 1 ? image.pixels[0] : 0u;
    c.clip = clip();
    c.blendMode = blendMode_;
    c.blendParam = static_cast<std::uint32_t>(blendParam_);
    c.sampling = oneToOne ? Sampling::Nearest : sampling_;
    c.transparent = transparent;
    c.copy = oneToOne;
    commands_.push_back(c);
}

} // namespace platform

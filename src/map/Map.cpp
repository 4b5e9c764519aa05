// Drawing a CMap through the camera, and its collision queries.
#include "map/Map.h"

#include "platform/Graphics.h"
#include "platform/ScreenSize.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

Point2 apply(const Matrix3& m, double x, double y) {
    return {m[0][0] * x + m[0][1] * y + m[0][2], m[1][0] * x + m[1][1] * y + m[1][2]};
}

// Truncation toward zero. Values the platform could not draw anyway (NaN, beyond 2^30) become a
// far-off coordinate instead of an undefined conversion.
int screenCoordinate(double v) {
    constexpr double limit = 1073741824.0;
    if (v > -limit && v < limit) return static_cast<int>(v);
    return v > 0 ? static_cast<int>(limit) : -static_cast<int>(limit);
}

// First i in [lo, hi) for which `holds` is true, `holds` being false then true along the range.
template <class Pred> std::int64_t firstWhere(std::int64_t lo, std::int64_t hi, Pred holds) {
    while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (holds(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// For each flip combination, the cell corner (0 TL, 1 TR, 2 BR, 3 BL) that receives each image
// corner. The diagonal flip swaps the axes first, then the horizontal and vertical flips apply.
constexpr std::array<std::array<int, 4>, 8> flipCorners = [] {
    std::array<std::array<int, 4>, 8> table{};
    constexpr int u0[4] = {0, 1, 1, 0}, v0[4] = {0, 0, 1, 1};
    for (int f = 0; f < 8; ++f)
        for (int i = 0; i < 4; ++i) {
            int u = u0[i], v = v0[i];
            if (f & CMap::flipDiagonal) std::swap(u, v);
            if (f & CMap::flipHorizontal) u = 1 - u;
            if (f & CMap::flipVertical) v = 1 - v;
            table[f][i] = v == 0 ? u : 3 - u;
        }
    return table;
}();

} // namespace

std::int64_t CMap::cellCount() const {
    if (width <= 0 || height <= 0 || tileWidth <= 0 || tileHeight <= 0) return 0;
    return std::int64_t(width) * height;
}

template <class Visit>
void CMap::cull(const CCamera& camera, int screenWidth, int screenHeight, std::int32_t layerBegin,
                std::int32_t layerEnd, bool walk, Visit&& visit) const {
    const Matrix3& v = camera.viewMatrix;
    const double W = screenWidth, H = screenHeight;
    const std::int32_t end = static_cast<std::int32_t>(std::min<std::int64_t>(layerEnd, static_cast<std::int64_t>(layers.size())));
    layerBegin = std::max(layerBegin, 0); // there are no layers below index 0
    if (layerBegin >= end) return;
    const std::int64_t w = width, h = height, tw = tileWidth, th = tileHeight, ox = originX, oy = originY;
    const auto corner = [&](std::int64_t c, std::int64_t r) { return apply(v, double((c + ox) * tw), double((r + oy) * th)); };
    const auto emitCell = [&](std::int32_t l, std::int64_t c, std::int64_t r, const Point2& tl, const Point2& br) {
        const auto& tiles = layers[static_cast<std::size_t>(l)].tiles;
        const std::int64_t index = c + w * r;
        if (index >= static_cast<std::int64_t>(tiles.size())) return;
        const tileInfo& tile = tiles[static_cast<std::size_t>(index)];
        if (tile.graph == emptyCell) return;
        Point2 tr = corner(c + 1, r), bl = corner(c, r + 1);
        if (!imageTileSizes.empty())
            if (const auto found = imageTileSizes.find(tile.graph.id); found != imageTileSizes.end()) {
                // An image collection's tile: its own size, bottom-left on the cell's bottom-left.
                const double x0 = double((c + ox) * tw), y1 = double((r + 1 + oy) * th);
                const double x1 = x0 + found->second.width, y0 = y1 - found->second.height;
                return visit(drawnQuad{l, index, tile.graph, tile.flips,
                                       {screenCoordinate(apply(v, x0, y0).x), screenCoordinate(apply(v, x0, y0).y),
                                        screenCoordinate(apply(v, x1, y0).x), screenCoordinate(apply(v, x1, y0).y),
                                        screenCoordinate(apply(v, x1, y1).x), screenCoordinate(apply(v, x1, y1).y),
                                        screenCoordinate(bl.x), screenCoordinate(bl.y)}});
            }
        visit(drawnQuad{l, index, tile.graph, tile.flips,
                        {screenCoordinate(tl.x), screenCoordinate(tl.y), screenCoordinate(tr.x), screenCoordinate(tr.y),
                         screenCoordinate(br.x), screenCoordinate(br.y), screenCoordinate(bl.x), screenCoordinate(bl.y)}});
    };
    // The visible window needs corners that grow with the column and the row: a positive, finite
    // zoom without rotation, which is every view the camera builds.
    const bool window = !walk && v[0][1] == 0 && v[1][0] == 0 && v[0][0] > 0 && v[1][1] > 0 &&
                        std::isfinite(v[0][0]) && std::isfinite(v[1][1]) && std::isfinite(v[0][2]) &&
                        std::isfinite(v[1][2]);
    // The window the cell walk below ends up drawing: rows from the first whose bottom is not above
    // the screen to the first whose top is below it, columns from the first whose right edge is not
    // left of the screen to the first whose left edge is right of it.
    std::int64_t firstRow = 0, endRow = 0, firstCol = 0, endCol = 0;
    if (window && w > 0 && h > 0) {
        firstCol = firstWhere(0, w, [&](std::int64_t c) { return !(corner(c + 1, 1).x < 0); });
        endCol = firstWhere(firstCol, w, [&](std::int64_t c) { return corner(c, 0).x > W; });
        firstRow = firstWhere(0, h, [&](std::int64_t r) { return !(corner(1, r + 1).y < 0); });
        endRow = firstWhere(firstRow, h, [&](std::int64_t r) { return corner(0, r).y > H; });
        // Tiles larger than their cell reach up and to the right of it: cells that many rows below
        // and columns left of the window may show.
        if (tw > 0 && th > 0) {
            firstCol = std::max<std::int64_t>(0, firstCol - (largestImageTile.width + tw - 1) / tw);
            endRow = std::min<std::int64_t>(h, endRow + (largestImageTile.height + th - 1) / th);
        }
    }

    std::int64_t firstColumn = 0; // the walk's carried start column
    for (std::int32_t l = layerBegin; l < end; ++l) {
        const layerInfo& layer = layers[static_cast<std::size_t>(l)];
        if (layer.imageLayer) {
            const Matrix3 m = multiply(camera.parallaxTranslation(layer.scroll), camera.parallaxScale(layer.scroll));
            const std::int64_t x0 = layer.x, y0 = layer.y;
            const std::int64_t x1 = x0 + layer.imageWidth, y1 = y0 + layer.imageHeight;
            const Point2 p[4] = {apply(m, double(x0), double(y0)), apply(m, double(x1), double(y0)),
                                 apply(m, double(x1), double(y1)), apply(m, double(x0), double(y1))};
            drawnQuad quad{l, -1, layer.graph, 0, {}};
            for (int i = 0; i < 4; ++i) {
                quad.corners[2 * i] = screenCoordinate(p[i].x);
                quad.corners[2 * i + 1] = screenCoordinate(p[i].y);
            }
            visit(quad);
            continue;
        }
        if (window) {
            if (layer.tiles.empty()) continue;
            for (std::int64_t r = firstRow; r < endRow; ++r)
                for (std::int64_t c = firstCol; c < endCol; ++c) emitCell(l, c, r, corner(c, r), corner(c + 1, r + 1));
            continue;
        }
        // The cell walk, for views the window cannot describe. Comparisons are strict: a corner
        // exactly on a screen edge is drawn.
        // Rows past the layer's last cell draw nothing and are not walked.
        const std::int64_t rows = w > 0 ? std::min<std::int64_t>(h, (static_cast<std::int64_t>(layer.tiles.size()) + w - 1) / w) : 0;
        bool below = false;
        for (std::int64_t r = 0; r < rows && !below; ++r) {
            for (std::int64_t c = firstColumn; c < w; ++c) {
                const Point2 br = corner(c + 1, r + 1);
                if (br.y < 0) break;
                if (br.x < 0) {
                    firstColumn = c;
                    continue;
                }
                const Point2 tl = corner(c, r);
                if (tl.y > H) {
                    below = true;
                    break;
                }
                if (tl.x > W) break;
                emitCell(l, c, r, tl, br);
            }
        }
    }
}

std::vector<CMap::drawnQuad> CMap::drawList(const CCamera& camera, int screenWidth, int screenHeight,
                                            std::int32_t layerBegin, std::int32_t layerEnd, bool walk) const {
    std::vector<drawnQuad> quads;
    cull(camera, screenWidth, screenHeight, layerBegin, layerEnd, walk, [&](const drawnQuad& q) { quads.push_back(q); });
    return quads;
}

void CMap::render(std::int32_t layerBegin, std::int32_t layerEnd) const {
    platform::setBlendMode(0, 255);
    const auto& sizes = screenSize();
    const auto size = [&](int key) {
        const auto it = sizes.find(key);
        return it == sizes.end() ? -1 : it->second;
    };
    std::int32_t drawMode = -1;
    cull(CCamera::instance(), size(0), size(1), layerBegin, layerEnd, false, [&](const drawnQuad& q) {
        const std::int32_t mode = q.cell < 0 ? 1 : 0; // image layers bilinear, tiles nearest
        if (mode != drawMode) platform::setDrawMode(drawMode = mode);
        const auto& to = flipCorners[q.flips & 7];
        int c[8];
        for (int i = 0; i < 4; ++i) {
            c[2 * i] = q.corners[2 * to[i]];
            c[2 * i + 1] = q.corners[2 * to[i] + 1];
        }
        platform::drawModiGraph(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], q.graph, true);
    });
    // The draw mode is left as the last layer of the range set it, drawn or not.
    const std::int64_t end = std::min<std::int64_t>(layerEnd, static_cast<std::int64_t>(layers.size()));
    if (std::max(layerBegin, 0) < end) {
        const std::int32_t last = layers[static_cast<std::size_t>(end - 1)].imageLayer ? 1 : 0;
        if (last != drawMode) platform::setDrawMode(last);
    }
}

// --- Collision -------------------------------------------------------------------------------------

bool CMap::segmentTouchesBox(double x1, double y1, double x2, double y2, double left, double bottom, double right,
                             double top) {
    const auto inside = [&](double x, double y) { return left <= x && x < right && top <= y && y < bottom; };
    if (inside(x1, y1) || inside(x2, y2)) return true;
    const auto cross = [](double px, double py, double qx, double qy) { return px * qy - py * qx; };
    const auto meets = [&](double ax, double ay, double bx, double by) {
        const double aX = ax - x1, aY = ay - y1, bX = bx - x1, bY = by - y1, dX = x2 - x1, dY = y2 - y1;
        const double d = cross(aX, aY, bX, bY);
        if (d == 0) return false;
        const double alpha = cross(dX, dY, bX, bY) / d;
        const double beta = -cross(dX, dY, aX, aY) / d;
        return alpha >= 0 && beta >= 0 && alpha + beta >= 1;
    };
    return meets(left, top, right, bottom) || meets(left, bottom, right, top);
}

bool CMap::segmentIndex::overlaps(const segmentGroup& g, double below, double above) const {
    // Some interval of the group with start < below and end > above: the intervals starting
    // before `below` are a prefix in start order, and the largest end among them decides.
    const auto first = starts.begin() + g.start, last = starts.begin() + g.end;
    const auto k = std::lower_bound(first, last, below);
    return k != first && maxEnds[static_cast<std::size_t>(k - starts.begin()) - 1] > above;
}

void CMap::indexSegments() {
    const auto index = [](segmentIndex& out, std::size_t size, auto key, auto interval) {
        out.groups.clear();
        out.starts.assign(size, 0.0);
        out.maxEnds.assign(size, 0.0);
        std::vector<std::pair<double, double>> run;
        for (std::size_t i = 0; i < size;) {
            std::size_t j = i;
            run.clear();
            while (j < size && key(j) == key(i)) run.push_back(interval(j++));
            std::stable_sort(run.begin(), run.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            double most = -std::numeric_limits<double>::infinity();
            for (std::size_t k = 0; k < run.size(); ++k) {
                out.starts[i + k] = run[k].first;
                out.maxEnds[i + k] = most = std::max(most, run[k].second);
            }
            out.groups.push_back({key(i), static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j)});
            i = j;
        }
        out.indexed = size;
    };
    // Walls: intervals (top, bottom), hit when top < box bottom and bottom > box top.
    index(wallIndex_, walls.size(), [&](std::size_t i) { return walls[i].x; },
          [&](std::size_t i) { return std::pair(walls[i].top, walls[i].bottom); });
    // Floors: intervals (left, right), hit when left < box right and right > box left.
    index(floorIndex_, floors.size(), [&](std::size_t i) { return floors[i].y; },
          [&](std::size_t i) { return std::pair(floors[i].left, floors[i].right); });

    slopesByLeft_.resize(slopes.size());
    for (std::uint32_t i = 0; i < slopes.size(); ++i) slopesByLeft_[i] = i;
    const auto leftOf = [&](std::uint32_t i) { return std::min(slopes[i].x1, slopes[i].x2); };
    std::stable_sort(slopesByLeft_.begin(), slopesByLeft_.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return leftOf(a) < leftOf(b); });
    slopeLefts_.clear();
    widestSlope_ = 0.0;
    for (const std::uint32_t i : slopesByLeft_) {
        slopeLefts_.push_back(leftOf(i));
        widestSlope_ = std::max(widestSlope_, std::abs(slopes[i].x2 - slopes[i].x1));
    }
}

namespace {

// The first slope in file order touching the box: every slope when there are few or the numbers
// are unusual, else only those whose x extent comes near the box (a touching slope always
// overlaps it; the margin covers rounding in the diagonal test). With a probe x, a touching slope
// whose x extent holds it comes first: where two slopes meet, the one under the probe.
const CMap::slopeSegment* firstSlope(const std::vector<CMap::slopeSegment>& slopes,
                                     const std::vector<std::uint32_t>& byLeft, const std::vector<double>& lefts,
                                     double widest, double left, double bottom, double right, double top,
                                     std::optional<double> probeX = std::nullopt) {
    const auto touches = [&](const CMap::slopeSegment& s) {
        return CMap::segmentTouchesBox(s.x1, s.y1, s.x2, s.y2, left, bottom, right, top);
    };
    const auto under = [&](const CMap::slopeSegment& s) {
        return probeX && std::min(s.x1, s.x2) <= *probeX && *probeX <= std::max(s.x1, s.x2);
    };
    const double margin = 1.0 + 1e-6 * (std::abs(left) + std::abs(right) + widest);
    const double from = left - margin - widest, to = right + margin;
    const CMap::slopeSegment* first = nullptr;
    if (slopes.size() <= 16 || lefts.size() != slopes.size() || !std::isfinite(from) || !std::isfinite(to)) {
        for (const auto& s : slopes)
            if (touches(s)) {
                if (under(s)) return &s;
                if (!first) first = &s;
                if (!probeX) return first;
            }
        return first;
    }
    const auto begin = std::lower_bound(lefts.begin(), lefts.end(), from) - lefts.begin();
    const auto end = std::upper_bound(lefts.begin(), lefts.end(), to) - lefts.begin();
    std::uint32_t best = UINT32_MAX, bestUnder = UINT32_MAX;
    for (auto k = begin; k < end; ++k) {
        const std::uint32_t i = byLeft[static_cast<std::size_t>(k)];
        if ((i < best || (i < bestUnder && under(slopes[i]))) && touches(slopes[i])) {
            best = std::min(best, i);
            if (under(slopes[i])) bestUnder = std::min(bestUnder, i);
        }
    }
    if (bestUnder != UINT32_MAX) return &slopes[bestUnder];
    return best == UINT32_MAX ? nullptr : &slopes[best];
}

// The key of the first group with key strictly between low and high, walking down from the
// highest (`downward`) or up from the lowest; the sorted list's first match has that key, since
// every segment of a group has it. Scans the list itself when the index is stale.
template <class Segment, class Key, class Hits>
std::optional<double> firstKey(const std::vector<Segment>& list, const auto& index, bool downward, double low, double high,
                               Key key, Hits hits, double intervalBelow, double intervalAbove) {
    if (index.indexed != list.size()) {
        const auto lo = std::upper_bound(list.begin(), list.end(), low, [&](double v, const Segment& s) { return v < key(s); });
        const auto hi = std::lower_bound(lo, list.end(), high, [&](const Segment& s, double v) { return key(s) < v; });
        if (downward) {
            for (auto it = hi; it != lo;)
                if (hits(*--it)) return key(*it);
        } else {
            for (auto it = lo; it != hi; ++it)
                if (hits(*it)) return key(*it);
        }
        return std::nullopt;
    }
    const auto& groups = index.groups;
    const auto g0 = std::upper_bound(groups.begin(), groups.end(), low, [](double v, const auto& g) { return v < g.key; });
    const auto g1 = std::lower_bound(g0, groups.end(), high, [](const auto& g, double v) { return g.key < v; });
    if (downward) {
        for (auto it = g1; it != g0;)
            if (--it, index.overlaps(*it, intervalBelow, intervalAbove)) return it->key;
    } else {
        for (auto it = g0; it != g1; ++it)
            if (index.overlaps(*it, intervalBelow, intervalAbove)) return it->key;
    }
    return std::nullopt;
}

} // namespace

std::optional<double> CMap::findWall(bool towardLeft, double left, double bottom, double right, double top) const {
    // Walls strictly between left and right, nearest first in the direction of movement.
    const auto hits = [&](const wallSegment& w) { return left < w.x && w.x < right && top < w.bottom && bottom > w.top; };
    if (const auto x = firstKey(walls, wallIndex_, towardLeft, left, right, [](const wallSegment& w) { return w.x; }, hits,
                                bottom, top))
        return x;
    const double centre = (top + bottom) / 2;
    if (firstSlope(slopes, slopesByLeft_, slopeLefts_, widestSlope_, left, centre + 10, right, centre)) return -1.0;
    return std::nullopt;
}

std::optional<double> CMap::findSurface(bool upward, double left, double bottom, double right, double top,
                                        double probeX) const {
    const auto hits = [&](const floorSegment& f) { return right > f.left && left < f.right && top < f.y && f.y < bottom; };
    const auto y = [](const floorSegment& f) { return f.y; };
    if (upward) return firstKey(floors, floorIndex_, true, top, bottom, y, hits, right, left);
    if (const slopeSegment* s =
            firstSlope(slopes, slopesByLeft_, slopeLefts_, widestSlope_, left, bottom + 10, right, top, probeX)) {
        // The slope's height at the probe, which is held to the slope's ends: past them its line
        // would run on under the floor it meets.
        const double x = std::clamp(probeX, std::min(s->x1, s->x2), std::max(s->x1, s->x2));
        return x == s->x1 ? s->y1 : (x - s->x1) * s->slope + s->y1;
    }
    return firstKey(floors, floorIndex_, false, top, bottom, y, hits, right, left);
}

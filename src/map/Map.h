// CMap: one loaded tile map (drawable layers, tilesets, collision segments, placed actors), its
// drawing through the camera and the collision queries that actor movement asks of it.
#pragma once

#include "map/Camera.h"
#include "platform/Handle.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

// A map file the engine cannot use: the message names the file and the key, value or JSON line.
class MapLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CMap {
public:
    // Tiled's flip flags, kept per cell; the diagonal flip (a transpose) applies first.
    enum flip : std::uint8_t { flipHorizontal = 1, flipVertical = 2, flipDiagonal = 4 };

    // The graphic of an empty cell: a number no graphic has, unlike none (a tile that was not cut),
    // which is still drawn, as nothing.
    static constexpr platform::GraphHandle emptyCell{0};

    // One cell of a tile layer: the tile's graphic, or emptyCell.
    // Its corners are not stored: drawing computes them from the cell's column and row.
    struct tileInfo {
        platform::GraphHandle graph = emptyCell;
        std::uint8_t flips = 0;
    };

    // One drawable layer: a tile layer (cells, imageLayer false) or an image layer.
    struct layerInfo {
        std::string name;
        // Cells in row-major order; cells past the end of the vector are empty.
        std::vector<tileInfo> tiles;
        platform::GraphHandle graph; // none for a tile layer; the image layer's graphic
        bool imageLayer = false;
        std::string image;        // image layer: file name as written in the map
        std::int32_t x = 0, y = 0;  // image layer: top-left corner in map pixels
        std::int32_t imageWidth = 0, imageHeight = 0;
        double scroll = 0.0;      // image layer: parallax factor (0 fixed on screen, 1 moves with the map)
    };

    struct wallSegment {   // vertical
        double x, bottom, top;
    };
    struct floorSegment {  // horizontal; floors and ceilings alike
        double left, right, y;
    };
    struct slopeSegment {  // end points in polyline order, angle atan2(dy, dx), slope dy / dx
        double x1, y1, x2, y2, angle, slope;
    };

    // One tileset's place in the id space: ids firstId .. firstId + count - 1.
    struct tilesetInfo {
        std::int64_t firstId = 0;
        std::int64_t count = 0;            // ids in use: firstId .. firstId + count - 1
        std::int64_t tileCount = 0;        // the tiles, as Tiled counts them (a collection's ids may leave gaps)
        std::string image;                 // as written in the map (or tileset file); empty: none
        platform::GraphHandle graph;       // the tileset image, none when there is none
        std::int64_t columns = 0;          // tiles per row of the id space
        std::int64_t cutColumns = 0;       // tiles per row in `tiles`
        std::vector<platform::GraphHandle> tiles; // the tiles cut from the loaded image, row by row

        // The graphic of the tile at `offset` from firstId; none (draws nothing) when it was not cut.
        platform::GraphHandle tile(std::int64_t offset) const {
            const std::int64_t row = offset / columns, column = offset % columns;
            const std::int64_t i = row * cutColumns + column;
            return column < cutColumns && i < static_cast<std::int64_t>(tiles.size()) ? tiles[static_cast<std::size_t>(i)]
                                                                                      : platform::noHandle;
        }
    };

    // An actor an object group places: actor name, starting motion, position, draw priority.
    struct placedActor {
        std::string actorName;     // in Shift-JIS, as the engine names actors
        std::string writtenName;   // as the map file has it (UTF-8): a folder named in UTF-8 on disk has this name
        std::string motion;
        double x = 0.0, y = 0.0;
        std::int32_t priority = 0;
    };

    // One drawn quad: the layer index, the cell index (-1 for an image layer), the graphic and
    // the screen corners top-left, top-right, bottom-right, bottom-left as (x, y) pairs.
    struct drawnQuad {
        std::int32_t layer;
        std::int64_t cell;
        platform::GraphHandle graph;
        std::uint8_t flips;
        int corners[8];
    };

    // The starting motion of placed actors, "初期化" in Shift-JIS.
    static const char* const initialMotion;

    // Loads data/map/<name>/map.json below the working directory (disk or packed archive), or
    // map.tmx when there is no map.json, printing its warnings on standard error. A folder
    // without either gives an empty map. Throws MapLoadError for a file it cannot use.
    explicit CMap(const std::string& name);
    // Loads <folder>/map.json or map.tmx; `folder` is used as given (the checker tool's form).
    // Errors and warnings name the file in `messageFolder` (by default `folder`); warnings are
    // printed only when `reportWarnings`, and kept in `warnings` either way.
    CMap(const std::string& name, const std::string& folder, const std::string& messageFolder = "",
         bool reportWarnings = false);
    ~CMap();
    CMap(const CMap&) = delete;
    CMap& operator=(const CMap&) = delete;
    CMap(CMap&&) = default; // the moved-from map is left owning no graphics

    // Draws layers [layerBegin, min(layerEnd, layer count)) in index order through the camera's
    // view matrix, tile layers culled to the screen (screenSize keys 0 and 1).
    void render(std::int32_t layerBegin, std::int32_t layerEnd) const;
    // What render would draw with this view and screen size, in drawing order. `walk` forces the
    // cell-by-cell walk instead of the visible window computed from the matrix (same result).
    std::vector<drawnQuad> drawList(const CCamera& camera, int screenWidth, int screenHeight,
                                    std::int32_t layerBegin, std::int32_t layerEnd, bool walk = false) const;

    // Collision queries. Boxes are (left, bottom, right, top) in map pixels, bottom the larger y;
    // every overlap test is strict, so a segment on the box's edge is outside it.
    // The x of the first wall met moving left (largest x inside the box) or right (smallest);
    // -1.0 when no wall but a slope blocks (the band 10 pixels down from the box's centre).
    std::optional<double> findWall(bool towardLeft, double left, double bottom, double right,
                                   double top) const;
    // Moving up: the lowest ceiling inside the box. Moving down: the height at probeX of the
    // first slope (file order) touching the box stretched 10 pixels down, else the highest floor.
    std::optional<double> findSurface(bool upward, double left, double bottom, double right, double top,
                                      double probeX) const;
    // The slope test: an end point inside the box (left/top inclusive) or the segment meeting
    // one of the box's diagonals.
    static bool segmentTouchesBox(double x1, double y1, double x2, double y2, double left, double bottom,
                                  double right, double top);

    // Cells a tile layer has: width x height, or 0 when a size is missing or not positive.
    std::int64_t cellCount() const;

    std::string name;
    std::string file;                  // the map's file as messages name it (map.json or map.tmx)
    std::vector<layerInfo> layers;     // drawable layers in file order (depth first through groups)
    std::vector<wallSegment> walls;    // sorted by x, equal x in the order they were built
    std::vector<floorSegment> floors;  // sorted by y, equal y in the order they were built
    std::vector<slopeSegment> slopes;  // file order
    std::vector<tilesetInfo> tilesets; // the tile table, by first id
    std::int32_t tileWidth = 0, tileHeight = 0;
    std::int32_t width = 0, height = 0;
    // The cell (0, 0) of the layers and the collision grid in Tiled's cells: (0, 0) but for an
    // infinite map, whose grid covers its chunks, left of or above Tiled's origin too.
    std::int32_t originX = 0, originY = 0;
    bool infinite = false; // Tiled's infinite map: the grid is the bounding box of its chunks
    std::unordered_map<std::string, std::string> properties;
    std::vector<platform::GraphHandle> tilesetGraphs; // tileset images, owned by the map
    // Tiles of image collections, by graphic number: drawn at their image's size with its
    // bottom-left corner on the cell's, as Tiled draws them; other tiles fill their cell.
    std::unordered_map<std::int32_t, platform::Size> imageTileSizes;
    platform::Size largestImageTile;
    std::vector<placedActor> placedActors;   // file order; placed by CMapManager::set
    std::vector<std::string> warnings;       // what the load ignored or changed, as the engine words it

    // What the game holds of an actor a map places.
    enum class actorStatus { present, missing, withoutInitialMotion };
    // Adds a warning, once per actor name, for each placed actor that `lookup` says the game does
    // not have (under either of its names) or that lacks initialMotion; printed naming `file` when
    // `report`.
    void checkPlacedActors(const std::function<actorStatus(const std::string&)>& lookup, bool report);

    // Builds the search structures of the collision queries from walls, floors and slopes; the
    // loader calls it. After changing the lists call it again: until then the queries scan the lists.
    void indexSegments();

private:
    friend class MapLoader;
    void releaseGraphics();
    template <class Visit>
    void cull(const CCamera& camera, int screenWidth, int screenHeight, std::int32_t layerBegin,
              std::int32_t layerEnd, bool walk, Visit&& visit) const;

    // Segments with one key (walls' x, floors' y) as a group: `start`..`end` in the list. Per list
    // position, the group's interval starts in ascending order and the running maximum of their
    // ends, so "does any segment of this group overlap the box" is one binary search.
    struct segmentGroup {
        double key;
        std::uint32_t start, end;
    };
    struct segmentIndex {
        std::vector<segmentGroup> groups;
        std::vector<double> starts, maxEnds;
        std::size_t indexed = SIZE_MAX; // the list size it was built for
        bool overlaps(const segmentGroup& g, double below, double above) const;
    };
    segmentIndex wallIndex_, floorIndex_;
    // Slopes by the left end of their x extent.
    std::vector<std::uint32_t> slopesByLeft_;
    std::vector<double> slopeLefts_;
    double widestSlope_ = 0.0;
};

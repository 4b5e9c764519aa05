// Building a CMap from map.json: tilesets and the tile table, layers, slopes, placed actors and
// the collision segments merged from the collision grid.
#include "map/Map.h"
#include "map/MapJson.h"
#include "map/MapXml.h"
#include "map/TileData.h"

#include "platform/File.h"
#include "platform/Text.h"
#include "util/Diagnostics.h"
#include "platform/Graphics.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <filesystem>
#include <map>

using mapjson::Value;

// The motion a placed actor starts in. checkPlacedActors warns about any actor that lacks it and
// names it in the message.
const char* const CMap::initialMotion = "\x8F\x89\x8A\xFA\x89\xBB";

namespace {

// Tiled keeps flip flags in the top four bits of a cell value and the tile id in the low 28 bits;
// idMask keeps only the id.
constexpr std::uint32_t flagHorizontal = 0x80000000u;
constexpr std::uint32_t flagVertical = 0x40000000u;
constexpr std::uint32_t flagDiagonal = 0x20000000u;
constexpr std::uint32_t flagHexRotation = 0x10000000u;
constexpr std::uint32_t idMask = 0x0FFFFFFFu;
// The deepest group nesting readLayers accepts before failing; chunkBounds stops silently at the
// same depth.
constexpr int maxGroupDepth = 64;
// The most cells an infinite map's chunks may span (a 8192 x 8192 map).
constexpr std::int64_t maxChunkedCells = std::int64_t{1} << 26;

// Calls visit for each child of a value as a text tree sees it: array elements or object members.
template <class Visit> void forEachChild(const Value& value, Visit&& visit) {
    // Object members are visited in order and their keys are ignored. A scalar has no children, so
    // a "layers", "objects" or "data" member holding a scalar reads as empty.
    if (value.IsArray())
        for (const Value& v : value.GetArray()) visit(v);
    else if (value.IsObject())
        for (auto it = value.MemberBegin(); it != value.MemberEnd(); ++it) visit(it->value);
}

// A cell value: a decimal integer from -2^31 to 2^32 - 1, read as Tiled's unsigned 32 bits.
std::optional<std::uint32_t> cellValue(std::string_view text) {
    // Reading into 64 bits lets both signed and unsigned forms through. A negative value wraps: -1
    // becomes 0xFFFFFFFF, and -2147483648 becomes 0x80000000 (horizontal flip, id 0). Leading
    // blanks and '+' are refused.
    std::int64_t v = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (v < INT32_MIN || v > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

// Whole tiles of `tile` pixels across `size` pixels with a margin on both sides and spacing
// between tiles; a partial tile at the right or bottom edge is dropped.
std::int64_t tilesAcross(std::int64_t size, std::int64_t tile, std::int64_t margin, std::int64_t spacing) {
    // Callers pass tile > 0 and spacing >= 0, so the divisor is positive. A negative quotient is
    // clamped to 0. Example: size 100, tile 16, margin 2, spacing 1 gives (100 - 4 + 1) / 17 = 5.
    // Five tiles take 88 pixels; six would take 105.
    return std::max<std::int64_t>(0, (size - 2 * margin + spacing) / (tile + spacing));
}

// A name from a Tiled file (UTF-8) as the engine's text (Shift-JIS), so that a Japanese actor
// name typed in Tiled finds that actor. Text that is not UTF-8 is kept as it is.
std::string tiledName(const std::string& name) {
    // Pure ASCII, and text that fails the UTF-8 check, are returned without conversion.
    if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }) || !platform::isUtf8(name))
        return name;
    return platform::utf8ToSjis(name);
}

// Only ASCII A to Z are folded. This is also true for "collision" itself, so the caller rules out
// the exact name first.
bool isCollisionInOtherCase(std::string_view name) {
    constexpr std::string_view collision = "collision";
    return name.size() == collision.size() && std::equal(name.begin(), name.end(), collision.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b;
           });
}

// readTilesets always passes a path containing '/'. The result makes a tileset file's images
// resolve beside that file.
std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

} // namespace

// One loader per CMap construction. load fills map_ in place, and fail aborts it by throwing
// MapLoadError. Layer cells wait in rawLayers_ and collision_ while readLayers runs. finishTiles
// turns them into tile graphics only after every tileset and layer has been read.
class MapLoader {
public:
    MapLoader(CMap& map, std::string folder, std::string messageFolder, bool report)
        : map_(map), folder_(std::move(folder)), messageFolder_(std::move(messageFolder)), report_(report) {}

    void load();

private:
    // Every fatal message is prefixed with file_, which load sets before any parsing.
    [[noreturn]] void fail(const std::string& what) const { throw MapLoadError(file_ + ": " + what); }
    [[noreturn]] void noSuchNode(const std::string& path) const { fail("No such node (" + path + ")"); }
    // path names the parent node. At the root it is empty, giving "No such node (layers)"; deeper
    // it gives, for example, "layers[2].data".
    const Value& required(const Value& object, std::string_view key, const std::string& path) const {
        const Value* v = mapjson::member(object, key);
        if (!v) noSuchNode(path.empty() ? std::string(key) : path + "." + std::string(key));
        return *v;
    }
    // Keeps the warning for the checker and, for the engine, prints it naming the map's file.
    void warn(std::string_view format, std::initializer_list<std::string_view> args) {
        map_.warnings.push_back(diag::formatMessage(format, args));
        if (report_) diag::warn(file_, format, args);
    }

    void readTilesets(const Value& tilesets);
    void readTileset(const Value& tileset, const std::string& imageFolder, CMap::tilesetInfo& info,
                     const std::string& path);
    void readTiledFile(const std::string& file, mapjson::Document& document, const std::string& what);
    void readCollection(const Value& tiles, const std::string& imageFolder, CMap::tilesetInfo& info,
                        const std::string& path);
    void cutTiles(CMap::tilesetInfo& info, std::int64_t columns, std::int64_t rows, std::int32_t tileWidth,
                  std::int32_t tileHeight, std::int32_t margin, std::int32_t spacing);
    void readLayers(const Value& layers, const std::string& path, bool visible, int depth);
    void readCells(const Value& layer, const std::string& path, std::vector<std::uint32_t>& cells);
    void decodeCells(const Value& data, const Value& layer, const std::string& path, std::size_t maxCells,
                     std::vector<std::uint32_t>& cells);
    void chunkBounds(const Value& layers, int depth, std::int64_t bounds[4]);
    const Value& withTemplate(const Value& object, const std::string& path);
    void readTileLayer(const Value& layer, const std::string& path, const std::string& name);
    void readImageLayer(const Value& layer, const std::string& name, const std::string& image, bool tiled);
    void readSlopes(const Value& group, const std::string& path);
    void readActors(const Value& group, const std::string& path);
    void finishTiles();
    void buildSegments();

    CMap& map_;
    std::string folder_;
    std::string messageFolder_;
    std::string file_;
    bool report_;
    // A copy of map_.infinite, set by load before any layer is read.
    bool infinite_ = false;
    // The cache makes every object that uses the same template share one parse.
    std::map<std::string, mapjson::Document> templates_; // template files by name, read once
    mapjson::Document merged_;                           // allocates the objects merged with their templates
    // A deque keeps the references returned by withTemplate valid while more merged objects are
    // appended.
    std::deque<Value> mergedObjects_;
    // Set by any tile layer, collision layers included; load uses it for the size warning.
    bool hasTileLayer_ = false;
    // One 0 or 1 per cell in row-major order. Each "collision" tile layer appends to it in turn,
    // up to cellCount.
    std::vector<std::int32_t> collision_;
    // Index matches map_.layers, and image layers get an empty entry. finishTiles relies on this
    // alignment.
    std::vector<std::vector<std::uint32_t>> rawLayers_; // cell values of each drawable layer while loading
};

// The order matters: sizes and the infinite grid come first because readCells sizes its grid from
// them. Tilesets must be read before finishTiles resolves ids. Segments are built only once every
// collision layer has been appended.
void MapLoader::load() {
    // map.json, else map.tmx: the same map in Tiled's JSON or XML form.
    std::string name = "map.json";
    std::optional<std::string> bytes = platform::readWholeFile(folder_ + "/map.json", platform::FileKind::Map);
    // A non-negative size is taken to mean map.tmx exists.
    const bool hasTmx = platform::getFileSize(folder_ + "/map.tmx") >= 0;
    if (!bytes && hasTmx) {
        name = "map.tmx";
        bytes = platform::readWholeFile(folder_ + "/map.tmx", platform::FileKind::Map);
    }
    // Messages use messageFolder_, so they name the short folder path rather than the absolute
    // one.
    file_ = map_.file = messageFolder_ + "/" + name;
    if (!bytes) {
        std::error_code ignored;
        if (std::filesystem::is_directory(folder_ + "/" + name, ignored)) fail("a folder, not a file: a map is a file saved by Tiled");
        // When neither file can be read and no folder stands in the way, the map stays empty
        // instead of failing.
        return; // no map file: an empty map
    }
    if (name == "map.json" && hasTmx) warn("map.tmx beside it is not read: when a folder holds both, map.json is loaded", {});
    mapjson::Document document;
    std::string error;
    // mapxml::toJson builds the same document shape from the XML form, so everything below reads a
    // single form.
    if (!(name == "map.json" ? mapjson::parse(document, *bytes, error) : mapxml::toJson(*bytes, document, error))) fail(error);
    const Value& root = document;

    // A missing or non-integer size becomes 0.
    map_.tileWidth = mapjson::optionalInt(root, "tilewidth").value_or(0);
    map_.tileHeight = mapjson::optionalInt(root, "tileheight").value_or(0);
    map_.width = mapjson::optionalInt(root, "width").value_or(0);
    map_.height = mapjson::optionalInt(root, "height").value_or(0);
    infinite_ = map_.infinite = mapjson::optionalBool(root, "infinite").value_or(false);
    if (infinite_) {
        // The chunks of every tile layer make one grid covering their bounding box; cell (0, 0) of
        // the grid sits at the box's top-left cell in Tiled's coordinates.
        std::int64_t bounds[4] = {INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN}; // left, top, right, bottom
        if (const Value* layers = mapjson::member(root, "layers")) chunkBounds(*layers, 0, bounds);
        // With no chunks anywhere the box collapses to zero, giving a 0 x 0 grid at origin (0, 0).
        if (bounds[0] > bounds[2]) bounds[0] = bounds[1] = bounds[2] = bounds[3] = 0;
        const std::int64_t w = bounds[2] - bounds[0], h = bounds[3] - bounds[1];
        // Each side is tested before the product, and || stops at the first true test, so w * h is
        // only computed when both sides are at most 2^26. Example: chunks from x -16 to 16 and y 0
        // to 32 give 32 x 32 cells with origin (-16, 0).
        if (w > maxChunkedCells || h > maxChunkedCells || w * h > maxChunkedCells)
            fail("the chunks of this infinite map span " + std::to_string(w) + " x " + std::to_string(h) +
                 " cells, more than " + std::to_string(maxChunkedCells) + " cells");
        // left and top are chunk x and y values, which are int32. Width and height fit after the
        // cap.
        map_.originX = static_cast<std::int32_t>(bounds[0]);
        map_.originY = static_cast<std::int32_t>(bounds[1]);
        map_.width = static_cast<std::int32_t>(w);
        map_.height = static_cast<std::int32_t>(h);
    }

    // Tiled leaves out a member whose list is empty ("properties", "tilesets" of a map without
    // tiles); only "layers" makes a file a map.
    if (const Value* properties = mapjson::member(root, "properties")) {
        if (properties->IsArray()) {
            for (const Value& record : properties->GetArray()) {
                const Value* n = mapjson::member(record, "name");
                const Value* v = mapjson::member(record, "value");
                // A record without "name" is skipped, and one without "value" stores "". A
                // repeated name overwrites the earlier value.
                if (n) map_.properties[mapjson::text(*n)] = v ? mapjson::text(*v) : std::string();
            }
        } else if (properties->IsObject()) {
            for (auto it = properties->MemberBegin(); it != properties->MemberEnd(); ++it)
                map_.properties[std::string(it->name.GetString(), it->name.GetStringLength())] = mapjson::text(it->value);
        }
    }

    if (const Value* tilesets = mapjson::member(root, "tilesets")) readTilesets(*tilesets);
    collision_.reserve(1028);
    // "layers" is the only member whose absence fails the load.
    readLayers(required(root, "layers", ""), "layers", true, 0);
    // readCells keeps at most cellCount cells, so with a count of 0 every tile layer and the
    // collision grid are empty.
    if (map_.cellCount() == 0 && hasTileLayer_ && !infinite_)
        warn("map size {} x {} cells of {} x {} pixels: its tile layers and collision cells are left out",
             {std::to_string(map_.width), std::to_string(map_.height), std::to_string(map_.tileWidth),
              std::to_string(map_.tileHeight)});
    finishTiles();
    buildSegments();
    map_.indexSegments();
}

void MapLoader::readTilesets(const Value& tilesets) {
    // Example: a first tileset without "firstgid" starts at 1 and has 10 tiles, so a second one
    // without "firstgid" starts at 11.
    std::int64_t nextId = 1;
    std::size_t index = 0;
    forEachChild(tilesets, [&](const Value& tileset) {
        const std::string path = "tilesets[" + std::to_string(index++) + "]";
        CMap::tilesetInfo info;
        // Tiled numbers tiles from each tileset's "firstgid"; without it ids continue from the
        // previous tileset, which is what Tiled assigns by default.
        info.firstId = nextId;
        // A firstgid that is missing, not an integer or not positive keeps the running id.
        if (const auto first = mapjson::optionalInt(tileset, "firstgid"); first && *first > 0) info.firstId = *first;
        if (const auto source = mapjson::optionalString(tileset, "source")) {
            const std::string file = folder_ + "/" + *source;
            mapjson::Document external;
            readTiledFile(file, external, "tileset file " + *source + " (" + path + ".source)");
            // The external file's images resolve from that file's folder. Its warnings name the
            // source file instead of a path in the map.
            readTileset(external, folderOf(file), info, *source);
        } else {
            readTileset(tileset, folder_, info, path);
        }
        // This counts from the tileset's actual first id, so an explicit firstgid restarts the
        // running count.
        nextId = info.firstId + info.count;
        map_.tilesets.push_back(std::move(info));
    });
    // Tiled finds a tile's tileset as the one with the largest first id not above the tile id.
    std::stable_sort(map_.tilesets.begin(), map_.tilesets.end(),
                     [](const auto& a, const auto& b) { return a.firstId < b.firstId; });
}

// Image tilesets get their tiles cut from one image. A tileset with no "image" and at least one
// tile that has an "image" is read as a collection.
void MapLoader::readTileset(const Value& tileset, const std::string& imageFolder, CMap::tilesetInfo& info,
                            const std::string& path) {
    // A collection of images: no tileset image, each tile its own.
    if (!mapjson::member(tileset, "image"))
        if (const Value* tiles = mapjson::member(tileset, "tiles"); tiles && tiles->IsArray())
            if (std::any_of(tiles->Begin(), tiles->End(), [](const Value& t) { return mapjson::member(t, "image") != nullptr; }))
                return readCollection(*tiles, imageFolder, info, path);
    const std::int32_t imageWidth = mapjson::optionalInt(tileset, "imagewidth").value_or(0);
    const std::int32_t imageHeight = mapjson::optionalInt(tileset, "imageheight").value_or(0);
    const std::int32_t tileWidth = mapjson::optionalInt(tileset, "tilewidth").value_or(0);
    const std::int32_t tileHeight = mapjson::optionalInt(tileset, "tileheight").value_or(0);
    // A negative margin or spacing counts as 0.
    const std::int32_t margin = std::max(0, mapjson::optionalInt(tileset, "margin").value_or(0));
    const std::int32_t spacing = std::max(0, mapjson::optionalInt(tileset, "spacing").value_or(0));
    std::int64_t columns = 0, rows = 0;
    if (tileWidth > 0 && tileHeight > 0) {
        columns = tilesAcross(imageWidth, tileWidth, margin, spacing);
        rows = tilesAcross(imageHeight, tileHeight, margin, spacing);
        // A positive "columns" that differs overrides the computed count; rows still come from the
        // image height.
        if (const auto c = mapjson::optionalInt(tileset, "columns"); c && *c > 0 && *c != columns) {
            warn("{}: \"columns\" {} used instead of {} from the image width",
                 {path, std::to_string(*c), std::to_string(columns)});
            columns = *c;
        }
    } else {
        warn("{}: tile size missing or not positive: its ids draw nothing", {path});
    }
    // The graph is pushed into tilesetGraphs even when loading fails.
    if (const auto image = mapjson::optionalString(tileset, "image")) {
        info.image = *image;
        info.graph = platform::loadGraph(imageFolder + "/" + *image);
        map_.tilesetGraphs.push_back(info.graph);
        if (info.graph == platform::noHandle) warn("{}: image {} cannot be loaded: its tiles draw nothing", {path, tiledName(*image)});
    } else if (columns * rows > 0) {
        warn("{}: no image: its ids draw nothing", {path});
    }
    cutTiles(info, columns, rows, tileWidth, tileHeight, margin, spacing);
    // For an image tileset every counted id is a tile. A collection counts only its tiles with
    // valid ids.
    info.tileCount = info.count;
}

void MapLoader::readCollection(const Value& tiles, const std::string& imageFolder, CMap::tilesetInfo& info,
                                const std::string& path) {
    // Tile ids are the tiles' "id"s, which may leave gaps; ids past this are refused one by one.
    constexpr std::int64_t maxId = 1 << 20;
    // The first pass sizes the table from the highest valid id plus 1. Example: ids 0 and 3 give 4
    // slots, and slots 1 and 2 stay empty. maxId bounds the table at 1048576 entries.
    std::int64_t count = 0;
    for (const Value& tile : tiles.GetArray())
        if (const auto id = mapjson::optionalInt(tile, "id"); id && *id >= 0 && *id < maxId && mapjson::member(tile, "image"))
            count = std::max<std::int64_t>(count, *id + 1);
    // A collection is one row, so its columns and cut columns both equal the count.
    info.count = info.columns = info.cutColumns = count;
    info.tiles.assign(static_cast<std::size_t>(count), platform::noHandle);
    std::size_t index = 0;
    for (const Value& tile : tiles.GetArray()) {
        const std::string at = path + ".tiles[" + std::to_string(index++) + "]";
        const std::optional<std::string> image = mapjson::optionalString(tile, "image");
        if (!image) continue;
        const auto id = mapjson::optionalInt(tile, "id");
        if (!id || *id < 0 || *id >= maxId) {
            warn("{}: tile id missing or not from 0 to {}: its image is not used", {at, std::to_string(maxId - 1)});
            continue;
        }
        // This counts tiles with a valid id even when their image fails to load. For a repeated id
        // the later image takes the slot, and both graphs stay in tilesetGraphs to be released.
        ++info.tileCount;
        const platform::GraphHandle graph = platform::loadGraph(imageFolder + "/" + *image);
        if (graph == platform::noHandle) {
            warn("{}: image {} cannot be loaded: its tiles draw nothing", {at, tiledName(*image)});
            continue;
        }
        map_.tilesetGraphs.push_back(graph);
        info.tiles[static_cast<std::size_t>(*id)] = graph;
        const platform::Size size = platform::getGraphSize(graph).value_or(platform::Size{});
        // Sizes are kept by graph id, together with the largest width and height over all image
        // tiles.
        map_.imageTileSizes[graph.id] = size;
        map_.largestImageTile.width = std::max(map_.largestImageTile.width, size.width);
        map_.largestImageTile.height = std::max(map_.largestImageTile.height, size.height);
    }
}

void MapLoader::readTiledFile(const std::string& file, mapjson::Document& document, const std::string& what) {
    const std::optional<std::string> bytes = platform::readWholeFile(file, platform::FileKind::Map);
    if (!bytes) fail(what + " cannot be read");
    // Tiled's XML files start with '<' (after a byte-order mark and blanks), its JSON files with '{'.
    const std::size_t start = bytes->find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    const bool xml = start != std::string::npos && (*bytes)[start] == '<';
    std::string error;
    if (!(xml ? mapxml::toJson(*bytes, document, error) : mapjson::parse(document, *bytes, error)))
        fail(what + ": " + error);
}

void MapLoader::cutTiles(CMap::tilesetInfo& info, std::int64_t columns, std::int64_t rows, std::int32_t tileWidth,
                         std::int32_t tileHeight, std::int32_t margin, std::int32_t spacing) {
    // The count and columns follow the declared image size, so id ranges do not depend on whether
    // the image loads.
    info.count = columns * rows;
    info.columns = columns;
    // Without a graph or without tiles, nothing is cut and the tiles list stays empty.
    if (info.graph == platform::noHandle || info.count == 0) return;
    // Only tiles inside the loaded image can be cut; ids of the others draw nothing. This keeps a
    // tileset that claims a huge image from filling memory.
    const platform::Size actual = platform::getGraphSize(info.graph).value_or(platform::Size{});
    const std::int64_t actualWidth = actual.width, actualHeight = actual.height;
    // Example: loaded width 100, margin 2, tile 16, spacing 1 gives (100 - 2 - 16) / 17 + 1 = 5.
    const auto fit = [&](std::int64_t size, std::int64_t tile) {
        return std::max<std::int64_t>(0, (size - margin - tile) / (tile + spacing) + 1);
    };
    // The guard gives 0 when the image is narrower than margin plus one tile. Without it, a
    // negative numerator truncates to 0 and fit would still return 1.
    info.cutColumns = std::min(columns, actualWidth < std::int64_t{margin} + tileWidth ? 0 : fit(actualWidth, tileWidth));
    const std::int64_t cutRows =
        std::min(rows, actualHeight < std::int64_t{margin} + tileHeight ? 0 : fit(actualHeight, tileHeight));
    // Tiles are pushed row by row, cutColumns per row, up to cutRows rows.
    info.tiles.reserve(static_cast<std::size_t>(info.cutColumns * cutRows));
    for (std::int64_t row = 0; row < cutRows; ++row)
        for (std::int64_t column = 0; column < info.cutColumns; ++column)
            info.tiles.push_back(platform::deriveGraph(static_cast<int>(margin + column * (std::int64_t{tileWidth} + spacing)),
                                                       static_cast<int>(margin + row * (std::int64_t{tileHeight} + spacing)),
                                                       tileWidth, tileHeight, info.graph));
}

// visible combines the layer's own flag with its parents', so a hidden group hides its children.
// Only drawn layers depend on it: collision tiles, slopes and actors are read from hidden layers
// too.
void MapLoader::readLayers(const Value& layers, const std::string& path, bool visible, int depth) {
    if (depth > maxGroupDepth) fail(path + ": groups nested deeper than " + std::to_string(maxGroupDepth));
    std::size_t index = 0;
    forEachChild(layers, [&](const Value& layer) {
        const std::string at = path + "[" + std::to_string(index++) + "]";
        const std::string type = mapjson::optionalString(layer, "type").value_or("");
        const std::string name = tiledName(mapjson::optionalString(layer, "name").value_or(""));
        const bool shown = visible && mapjson::optionalBool(layer, "visible").value_or(true);
        // A warning for names that differ from "collision" only in upper-case letters.
        if (name != "collision" && (type == "tilelayer" || type == "objectgroup" || type == "group") && isCollisionInOtherCase(name))
            warn("{} ({}): only the name \"collision\" in lower case makes a collision layer; this one is an ordinary layer",
                 {at, name});
        if (type == "tilelayer") {
            hasTileLayer_ = true;
            if (name == "collision") {
                std::vector<std::uint32_t> cells;
                readCells(layer, at, cells);
                // room is what collision_ can still take before cellCount. Layers are appended one
                // after another, not merged cell by cell. Example: on a 10 x 10 map, a first layer
                // with 60 cells leaves room for 40 from the next.
                const std::size_t room = static_cast<std::size_t>(map_.cellCount()) - std::min(collision_.size(), static_cast<std::size_t>(map_.cellCount()));
                for (std::size_t i = 0; i < std::min(room, cells.size()); ++i)
                    collision_.push_back(cells[i] != 0 ? 1 : 0);
            } else if (shown) {
                // A tile layer with a custom "image" property becomes an image layer. It takes no
                // Tiled offsets or parallax, only its custom properties.
                if (const Value* image = mapjson::property(layer, "image"))
                    readImageLayer(layer, name, mapjson::text(*image), false);
                else
                    readTileLayer(layer, at, name);
            }
        } else if (type == "imagelayer") {
            if (shown) readImageLayer(layer, name, mapjson::optionalString(layer, "image").value_or(""), true);
        } else if (type == "group") {
            // The group's combined visibility and depth + 1 are passed down to its children.
            if (const Value* children = mapjson::member(layer, "layers")) readLayers(*children, at + ".layers", shown, depth + 1);
        } else if (type == "objectgroup") {
            if (name == "collision")
                readSlopes(layer, at);
            else
                readActors(layer, at);
        } else {
            warn("{} ({}): layer type \"{}\" ignored", {at, name, type});
        }
    });
}

void MapLoader::readCells(const Value& layer, const std::string& path, std::vector<std::uint32_t>& cells) {
    const std::size_t maxCells = static_cast<std::size_t>(map_.cellCount());
    const Value* chunks = mapjson::member(layer, "chunks");
    // Layers of a map that is not infinite, and layers without chunks, are read from "data".
    if (!chunks || !infinite_) {
        if (chunks && !mapjson::member(layer, "data")) fail(path + ": chunked layer data in a map that is not infinite");
        decodeCells(required(layer, "data", path), layer, path + ".data", maxCells, cells);
        return;
    }
    // Each chunk's cells copied into place on the grid covering all chunks.
    cells.assign(maxCells, 0);
    std::vector<std::uint32_t> chunkCells;
    std::size_t index = 0;
    forEachChild(*chunks, [&](const Value& chunk) {
        const std::string at = path + ".chunks[" + std::to_string(index++) + "]";
        // Coordinates are shifted by the grid origin. chunkBounds placed that origin at the
        // smallest chunk x and y, so chunks it counted start at 0 or more.
        const std::int64_t x = mapjson::optionalInt(chunk, "x").value_or(0) - std::int64_t{map_.originX};
        const std::int64_t y = mapjson::optionalInt(chunk, "y").value_or(0) - std::int64_t{map_.originY};
        const std::int64_t w = mapjson::optionalInt(chunk, "width").value_or(0);
        const std::int64_t h = mapjson::optionalInt(chunk, "height").value_or(0);
        // Empty chunks are skipped by the same rule chunkBounds uses.
        if (w <= 0 || h <= 0) return;
        decodeCells(required(chunk, "data", at), layer, at + ".data", static_cast<std::size_t>(w * h), chunkCells);
        // A grid without cells (no cell size) takes none.
        for (std::size_t i = 0; i < chunkCells.size() && !cells.empty(); ++i) {
            // Example: a chunk of width 16 at x 16, cell i = 20, gives column 20 and row 1. Zero
            // cells are not copied, so where chunks overlap an empty cell never erases an earlier
            // tile.
            const std::int64_t c = x + std::int64_t(i) % w, r = y + std::int64_t(i) / w;
            if (chunkCells[i] != 0 && c >= 0 && c < map_.width && r >= 0 && r < map_.height)
                cells[static_cast<std::size_t>(c + map_.width * r)] = chunkCells[i];
        }
    });
}

// Any layer with a "chunks" member counts, whatever its type. Groups are searched before their own
// chunks.
void MapLoader::chunkBounds(const Value& layers, int depth, std::int64_t bounds[4]) {
    if (depth > maxGroupDepth) return; // reading the layers says so
    forEachChild(layers, [&](const Value& layer) {
        if (const Value* children = mapjson::member(layer, "layers")) chunkBounds(*children, depth + 1, bounds);
        const Value* chunks = mapjson::member(layer, "chunks");
        if (!chunks) return;
        forEachChild(*chunks, [&](const Value& chunk) {
            const std::int64_t x = mapjson::optionalInt(chunk, "x").value_or(0), y = mapjson::optionalInt(chunk, "y").value_or(0);
            const std::int64_t w = mapjson::optionalInt(chunk, "width").value_or(0), h = mapjson::optionalInt(chunk, "height").value_or(0);
            if (w <= 0 || h <= 0) return;
            bounds[0] = std::min(bounds[0], x);
            bounds[1] = std::min(bounds[1], y);
            bounds[2] = std::max(bounds[2], x + w);
            bounds[3] = std::max(bounds[3], y + h);
        });
    });
}

// Three forms are accepted: a CSV string, a base64 string decoded by tiledata, or a JSON array.
// cells is cleared first because readCells reuses one vector for every chunk.
void MapLoader::decodeCells(const Value& data, const Value& layer, const std::string& path, std::size_t maxCells,
                            std::vector<std::uint32_t>& cells) {
    cells.clear();
    // Any item that is not a cell value fails the whole load through fail, naming the item's
    // index.
    const auto badValue = [&](std::size_t index, std::string_view text) {
        fail(path + "[" + std::to_string(index) + "]: bad lexical cast: source type value could not be interpreted as target (\"" +
             std::string(text) + "\")");
    };
    if (data.IsString()) {
        const std::string encoding = mapjson::optionalString(layer, "encoding").value_or("");
        const std::string_view text = mapjson::textView(data);
        if (encoding == "csv") {
            // The XML form's CSV: numbers separated by commas, with line breaks between rows.
            std::size_t index = 0;
            // Reading stops at maxCells, and the text after that is not checked. Only space,
            // newline, carriage return and tab are trimmed from items.
            for (std::size_t i = 0; i < text.size() && cells.size() < maxCells;) {
                const std::size_t comma = std::min(text.find(',', i), text.size());
                std::string_view item = text.substr(i, comma - i);
                while (!item.empty() && (item.front() == ' ' || item.front() == '\n' || item.front() == '\r' || item.front() == '\t'))
                    item.remove_prefix(1);
                while (!item.empty() && (item.back() == ' ' || item.back() == '\n' || item.back() == '\r' || item.back() == '\t'))
                    item.remove_suffix(1);
                i = comma + 1;
                // Example: "1,2,\n" reads 1 and 2, then the blank tail ends the loop. An empty
                // item in the middle, as in "1,,2", fails as a bad value.
                if (item.empty() && comma == text.size()) break; // text after the last number
                const auto value = cellValue(item);
                // badValue always throws, so *value below is reached only when the cell converted.
                if (!value) badValue(index, item);
                cells.push_back(*value);
                ++index;
            }
            return;
        }
        if (encoding != "base64") fail(path + " is text but \"encoding\" is \"" + encoding + "\", not base64 or csv");
        std::string error;
        if (!tiledata::decodeCells(text, mapjson::optionalString(layer, "compression").value_or(""), maxCells, cells, error))
            fail(path + ": " + error);
        return;
    }
    // The reservation is capped at maxCells, so a huge array does not reserve past what is kept.
    cells.reserve(std::min<std::size_t>(maxCells, data.IsArray() ? data.Size() : 0));
    std::size_t index = 0;
    forEachChild(data, [&](const Value& v) {
        const auto value = cellValue(mapjson::text(v));
        if (!value) badValue(index, mapjson::text(v));
        // Unlike the CSV form, every element is checked, even past maxCells; only the first
        // maxCells are kept.
        if (index++ < maxCells) cells.push_back(*value);
    });
}

void MapLoader::readTileLayer(const Value& layer, const std::string& path, const std::string& name) {
    CMap::layerInfo info;
    info.name = name;
    std::vector<std::uint32_t> cells;
    readCells(layer, path, cells);
    map_.layers.push_back(std::move(info));
    // Resizing first, then assigning to back, keeps rawLayers_ aligned with map_.layers.
    rawLayers_.resize(map_.layers.size());
    rawLayers_.back() = std::move(cells);
}

void MapLoader::readImageLayer(const Value& layer, const std::string& name, const std::string& image, bool tiled) {
    CMap::layerInfo info;
    info.name = name;
    info.imageLayer = true;
    info.image = image;
    if (tiled) {
        // Tiled's own image layer: offset in pixels, parallax factor 1 by default (moves with the map).
        info.x = static_cast<std::int32_t>(std::trunc(std::clamp(mapjson::optionalDouble(layer, "offsetx").value_or(0.0), -2e9, 2e9)));
        info.y = static_cast<std::int32_t>(std::trunc(std::clamp(mapjson::optionalDouble(layer, "offsety").value_or(0.0), -2e9, 2e9)));
        info.scroll = mapjson::optionalDouble(layer, "parallaxx").value_or(1.0);
    }
    // The image path is relative to the map folder, for both kinds of image layer.
    if (!image.empty()) {
        info.graph = platform::loadGraph(folder_ + "/" + image);
        if (info.graph == platform::noHandle) warn("layer {}: image {} cannot be loaded: it draws nothing", {name, tiledName(image)});
        // The size is set only when getGraphSize returns one.
        if (const std::optional<platform::Size> size = platform::getGraphSize(info.graph)) {
            info.imageWidth = size->width;
            info.imageHeight = size->height;
        }
    } else {
        warn("layer {}: image layer without an image draws nothing", {name});
    }
    // Custom "scroll", "x" and "y" are applied last, so they override Tiled's parallax and
    // offsets. Text that does not convert leaves the earlier value.
    if (const Value* v = mapjson::property(layer, "scroll"))
        if (const auto d = mapjson::toDouble(mapjson::text(*v))) info.scroll = *d;
    if (const Value* v = mapjson::property(layer, "x"))
        if (const auto i = mapjson::toInt(mapjson::text(*v))) info.x = *i;
    if (const Value* v = mapjson::property(layer, "y"))
        if (const auto i = mapjson::toInt(mapjson::text(*v))) info.y = *i;
    map_.layers.push_back(std::move(info));
    rawLayers_.resize(map_.layers.size());
}

// Each pair of neighbouring polyline points becomes one slope, in map pixels, with its angle and
// tangent. Example: an object at (100, 200) with points (0, 0) and (32, 16) gives (100, 200) to
// (132, 216), angle atan2(16, 32) and tangent 0.5.
void MapLoader::readSlopes(const Value& group, const std::string& path) {
    std::size_t index = 0;
    const Value* objects = mapjson::member(group, "objects");
    if (!objects) return; // an empty object group
    forEachChild(*objects, [&](const Value& placed) {
        const std::string at = path + ".objects[" + std::to_string(index++) + "]";
        const Value& object = withTemplate(placed, at);
        const double x = mapjson::optionalDouble(object, "x").value_or(0.0);
        const double y = mapjson::optionalDouble(object, "y").value_or(0.0);
        bool first = true;
        double px = 0.0, py = 0.0;
        // An object without "polyline" fails the load; a polyline with a single point adds no
        // slope.
        forEachChild(required(object, "polyline", at), [&](const Value& point) {
            const double nx = x + mapjson::optionalDouble(point, "x").value_or(0.0);
            const double ny = y + mapjson::optionalDouble(point, "y").value_or(0.0);
            if (!first) {
                const double angle = std::atan2(ny - py, nx - px);
                map_.slopes.push_back({px, py, nx, ny, angle, std::tan(angle)});
            }
            first = false;
            px = nx;
            py = ny;
        });
    });
}

// Each object whose type or class is not empty adds one placed actor at its x and y.
void MapLoader::readActors(const Value& group, const std::string& path) {
    std::size_t index = 0;
    const Value* objects = mapjson::member(group, "objects");
    if (!objects) return; // an empty object group
    forEachChild(*objects, [&](const Value& placedObject) {
        const Value& object = withTemplate(placedObject, path + ".objects[" + std::to_string(index++) + "]");
        // The actor name is the object's type; Tiled 1.9 wrote it as "class". Tiled writes an
        // empty type for every object without one: such an object places nothing.
        std::optional<std::string> actor = mapjson::optionalString(object, "type");
        if (!actor || actor->empty())
            if (auto cls = mapjson::optionalString(object, "class")) actor = std::move(cls);
        if (!actor || actor->empty()) return;
        CMap::placedActor placed;
        placed.actorName = tiledName(*actor);
        // The name as written is kept so checkPlacedActors can retry the lookup with it.
        placed.writtenName = *actor;
        placed.motion = CMap::initialMotion;
        placed.x = mapjson::optionalDouble(object, "x").value_or(0.0);
        placed.y = mapjson::optionalDouble(object, "y").value_or(0.0);
        // priority is set only when a "z" property exists; a "z" that is not an integer gives 0.
        if (const Value* z = mapjson::property(object, "z")) placed.priority = mapjson::toInt(mapjson::text(*z)).value_or(0);
        map_.placedActors.push_back(std::move(placed));
    });
}

// The template path is relative to the map folder. An object without "template" is returned as it
// is.
const Value& MapLoader::withTemplate(const Value& object, const std::string& path) {
    const Value* name = mapjson::member(object, "template");
    if (!name) return object;
    const std::string file = mapjson::text(*name);
    auto found = templates_.find(file);
    if (found == templates_.end()) {
        // The entry is added before reading. If the read fails, fail throws and the whole load
        // ends.
        found = templates_.emplace(file, mapjson::Document()).first;
        readTiledFile(folder_ + "/" + file, found->second, "template file " + file + " (" + path + ".template)");
    }
    const Value* base = mapjson::member(found->second, "object");
    // A template without an "object" object leaves the placed object unmerged.
    if (!base || !base->IsObject()) return object;
    // The object's own members, then the template's it does not set; custom properties merged by name.
    auto& allocator = merged_.GetAllocator();
    Value merged(rapidjson::kObjectType);
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it)
        merged.AddMember(Value(it->name, allocator), Value(it->value, allocator), allocator);
    for (auto it = base->MemberBegin(); it != base->MemberEnd(); ++it) {
        const std::string_view key(it->name.GetString(), it->name.GetStringLength());
        // The object's own members win. For "properties", when both sides are arrays, the
        // template's records whose name the object lacks are appended after the object's own; any
        // other kind keeps the object's value whole.
        Value* own = merged.FindMember(it->name) != merged.MemberEnd() ? &merged.FindMember(it->name)->value : nullptr;
        if (!own) {
            merged.AddMember(Value(it->name, allocator), Value(it->value, allocator), allocator);
        } else if (key == "properties" && own->IsArray() && it->value.IsArray()) {
            for (const Value& record : it->value.GetArray()) {
                const Value* n = mapjson::member(record, "name");
                const bool set = n && std::any_of(own->Begin(), own->End(), [&](const Value& r) {
                    const Value* m = mapjson::member(r, "name");
                    return m && mapjson::textView(*m) == mapjson::textView(*n);
                });
                if (!set) own->PushBack(Value(record, allocator), allocator);
            }
        }
    }
    // The merged object lives in mergedObjects_ and its contents in merged_'s allocator, so the
    // returned reference outlives this call.
    mergedObjects_.push_back(std::move(merged));
    return mergedObjects_.back();
}

// Turns each drawable layer's raw cell values into flips and a tile graphic, then warns once per
// layer about ids that match no tile.
void MapLoader::finishTiles() {
    const auto& sets = map_.tilesets;
    for (std::size_t l = 0; l < map_.layers.size(); ++l) {
        CMap::layerInfo& layer = map_.layers[l];
        if (layer.imageLayer) continue;
        const std::vector<std::uint32_t>& cells = rawLayers_[l];
        layer.tiles.resize(cells.size());
        std::int64_t pastLast = 0;
        std::size_t set = 0; // the tileset of the previous cell: neighbouring cells mostly share one
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const std::uint32_t value = cells[i];
            const std::int64_t id = value & idMask;
            CMap::tileInfo& tile = layer.tiles[i];
            // Flips are stored even for empty cells (id 0).
            tile.flips = static_cast<std::uint8_t>(((value & flagHorizontal) ? CMap::flipHorizontal : 0) |
                                                   ((value & flagVertical) ? CMap::flipVertical : 0) |
                                                   ((value & flagDiagonal) ? CMap::flipDiagonal : 0));
            (void)flagHexRotation; // the hexagonal rotation bit has no meaning on these maps
            if (id == 0) continue;
            // The previous tileset is reused while the id stays in its range, from its firstId up
            // to the next tileset's firstId. Otherwise it is found again by search.
            if (set >= sets.size() || id < sets[set].firstId || (set + 1 < sets.size() && id >= sets[set + 1].firstId)) {
                const auto it = std::upper_bound(sets.begin(), sets.end(), id,
                                                 [](std::int64_t v, const auto& s) { return v < s.firstId; });
                // upper_bound finds the first tileset starting above the id, and the one before it
                // is chosen. Among equal first ids, that is the last in file order. An id below
                // every first id gets sets.size(), meaning none.
                set = it == sets.begin() ? sets.size() : static_cast<std::size_t>(it - sets.begin()) - 1;
            }
            // Example: with a tileset at first id 1 holding 10 tiles and the next at 101, id 50 is
            // counted as past the last tile and left empty.
            if (set >= sets.size() || id - sets[set].firstId >= sets[set].count) {
                ++pastLast;
                continue;
            }
            tile.graph = sets[set].tile(id - sets[set].firstId);
        }
        if (pastLast)
            warn("layer {}: {} tile ids past the last tile (drawn empty)", {layer.name, std::to_string(pastLast)});
    }
    // The raw values are no longer needed once converted.
    rawLayers_.clear();
}

// Turns the collision grid into the longest straight runs of cell edges that separate a solid cell
// from an empty one or from the grid's border. Walls come from each column's left and right edges,
// floors from each row's top and bottom edges. They are built in grid pixels, sorted, then shifted
// to map pixels.
void MapLoader::buildSegments() {
    const std::int64_t n = static_cast<std::int64_t>(collision_.size());
    if (n == 0) return;
    const std::int64_t w = map_.width, h = map_.height;
    const double tw = map_.tileWidth, th = map_.tileHeight;
    const double ox = map_.originX * tw, oy = map_.originY * th; // the grid's top-left in map pixels
    // Cells past the supplied ones are empty, so rows and columns beyond them hold no faces.
    const std::int64_t rows = std::min(h, (n + w - 1) / w);
    const std::int64_t columns = std::min(w, n);
    const auto solid = [&](std::int64_t c, std::int64_t r) {
        const std::int64_t i = c + w * r;
        return i < n && collision_[static_cast<std::size_t>(i)] != 0;
    };
    // A stretch along one edge in pixels, open once it has nonzero length.
    struct Run {
        double start = 0, end = 0;
        bool open() const { return end > start; }
    };
    for (std::int64_t c = 0; c < columns; ++c) {
        Run left, right;
        // A face extends the run by one cell. Any other cell closes an open run and restarts it at
        // the next cell's edge. Example with th 16: faces in rows 0 to 2 and none in row 3 emit a
        // wall spanning 0 to 48, and the run restarts at 64.
        const auto step = [&](Run& run, bool face, std::int64_t r, double x) {
            if (face) {
                run.end += th;
            } else {
                if (run.open()) map_.walls.push_back({x, run.end, run.start});
                run.start = run.end = double(r + 1) * th;
            }
        };
        for (std::int64_t r = 0; r < rows; ++r) {
            const bool s = solid(c, r);
            // A left face is a solid cell at the grid's left border or beside an empty cell; right
            // faces mirror this. Cells past collision_ count as empty.
            step(left, s && (c == 0 || !solid(c - 1, r)), r, double(c) * tw);
            step(right, s && (c == w - 1 || !solid(c + 1, r)), r, double(c + 1) * tw);
        }
        // Runs that reach the last row are emitted here, once the rows are done.
        if (left.open()) map_.walls.push_back({double(c) * tw, left.end, left.start});
        if (right.open()) map_.walls.push_back({double(c + 1) * tw, right.end, right.start});
    }
    for (std::int64_t r = 0; r < rows; ++r) {
        Run top, bottom;
        const auto step = [&](Run& run, bool face, std::int64_t c, double y) {
            if (face) {
                run.end += tw;
            } else {
                if (run.open()) map_.floors.push_back({run.start, run.end, y});
                run.start = run.end = double(c + 1) * tw;
            }
        };
        for (std::int64_t c = 0; c < columns; ++c) {
            const bool s = solid(c, r);
            step(top, s && (r == 0 || !solid(c, r - 1)), c, double(r) * th);
            step(bottom, s && (r == h - 1 || !solid(c, r + 1)), c, double(r + 1) * th);
        }
        if (top.open()) map_.floors.push_back({top.start, top.end, double(r) * th});
        if (bottom.open()) map_.floors.push_back({bottom.start, bottom.end, double(r + 1) * th});
    }
    // Stable: equal keys keep the order they were built in, the same on every machine.
    std::stable_sort(map_.walls.begin(), map_.walls.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
    std::stable_sort(map_.floors.begin(), map_.floors.end(), [](const auto& a, const auto& b) { return a.y < b.y; });
    for (CMap::wallSegment& wall : map_.walls) {
        wall.x += ox;
        wall.top += oy;
        wall.bottom += oy;
    }
    for (CMap::floorSegment& floor : map_.floors) {
        floor.left += ox;
        floor.right += ox;
        floor.y += oy;
    }
}

// Loads from the map's folder under the working directory, names the relative folder in messages
// and prints warnings.
CMap::CMap(const std::string& mapName)
    : CMap(mapName, std::filesystem::current_path().string() + "/data/map/" + mapName, "data/map/" + mapName, true) {}

// An empty messageFolder makes messages name folder itself.
CMap::CMap(const std::string& mapName, const std::string& folder, const std::string& messageFolder, bool reportWarnings)
    : name(mapName) {
    try {
        MapLoader(*this, folder, messageFolder.empty() ? folder : messageFolder, reportWarnings).load();
    } catch (...) {
        releaseGraphics();
        throw;
    }
}

CMap::~CMap() { releaseGraphics(); }

// Image-layer graphs are unloaded one by one, and tileset graphs with their derived tiles.
// Clearing the lists means a second call unloads nothing again.
void CMap::releaseGraphics() {
    for (const layerInfo& layer : layers)
        if (layer.imageLayer) platform::unloadGraph(layer.graph);
    for (const platform::GraphHandle graph : tilesetGraphs) platform::unloadGraphWithDerived(graph);
    layers.clear();
    tilesetGraphs.clear();
    tilesets.clear();
}

// Each distinct actor name is checked once, in the order of its first placement. Each problem adds
// a warning and, when report is set, also prints it.
void CMap::checkPlacedActors(const std::function<actorStatus(const std::string&)>& lookup, bool report) {
    std::vector<std::string> seen;
    for (const placedActor& placed : placedActors) {
        if (std::find(seen.begin(), seen.end(), placed.actorName) != seen.end()) continue;
        seen.push_back(placed.actorName);
        const auto say = [&](std::string_view format) {
            warnings.push_back(diag::formatMessage(format, {placed.actorName, initialMotion}));
            if (report) diag::warn(file, format, {placed.actorName, initialMotion});
        };
        actorStatus status = lookup(placed.actorName);
        // If the converted name finds no actor, the name as written is tried, and its result is
        // the one reported.
        if (status == actorStatus::missing && placed.writtenName != placed.actorName) status = lookup(placed.writtenName);
        switch (status) {
        case actorStatus::missing:
            say("object type \"{}\" names no actor (no folder data/actor/ of that name): it places nothing");
            break;
        case actorStatus::withoutInitialMotion:
            say("actor \"{}\" has no motion \"{}\", the first motion of an actor a map places: it places nothing");
            break;
        case actorStatus::present:
            break;
        }
    }
}

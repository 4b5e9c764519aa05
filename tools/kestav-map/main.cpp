// kestav-map: loads MAP_DIR/map.json exactly as the engine does and prints, as JSON, what the
// engine sees: sizes, the drawable layers by index (the indices map-draw slots use), tilesets,
// collision segment counts, the actors the map places, and the warnings the engine prints for it.
// When MAP_DIR is a game's data/map/<name>, placed actors are checked against the game's actors.
//
//   kestav-map MAP_DIR
//
// Exit status: 0 loaded, 1 the engine cannot load the map (the script error's message on
// standard error), 2 usage.
#include "actordata/ActorArchive.h"
#include "map/Map.h"
#include "platform/File.h"
#include "platform/Text.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <iostream>

namespace {

nlohmann::ordered_json describe(const CMap& map, bool hasFile) {
    nlohmann::ordered_json out;
    out["map"] = {{"file", map.file}, {"width", map.width}, {"height", map.height}, {"tilewidth", map.tileWidth}, {"tileheight", map.tileHeight}};
    // An infinite map's grid: the cells its chunks cover, in Tiled's cells.
    if (map.infinite)
        out["map"]["bounds"] = {{"x", map.originX}, {"y", map.originY}, {"width", map.width}, {"height", map.height}};
    out["properties"] = nlohmann::ordered_json::object();
    std::vector<std::pair<std::string, std::string>> properties(map.properties.begin(), map.properties.end());
    std::sort(properties.begin(), properties.end());
    for (const auto& [name, value] : properties) out["properties"][name] = value;
    // Names the engine holds in Shift-JIS are printed as Tiled wrote them.
    const auto utf8 = [](const std::string& text) { return platform::sjisToUtf8(text); };
    out["layers"] = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < map.layers.size(); ++i) {
        const CMap::layerInfo& layer = map.layers[i];
        nlohmann::ordered_json l = {{"index", i}, {"name", utf8(layer.name)}, {"kind", layer.imageLayer ? "image" : "tile"}};
        if (layer.imageLayer) {
            l["image"] = layer.image;
            l["x"] = layer.x;
            l["y"] = layer.y;
            l["width"] = layer.imageWidth;
            l["height"] = layer.imageHeight;
            l["scroll"] = layer.scroll;
        } else {
            l["cells"] = std::count_if(layer.tiles.begin(), layer.tiles.end(), [](const auto& t) { return t.graph != CMap::emptyCell; });
            if (const auto flipped = std::count_if(layer.tiles.begin(), layer.tiles.end(), [](const auto& t) { return t.flips != 0; }))
                l["flipped"] = flipped;
        }
        out["layers"].push_back(l);
    }
    out["tilesets"] = nlohmann::ordered_json::array();
    for (const CMap::tilesetInfo& set : map.tilesets)
        out["tilesets"].push_back({{"firstid", set.firstId}, {"tiles", set.tileCount}, {"image", set.image}});
    out["collision"] = {{"walls", map.walls.size()}, {"floors", map.floors.size()}, {"slopes", map.slopes.size()}};
    out["actors"] = nlohmann::ordered_json::array();
    for (const CMap::placedActor& actor : map.placedActors)
        out["actors"].push_back({{"actor", actor.writtenName}, {"x", actor.x}, {"y", actor.y}, {"priority", actor.priority}});
    out["warnings"] = nlohmann::ordered_json::array();
    for (const std::string& warning : map.warnings) out["warnings"].push_back(utf8(warning));
    if (!hasFile) out["warnings"].push_back("no map.json or map.tmx: the engine loads an empty map");
    return out;
}

// What the game in `data` holds of an actor, read as the engine's actor library reads it.
CMap::actorStatus actorStatus(const std::string& data, const std::string& name) {
    const std::vector<std::string> actors = platform::getFolderEntries(data + "/actor");
    if (!std::binary_search(actors.begin(), actors.end(), name)) return CMap::actorStatus::missing;
    const std::string path = data + "/actor/" + name + "/code/preset.act";
    const std::optional<std::string> bytes = platform::readWholeFile(path);
    std::string error;
    const std::optional<LoadedPreset> loaded = bytes ? readPreset(*bytes, path, error) : std::nullopt;
    if (!loaded) return CMap::actorStatus::missing;
    return loaded->preset.motion_map.contains(std::string_view(CMap::initialMotion)) ? CMap::actorStatus::present
                                                                                    : CMap::actorStatus::withoutInitialMotion;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::string(argv[1]).starts_with("-")) {
        std::cerr << "usage: kestav-map MAP_DIR\n";
        return 2;
    }
    std::filesystem::path folder = argv[1];
    while (folder.has_relative_path() && folder.filename().empty()) folder = folder.parent_path(); // a trailing '/'
    const std::string name = folder.filename().string();
    // A folder inside a game's data/map is named in messages as the engine names it.
    const bool inGame = folder.parent_path().filename() == "map" && folder.parent_path().parent_path().filename() == "data";
    const std::string messageFolder = inGame ? "data/map/" + name : folder.string();
    try {
        CMap map(name, folder.string(), messageFolder);
        if (inGame) {
            const std::string data = folder.parent_path().parent_path().string();
            map.checkPlacedActors([&](const std::string& actor) { return actorStatus(data, actor); }, false);
        }
        const bool hasFile = platform::getFileSize(folder.string() + "/map.json") >= 0 ||
                             platform::getFileSize(folder.string() + "/map.tmx") >= 0;
        std::cout << describe(map, hasFile).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        return 0;
    } catch (const MapLoadError& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
}

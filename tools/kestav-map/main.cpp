// kestav-map: loads MAP_DIR/map.json exactly as the engine does and prints, as JSON, what the
// engine sees: sizes, the drawable layers by index (the indices map-draw slots use), tilesets,
// collision segment counts, the actors the map places, and warnings for what it ignored or changed.
//
//   kestav-map MAP_DIR
//
// Exit status: 0 loaded, 1 the engine cannot load the map (the script error's message on
// standard error), 2 usage.
#include "map/Map.h"
#include "platform/File.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <iostream>

namespace {

nlohmann::ordered_json describe(const CMap& map, bool hasFile) {
    nlohmann::ordered_json out;
    out["map"] = {{"width", map.width}, {"height", map.height}, {"tilewidth", map.tileWidth}, {"tileheight", map.tileHeight}};
    out["properties"] = nlohmann::ordered_json::object();
    std::vector<std::pair<std::string, std::string>> properties(map.properties.begin(), map.properties.end());
    std::sort(properties.begin(), properties.end());
    for (const auto& [name, value] : properties) out["properties"][name] = value;
    out["layers"] = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < map.layers.size(); ++i) {
        const CMap::layerInfo& layer = map.layers[i];
        nlohmann::ordered_json l = {{"index", i}, {"name", layer.name}, {"kind", layer.imageLayer ? "image" : "tile"}};
        if (layer.imageLayer) {
            l["image"] = layer.image;
            l["x"] = layer.x;
            l["y"] = layer.y;
            l["width"] = layer.imageWidth;
            l["height"] = layer.imageHeight;
            l["scroll"] = layer.scroll;
        } else {
            l["cells"] = std::count_if(layer.tiles.begin(), layer.tiles.end(), [](const auto& t) { return t.graph != CMap::emptyCell; });
        }
        out["layers"].push_back(l);
    }
    out["tilesets"] = nlohmann::ordered_json::array();
    for (const CMap::tilesetInfo& set : map.tilesets)
        out["tilesets"].push_back({{"firstid", set.firstId}, {"tiles", set.count}, {"image", set.image}});
    out["collision"] = {{"walls", map.walls.size()}, {"floors", map.floors.size()}, {"slopes", map.slopes.size()}};
    out["actors"] = nlohmann::ordered_json::array();
    for (const CMap::placedActor& actor : map.placedActors)
        out["actors"].push_back({{"actor", actor.actorName}, {"x", actor.x}, {"y", actor.y}, {"priority", actor.priority}});
    out["warnings"] = map.warnings;
    if (!hasFile) out["warnings"].push_back("no map.json: the engine loads an empty map");
    return out;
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
    const std::string messageFile = inGame ? "data/map/" + name + "/map.json" : folder.string() + "/map.json";
    try {
        const CMap map(name, folder.string(), messageFile);
        const bool hasFile = platform::getFileSize(folder.string() + "/map.json") >= 0;
        std::cout << describe(map, hasFile).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        return 0;
    } catch (const MapLoadError& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
}

// kestav-bench-map: four side-by-side measurements, each a ratio with its target.
//  - loading a 1000 x 1000-cell map of three tile layers (about 10 MB of JSON) against
//    Boost.PropertyTree's read_json of the same file (a text tree and nothing more): at most 0.25;
//  - loading the same map saved in Tiled's XML form (map.tmx, CSV layers) against the JSON: at most 1.5;
//  - drawing a 2000 x 2000-cell map against a 25 x 19-cell map, the camera anywhere over it: at most 1.2;
//  - findWall and findSurface on a map of about 100,000 segments against one of about 100: at most 3.
#include "map/Map.h"

#include "platform/Graphics.h"
#include "platform/ScreenSize.h"
#include "platform/internal/BackBuffer.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace {

// The shortest of `rounds` runs of f, in seconds.
template <class F> double bestSeconds(int rounds, F&& f) {
    double best = 1e30;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// Each measurement gets its own directory under the system temp directory. The tileset image is
// copied from the source tree's fixtures, replacing any earlier copy.
std::filesystem::path folder(const std::string& name) {
    const auto path = std::filesystem::temp_directory_path() / ("kestav-bench-map-" + name);
    std::filesystem::create_directories(path);
    std::filesystem::copy_file(std::filesystem::path(KESTAV_SOURCE_DIR) / "tests/map/fixtures/forms/plain/tiles.png",
                               path / "tiles.png", std::filesystem::copy_options::overwrite_existing);
    return path;
}

// A w x h map of 32-pixel cells: `layers` tile layers of random tiles, and a collision layer
// (when `solid` > 0) whose cells are solid with that probability in percent.
std::string mapJson(int w, int h, int layers, int solid, unsigned seed, int tiles = 8) {
    // A fixed seed gives the same map every time. With tiles <= 8 the tileset image is 64 x 32;
    // otherwise it is 16 * tiles wide and 16 high, so 99 tiles give 1584 x 16. Tile cells hold 0
    // to tiles, where 0 is an empty cell and 1 is the first tile, since firstgid is 1.
    std::mt19937 random(seed);
    std::string json = "{\"width\":" + std::to_string(w) + ",\"height\":" + std::to_string(h) +
                       ",\"tilewidth\":32,\"tileheight\":32,\"properties\":{},\"tilesets\":[{\"firstgid\":1,\"image\":"
                       "\"tiles.png\",\"imagewidth\":" + std::to_string(tiles <= 8 ? 64 : 16 * tiles) + ",\"imageheight\":" + std::to_string(tiles <= 8 ? 32 : 16) + ",\"tilewidth\":16,\"tileheight\":16}],\"layers\":[";
    // `solid` > 0 adds one layer after the tile layers: the collision layer. Its cells are 1 when
    // random() % 100 < solid, so 30 gives 30 of the 100 values.
    for (int l = 0; l < layers + (solid > 0); ++l) {
        const bool collision = l == layers;
        json += std::string(l ? "," : "") + "{\"type\":\"tilelayer\",\"name\":\"" + (collision ? "collision" : "l" + std::to_string(l)) +
                "\",\"data\":[";
        for (long i = 0; i < long(w) * h; ++i) {
            const int v = collision ? (int(random() % 100) < solid) : int(random() % (tiles + 1));
            json += (i ? "," : "") + std::to_string(v);
        }
        json += "]}";
    }
    return json + "]}";
}

// Writes the text as map.json inside dir, replacing any earlier file.
void write(const std::filesystem::path& dir, const std::string& json) { std::ofstream(dir / "map.json", std::ios::binary) << json; }

// The map of mapJson (without a collision layer) as Tiled writes it in XML: CSV rows per layer.
std::string mapTmx(int w, int h, int layers, unsigned seed, int tiles) {
    // Draws one random value per cell in the same order as mapJson. The same seed and tile count
    // therefore give the same cells, which is why the TMX built below matches the JSON cell for
    // cell.
    std::mt19937 random(seed);
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map version=\"1.10\" orientation=\"orthogonal\" width=\"" +
                      std::to_string(w) + "\" height=\"" + std::to_string(h) +
                      "\" tilewidth=\"32\" tileheight=\"32\" infinite=\"0\">\n <tileset firstgid=\"1\" name=\"t\" tilewidth=\"16\" "
                      "tileheight=\"16\" tilecount=\"" + std::to_string(tiles) + "\" columns=\"" + std::to_string(tiles) +
                      "\">\n  <image source=\"tiles.png\" width=\"" + std::to_string(16 * tiles) + "\" height=\"16\"/>\n </tileset>\n";
    for (int l = 0; l < layers; ++l) {
        xml += " <layer id=\"" + std::to_string(l + 1) + "\" name=\"l" + std::to_string(l) + "\" width=\"" + std::to_string(w) +
               "\" height=\"" + std::to_string(h) + "\">\n  <data encoding=\"csv\">\n";
        for (long i = 0; i < long(w) * h; ++i) {
            xml += std::to_string(int(random() % (tiles + 1)));
            // A comma follows every cell but the last, and a newline follows each row's last cell.
            // With w = 3, cells 0 and 1 get "," and cell 2 gets ",\n".
            if (i + 1 < long(w) * h) xml += (i + 1) % w ? "," : ",\n";
        }
        xml += "\n</data>\n </layer>\n";
    }
    return xml + "</map>\n";
}

} // namespace

int main() {
    // --- Loading ---------------------------------------------------------------------------------
    const auto big = folder("load");
    // A map of 1000 x 1000 cells with three tile layers, no collision layer, seed 1 and 99 tiles:
    // the TMX below reproduces it.
    const std::string json = mapJson(1000, 1000, 3, 0, 1, 99);
    write(big, json);
    std::size_t cells = 0;
    const double load = bestSeconds(3, [&] {
        CMap map("load", big.string());
        // The cell count is layers times the first layer's tiles. At the end it must equal
        // tmxCells and be non-zero.
        cells = map.layers.size() * map.layers[0].tiles.size();
    });
    std::size_t nodes = 0;
    const double tree = bestSeconds(2, [&] {
        std::istringstream in(json);
        boost::property_tree::ptree root;
        boost::property_tree::read_json(in, root);
        nodes += root.get_child("layers").size();
    });
    std::printf("load: %zu cells, %.1f MB of JSON\n", cells, json.size() / 1e6);
    std::printf("  CMap load:                        %9.1f ms\n", load * 1e3);
    std::printf("  Boost.PropertyTree read_json:     %9.1f ms\n", tree * 1e3);
    std::printf("  ratio load / read_json:           %9.3f (target at most 0.25)\n", load / tree);

    const auto xml = folder("load-tmx");
    const std::string tmx = mapTmx(1000, 1000, 3, 1, 99);
    std::ofstream(xml / "map.tmx", std::ios::binary) << tmx;
    std::size_t tmxCells = 0;
    // Interleaved rounds, as below.
    double loadJson = 1e30, loadTmx = 1e30;
    // Each round times one load of each form in turn and keeps the minimum of each, so a busy
    // moment slows both alike.
    for (int round = 0; round < 3; ++round) {
        loadJson = std::min(loadJson, bestSeconds(1, [&] { CMap map("load", big.string()); }));
        loadTmx = std::min(loadTmx, bestSeconds(1, [&] {
            CMap map("load-tmx", xml.string());
            tmxCells = map.layers.size() * map.layers[0].tiles.size();
        }));
    }
    std::printf("load the same map from map.tmx: %zu cells, %.1f MB of XML\n", tmxCells, tmx.size() / 1e6);
    std::printf("  from map.json:                    %9.1f ms\n", loadJson * 1e3);
    std::printf("  from map.tmx:                     %9.1f ms\n", loadTmx * 1e3);
    std::printf("  ratio TMX / JSON:                 %9.3f (target at most 1.5)\n", loadTmx / loadJson);

    // --- Drawing ---------------------------------------------------------------------------------
    platform::internal::resetBackBuffer(800, 600);
    // The back buffer, screenSize and the camera are all set to 800 x 600 before any map is drawn.
    screenSize()[0] = 800;
    screenSize()[1] = 600;
    CCamera& camera = CCamera::instance();
    camera.setScreenSize(800, 600);
    const auto huge = folder("draw-huge"), small = folder("draw-small");
    write(huge, mapJson(2000, 2000, 1, 0, 2));
    write(small, mapJson(25, 19, 1, 0, 3));
    const CMap hugeMap("huge", huge.string()), smallMap("small", small.string());
    std::mt19937 random(4);
    // The camera centre is drawn between 400 and width - 400 (300 and height - 300 for y), so the
    // 800 x 600 view stays inside the map. It is rounded to whole pixels. The shared generator
    // keeps advancing from one round to the next.
    const auto drawFrames = [&](const CMap& map, double width, double height) {
        std::uniform_real_distribution<double> x(400, width - 400), y(300, height - 300);
        for (int frame = 0; frame < 300; ++frame) {
            camera.setPos(std::round(x(random)), std::round(y(random)));
            camera.updateView();
            map.render(0, 1000);
        }
    };
    const auto drawSmallFrames = [&] {
        for (int frame = 0; frame < 300; ++frame) {
            // The small map is 25 x 19 cells of 32 pixels, 800 x 608 pixels in all, so a fixed
            // camera at its centre shows nearly all of it each frame.
            camera.setPos(400, 304);
            camera.updateView();
            smallMap.render(0, 1000);
        }
    };
    // Interleaved rounds, so that a busy machine slows both alike.
    double drawHuge = 1e30, drawSmall = 1e30;
    for (int round = 0; round < 7; ++round) {
        drawHuge = std::min(drawHuge, bestSeconds(1, [&] { drawFrames(hugeMap, 2000 * 32, 2000 * 32); }));
        drawSmall = std::min(drawSmall, bestSeconds(1, drawSmallFrames));
    }
    std::printf("draw: 300 frames of 800 x 600, 32-pixel cells\n");
    std::printf("  2000 x 2000 cells, camera anywhere: %7.2f ms per frame\n", drawHuge / 300 * 1e3);
    std::printf("  25 x 19 cells:                      %7.2f ms per frame\n", drawSmall / 300 * 1e3);
    std::printf("  ratio:                              %7.3f (target at most 1.2)\n", drawHuge / drawSmall);

    // --- Collision queries -------------------------------------------------------------------------
    const auto many = folder("collide-many"), few = folder("collide-few");
    // Collision-only maps with 30% of their cells solid. The segment counts they produce are
    // printed below.
    write(many, mapJson(400, 400, 0, 30, 5));
    write(few, mapJson(12, 12, 0, 30, 6));
    const CMap manyMap("many", many.string()), fewMap("few", few.string());
    double sink = 0;
    const auto queries = [&](const CMap& map) {
        // An actor of 32 x 48 pixels moving by up to 8 pixels anywhere over the map.
        std::mt19937 r(7);
        // Each call reseeds with 7, so both maps get the same raw sequence of draws, scaled to
        // their own size.
        const double w = map.width * 32.0, h = map.height * 32.0;
        std::uniform_real_distribution<double> x(0, w - 40), y(0, h - 60), d(-8, 8);
        for (int i = 0; i < 200000; ++i) {
            const double left = x(r), top = y(r), dx = d(r), dy = d(r);
            // The 32 x 48 box is swept by dx: its x range runs from min(left, left + dx) to
            // max(left, left + dx) + 32. findSurface likewise widens the vertical range by dy and
            // passes the box's centre x, left + 16. Adding each result to sink keeps the calls
            // from being optimised away.
            if (auto wall = map.findWall(dx < 0, std::min(left, left + dx), top + 48, std::max(left, left + dx) + 32, top)) sink += *wall;
            if (auto floor = map.findSurface(dy <= 0, left, std::max(top, top + dy) + 48, left + 32, std::min(top, top + dy), left + 16))
                sink += *floor;
        }
    };
    double queryMany = 1e30, queryFew = 1e30;
    for (int round = 0; round < 5; ++round) {
        queryMany = std::min(queryMany, bestSeconds(1, [&] { queries(manyMap); }));
        queryFew = std::min(queryFew, bestSeconds(1, [&] { queries(fewMap); }));
    }
    std::printf("collision: 200,000 findWall + findSurface pairs\n");
    // The segments counted are the map's walls plus its floors.
    std::printf("  %zu segments: %8.1f ns per pair\n", manyMap.walls.size() + manyMap.floors.size(), queryMany / 2e5 * 1e9);
    std::printf("  %zu segments: %8.1f ns per pair\n", fewMap.walls.size() + fewMap.floors.size(), queryFew / 2e5 * 1e9);
    std::printf("  ratio:            %8.3f (target at most 3)\n", queryMany / queryFew);

    // The temporary map folders are removed before the exit status is decided.
    for (const auto& dir : {big, xml, huge, small, many, few}) std::filesystem::remove_all(dir);
    // Exits with 1 when no cells loaded, the TMX cell count differs from the JSON one, or the
    // property tree had no layers. The comparison with sink keeps the query results in use.
    return cells > 0 && tmxCells == cells && nodes > 0 && sink != 0.5 ? 0 : 1;
}

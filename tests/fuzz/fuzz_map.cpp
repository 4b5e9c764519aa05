// libFuzzer target for the map loader: the input is the map's text, JSON or (starting with '<')
// Tiled's XML, optionally followed by a NUL byte and a second file's text, written as every
// tileset and template file the map may name.
// Whatever the input, loading either succeeds or throws MapLoadError; a loaded map is then drawn
// and asked collision queries.
#include "map/Map.h"

#include "FuzzScratch.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

const std::filesystem::path& folder() {
    static const FuzzScratch scratch("kestav-fuzz-map");
    static const bool filled = [] {
        const std::filesystem::path images = std::filesystem::path(KESTAV_SOURCE_DIR) / "tests/map/fixtures/forms/plain";
        for (const char* image : {"tiles.png", "more.png", "sky.png"})
            std::filesystem::copy_file(images / image, scratch.path / image);
        std::filesystem::create_directories(scratch.path / "tilesets");
        return true;
    }();
    (void)filled;
    return scratch.path;
}

void write(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto split = input.find('\0');
    const std::string_view map = input.substr(0, split);
    const bool xml = map.find_first_not_of(" \t\r\n") != std::string_view::npos && map[map.find_first_not_of(" \t\r\n")] == '<';
    std::filesystem::remove(folder() / (xml ? "map.json" : "map.tmx"));
    write(folder() / (xml ? "map.tmx" : "map.json"), map);
    const std::string_view tileset = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
    for (const char* name : {"t.tsj", "t.tsx", "tilesets/tiles.tsj", "tilesets/more.tsj", "tilesets/tiles.tsx",
                             "tilesets/more.tsx", "slime.tj", "slime.tx"})
        write(folder() / name, tileset);
    try {
        const CMap map("fuzz", folder().string());
        CCamera camera;
        camera.setScreenSize(320, 240);
        camera.setPos(100, 80);
        camera.setProportion(1.5);
        camera.updateView();
        const auto quads = map.drawList(camera, 320, 240, 0, 1000);
        double sink = static_cast<double>(quads.size());
        for (double x = -50; x < 400; x += 37) {
            sink += map.findWall(x > 100, x, x + 40, x + 30, x - 10).value_or(0);
            sink += map.findSurface(x > 200, x, x + 40, x + 30, x - 10, x + 15).value_or(0);
        }
        if (sink == 0.123) std::abort(); // keeps the work observable
    } catch (const MapLoadError&) {
    }
    return 0;
}

// A throw-away map folder holding the fixture images, and helpers to write map.json into it.
#pragma once

#include "map/Map.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace mapfixture {

// Each subfolder under this root holds the same map written in one Tiled form; the plain subfolder
// also supplies the images every MapFolder copies.
inline std::filesystem::path forms() { return std::filesystem::path(KESTAV_SOURCE_DIR) / "tests/map/fixtures/forms"; }

class MapFolder {
public:
    // mkdtemp fills in the XXXXXX inside the buffer itself, so pattern ends up holding the created
    // folder's name. Without the three copied images, tilesets naming them would not resolve.
    MapFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestav-map-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary map folder");
        path_ = pattern;
        for (const char* image : {"tiles.png", "more.png", "sky.png"})
            std::filesystem::copy_file(forms() / "plain" / image, path_ / image);
    }
    // The error_code overload of remove_all is used so a failed removal cannot throw from the
    // destructor.
    ~MapFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // Copying is deleted because each copy's destructor would remove the same folder.
    MapFolder(const MapFolder&) = delete;
    MapFolder& operator=(const MapFolder&) = delete;

    // Parent folders are created first, so a relative path with subfolders works; an existing file
    // is overwritten.
    void write(const std::string& relative, const std::string& bytes) const {
        std::filesystem::create_directories((path_ / relative).parent_path());
        std::ofstream(path_ / relative, std::ios::binary) << bytes;
    }
    // Each call overwrites map.json and then builds a new CMap from the whole folder.
    std::unique_ptr<CMap> load(const std::string& json) const {
        write("map.json", json);
        return std::make_unique<CMap>("test", path_.string());
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A map.json with the given tilesets and layers (JSON array texts) and 16-pixel cells.
inline std::string mapJson(int width, int height, const std::string& tilesets, const std::string& layers,
                           const std::string& extra = "") {
    // The tilesets and layers texts are pasted in unchanged, and extra comes straight after the
    // layers array, so it must begin with a comma.
    return R"({"width":)" + std::to_string(width) + R"(,"height":)" + std::to_string(height) +
           R"(,"tilewidth":16,"tileheight":16,"properties":{},"tilesets":)" + tilesets + R"(,"layers":)" + layers +
           extra + "}";
}

// A 64 x 32 image cut into 16-pixel tiles gives 4 x 2 = 8 tiles, numbered from gid 1.
inline const char* tilesTileset() {
    return R"([{"firstgid":1,"image":"tiles.png","imagewidth":64,"imageheight":32,"tilewidth":16,"tileheight":16}])";
}

// The name is pasted in without escaping, and extra follows data directly, so it too must begin
// with a comma.
inline std::string tileLayer(const std::string& name, const std::string& data, const std::string& extra = "") {
    return R"({"type":"tilelayer","name":")" + name + R"(","data":)" + data + extra + "}";
}

} // namespace mapfixture

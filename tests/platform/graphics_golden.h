// tests/platform/graphics_golden.h: PNG fixtures and exact comparison against golden pictures.
// Run a test binary with KESTAV_UPDATE_GOLDENS=1 to rewrite the goldens (then check them by eye).
#pragma once

#include "platform/internal/Rasteriser.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace golden {

inline std::string fixture(const std::string& name) { return std::string(KESTAV_SOURCE_DIR) + "/tests/platform/fixtures/" + name; }

// Pixels of a PNG as 0xAARRGGBB, read straight from disk (not through the file layer).
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    platform::ImageView view() const { return {pixels.data(), width, width, height}; }
};

inline Picture readPng(const std::string& path)
{
    Picture p;
    SDL_Surface* loaded = IMG_Load(path.c_str());
    if (loaded == nullptr) {
        return p;
    }
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    p.width = argb->w;
    p.height = argb->h;
    for (int y = 0; y < argb->h; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const unsigned char*>(argb->pixels) +
                                                                 static_cast<std::size_t>(y) * argb->pitch);
        p.pixels.insert(p.pixels.end(), row, row + argb->w);
    }
    SDL_FreeSurface(argb);
    return p;
}

inline bool writePng(const std::string& path, const std::uint32_t* pixels, int width, int height)
{
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(pixels), width, height, 32,
                                                        width * 4, SDL_PIXELFORMAT_ARGB8888);
    const bool ok = s != nullptr && IMG_SavePNG(s, path.c_str()) == 0;
    SDL_FreeSurface(s);
    return ok;
}

// Compares the surface with fixtures/golden/NAME.png pixel for pixel. On a mismatch the picture
// drawn is written beside the test binary as NAME.actual.png.
inline void expectGolden(const platform::Rasteriser& r, const std::string& name)
{
    const std::string path = fixture("golden/" + name + ".png");
    if (std::getenv("KESTAV_UPDATE_GOLDENS") != nullptr) {
        ASSERT_TRUE(writePng(path, r.pixels(), r.width(), r.height())) << path;
        return;
    }
    const Picture expected = readPng(path);
    ASSERT_EQ(expected.width, r.width()) << path << " missing or of another size";
    ASSERT_EQ(expected.height, r.height()) << path;
    for (int y = 0; y < r.height(); ++y) {
        for (int x = 0; x < r.width(); ++x) {
            const std::uint32_t want = expected.pixels[static_cast<std::size_t>(y) * r.width() + x];
            if (r.pixel(x, y) != want) {
                writePng(name + ".actual.png", r.pixels(), r.width(), r.height());
                FAIL() << name << ": pixel (" << x << ", " << y << ") is " << std::hex << r.pixel(x, y)
                       << ", golden " << want;
            }
        }
    }
}

} // namespace golden

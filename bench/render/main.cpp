// kestav-bench-render: one typical frame (a full-screen bilinear image layer, a full-screen layer of
// 32 x 32 tiles with nearest sampling, 300 alpha-blended 64 x 64 sprites rotated and scaled) drawn
// by our rasteriser and by SDL's software renderer (SDL_RenderGeometry) in the same run, frames of
// the two taking turns. Prints the median wall-clock frame times and the ratio ours / SDL (target:
// at most 0.25), ours per layer, ours on one thread without SIMD, and the bytes the frame moves
// against a memcpy moving as many in the same run (the machine's memory bandwidth as the limit).
// `kestav-bench-render layer NAME WIDTH HEIGHT [FRAMES]` draws only one layer (image, tiles,
// sprites or frame) that many times on one thread, for counting instructions under callgrind.
#include "platform/internal/Rasteriser.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using platform::ImageView;
using platform::Point;
using platform::Rasteriser;
using platform::Sampling;

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    ImageView view(int x = 0, int y = 0, int w = -1, int h = -1) const
    {
        return {pixels.data() + static_cast<std::size_t>(y) * width + x, width, w < 0 ? width : w, h < 0 ? height : h};
    }
};

std::uint32_t nextRandom(std::uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

Image makeBackground()
{
    Image img{512, 384, {}};
    for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x) {
            img.pixels.push_back(0xFF000000u | (std::uint32_t(x / 2) << 16) | (std::uint32_t(y * 255 / 383) << 8) |
                                 std::uint32_t((x ^ y) & 0xFF));
        }
    }
    return img;
}

// 8 x 8 tiles of 32 x 32; every fourth tile has a transparent hole, as real tile sets do.
Image makeTileset()
{
    Image img{256, 256, {}};
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const int tile = (y / 32) * 8 + x / 32;
            const int lx = x % 32, ly = y % 32;
            const bool hole = tile % 4 == 3 && lx > 8 && lx < 24 && ly > 8 && ly < 24;
            const std::uint32_t c = 0xFF000000u | (std::uint32_t(tile * 4) << 16) | (std::uint32_t(lx * 8) << 8) |
                                    std::uint32_t(ly * 8);
            img.pixels.push_back(hole ? 0u : c);
        }
    }
    return img;
}

// A disc with a soft edge and transparent corners.
Image makeSprite()
{
    Image img{64, 64, {}};
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const double d = std::hypot(x - 31.5, y - 31.5);
            const int a = std::clamp(static_cast<int>((32.0 - d) * 64.0), 0, 255);
            img.pixels.push_back((std::uint32_t(a) << 24) | (std::uint32_t(255 - x * 3) << 16) |
                                 (std::uint32_t(y * 4) << 8) | 0x40u);
        }
    }
    return img;
}

struct Quad {
    std::array<Point, 4> corners;
    int srcX, srcY, srcW, srcH; // part of the image
};

struct Frame {
    Quad background;
    std::vector<Quad> tiles;
    std::vector<Quad> sprites;
};

Frame makeFrame(int width, int height)
{
    Frame f;
    f.background = {{Point{0, 0}, Point{width, 0}, Point{width, height}, Point{0, height}}, 0, 0, 512, 384};
    int index = 0;
    for (int y = 0; y < height; y += 32) {
        for (int x = 0; x < width; x += 32, ++index) {
            const int tile = (index * 7) % 64;
            f.tiles.push_back({{Point{x, y}, Point{x + 32, y}, Point{x + 32, y + 32}, Point{x, y + 32}},
                               (tile % 8) * 32, (tile / 8) * 32, 32, 32});
        }
    }
    std::uint32_t seed = 12345;
    for (int i = 0; i < 300; ++i) {
        const double cx = nextRandom(seed) % width;
        const double cy = nextRandom(seed) % height;
        const double scale = 0.5 + (nextRandom(seed) % 1000) / 1000.0;
        const double angle = (nextRandom(seed) % 360) * 3.141592653589793 / 180.0;
        const double c = std::cos(angle) * 32.0 * scale, s = std::sin(angle) * 32.0 * scale;
        auto corner = [&](double lx, double ly) {
            return Point{static_cast<int>(cx + lx * c - ly * s), static_cast<int>(cy + lx * s + ly * c)};
        };
        f.sprites.push_back({{corner(-1, -1), corner(1, -1), corner(1, 1), corner(-1, 1)}, 0, 0, 64, 64});
    }
    return f;
}

struct Assets {
    Image background = makeBackground();
    Image tileset = makeTileset();
    Image sprite = makeSprite();
};

void drawOurs(Rasteriser& r, const Frame& f, const Assets& a)
{
    r.clear();
    r.setBlend(0, 255);
    r.setSampling(Sampling::Bilinear);
    r.drawQuad(f.background.corners, a.background.view(), true);
    r.setSampling(Sampling::Nearest);
    for (const Quad& q : f.tiles) {
        r.drawQuad(q.corners, a.tileset.view(q.srcX, q.srcY, q.srcW, q.srcH), true);
    }
    r.setBlend(1, 200);
    for (const Quad& q : f.sprites) {
        r.drawQuad(q.corners, a.sprite.view(), true);
    }
}

struct SdlScene {
    SDL_Surface* target = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* background = nullptr;
    SDL_Texture* tileset = nullptr;
    SDL_Texture* sprite = nullptr;

    SDL_Texture* upload(const Image& img, SDL_ScaleMode scale, Uint8 alpha)
    {
        SDL_Texture* t =
            SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, img.width, img.height);
        SDL_UpdateTexture(t, nullptr, img.pixels.data(), img.width * 4);
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(t, scale);
        SDL_SetTextureAlphaMod(t, alpha);
        return t;
    }

    SdlScene(int width, int height, const Assets& a)
    {
        target = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
        renderer = SDL_CreateSoftwareRenderer(target);
        if (renderer == nullptr) {
            std::fprintf(stderr, "SDL software renderer: %s\n", SDL_GetError());
            std::exit(1);
        }
        background = upload(a.background, SDL_ScaleModeLinear, 255);
        tileset = upload(a.tileset, SDL_ScaleModeNearest, 255);
        sprite = upload(a.sprite, SDL_ScaleModeNearest, 200);
    }
    ~SdlScene()
    {
        SDL_DestroyTexture(background);
        SDL_DestroyTexture(tileset);
        SDL_DestroyTexture(sprite);
        SDL_DestroyRenderer(renderer);
        SDL_FreeSurface(target);
    }

    // All quads of one layer in one call, SDL's most favourable case.
    void drawLayer(SDL_Texture* texture, const std::vector<Quad>& quads, int texWidth, int texHeight)
    {
        std::vector<SDL_Vertex> vertices;
        std::vector<int> indices;
        for (const Quad& q : quads) {
            const float u0 = float(q.srcX) / texWidth, v0 = float(q.srcY) / texHeight;
            const float u1 = float(q.srcX + q.srcW) / texWidth, v1 = float(q.srcY + q.srcH) / texHeight;
            const SDL_FPoint uv[4] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
            const int base = static_cast<int>(vertices.size());
            for (int i = 0; i < 4; ++i) {
                vertices.push_back({{float(q.corners[i].x), float(q.corners[i].y)}, {255, 255, 255, 255}, uv[i]});
            }
            for (int i : {0, 1, 2, 0, 2, 3}) {
                indices.push_back(base + i);
            }
        }
        SDL_RenderGeometry(renderer, texture, vertices.data(), static_cast<int>(vertices.size()), indices.data(),
                           static_cast<int>(indices.size()));
    }

    void draw(const Frame& f)
    {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        drawLayer(background, {f.background}, 512, 384);
        drawLayer(tileset, f.tiles, 256, 256);
        drawLayer(sprite, f.sprites, 64, 64);
        SDL_RenderPresent(renderer);
    }
};

double wallMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Median wall-clock times of several frame functions, one frame of each in turn, so that a
// change in the machine's load falls on all of them alike.
std::vector<double> medianMs(const std::vector<std::function<void()>>& frames, int rounds = 41)
{
    std::vector<std::vector<double>> times(frames.size());
    for (int round = -3; round < rounds; ++round) {
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const double start = wallMs();
            frames[i]();
            if (round >= 0) {
                times[i].push_back(wallMs() - start);
            }
        }
    }
    std::vector<double> medians;
    for (auto& t : times) {
        std::sort(t.begin(), t.end());
        medians.push_back(t[t.size() / 2]);
    }
    return medians;
}

// Pixels the quads cover (each counted as often as it is drawn), counted by drawing them
// additively with a one-texel image of blue 1.
long coveredPixels(int width, int height, const std::vector<Quad>& quads)
{
    Rasteriser count;
    count.resize(width, height);
    count.setBlend(2, 255);
    const std::uint32_t one = 0xFF000001u;
    for (const Quad& q : quads) {
        count.drawQuad(q.corners, ImageView{&one, 1, 1, 1}, false);
    }
    long total = 0;
    for (int i = 0; i < width * height; ++i) {
        total += count.pixels()[i] & 0xFFu;
    }
    return total;
}

// One layer drawn `frames` times on one thread with the widest instruction set.
int drawLayerOnly(const std::string& name, int width, int height, int frames)
{
    const Assets assets;
    const Frame frame = makeFrame(width, height);
    Rasteriser r;
    r.setThreads(1);
    r.resize(width, height);
    for (int i = 0; i < frames; ++i) {
        if (name == "frame") {
            drawOurs(r, frame, assets);
        } else if (name == "image") {
            r.setBlend(0, 255);
            r.setSampling(Sampling::Bilinear);
            r.drawQuad(frame.background.corners, assets.background.view(), true);
        } else if (name == "tiles") {
            r.setBlend(0, 255);
            r.setSampling(Sampling::Nearest);
            for (const Quad& q : frame.tiles) {
                r.drawQuad(q.corners, assets.tileset.view(q.srcX, q.srcY, q.srcW, q.srcH), true);
            }
        } else if (name == "sprites") {
            r.setBlend(1, 200);
            r.setSampling(Sampling::Nearest);
            for (const Quad& q : frame.sprites) {
                r.drawQuad(q.corners, assets.sprite.view(), true);
            }
        } else {
            std::fprintf(stderr, "kestav-bench-render: no layer %s (image, tiles, sprites, frame)\n", name.c_str());
            return 2;
        }
        r.finish();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 5 && std::string(argv[1]) == "layer") {
        return drawLayerOnly(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argc >= 6 ? std::atoi(argv[5]) : 1);
    }
    const Assets assets;
    Rasteriser probe;
    std::printf("drawing threads %d, instruction set %s\n", probe.threads(),
                probe.simd() == platform::Simd::Avx2 ? "AVX2" : probe.simd() == platform::Simd::Sse2 ? "SSE2" : "scalar");
    for (const auto& [width, height] : {std::pair{800, 600}, std::pair{1280, 720}}) {
        const Frame frame = makeFrame(width, height);
        Rasteriser ours, plain;
        ours.resize(width, height);
        plain.setThreads(1);
        plain.setSimd(platform::Simd::Scalar);
        plain.resize(width, height);
        SdlScene sdl(width, height, assets);
        auto layer = [&](int mode, Sampling sampling, const std::vector<Quad>& quads, const Image& image) {
            return [&, mode, sampling] {
                ours.setBlend(mode, mode == 0 ? 255 : 200);
                ours.setSampling(sampling);
                for (const Quad& q : quads) {
                    ours.drawQuad(q.corners, image.view(q.srcX, q.srcY, q.srcW, q.srcH), true);
                }
                ours.finish();
            };
        };
        const std::vector<Quad> background{frame.background};
        // A memcpy moving as many bytes as the frame: the clear writes every pixel once; every
        // drawn pixel reads a texel, reads the target and writes it.
        const long covered = coveredPixels(width, height, background) + coveredPixels(width, height, frame.tiles) +
                             coveredPixels(width, height, frame.sprites);
        const std::size_t bytes = static_cast<std::size_t>(width) * height * 4 + static_cast<std::size_t>(covered) * 12;
        std::vector<char> from(bytes / 2, 1), to(bytes / 2, 0);
        const std::vector<double> ms = medianMs({
            [&] { drawOurs(ours, frame, assets); ours.finish(); },
            [&] { sdl.draw(frame); },
            [&] { drawOurs(plain, frame, assets); plain.finish(); },
            layer(0, Sampling::Bilinear, background, assets.background),
            layer(0, Sampling::Nearest, frame.tiles, assets.tileset),
            layer(1, Sampling::Nearest, frame.sprites, assets.sprite),
            [&] { std::memcpy(to.data(), from.data(), from.size()); },
        });
        std::printf("%dx%d: ours %.3f ms, SDL %.3f ms, ours/SDL %.3f (target <= 0.25)\n", width, height, ms[0], ms[1],
                    ms[0] / ms[1]);
        std::printf("  ours on one thread without SIMD %.3f ms (%.2fx ours)\n", ms[2], ms[2] / ms[0]);
        std::printf("  ours by layer: image %.3f ms, tiles %.3f ms, sprites %.3f ms\n", ms[3], ms[4], ms[5]);
        std::printf("  bytes moved %.1f MB per frame; a memcpy moving as many %.3f ms; ours/memcpy %.2f\n",
                    static_cast<double>(bytes) / 1e6, ms[6], ms[0] / ms[6]);
    }
    return 0;
}

// platform/Window.cpp: window, renderer and streaming texture; scaling of the picture to the window.
#include "platform/internal/Window.h"

#include <SDL.h>

#include <algorithm>

namespace platform {

namespace {
// The full-screen picture size: the logical size given to the renderer in full screen, and the
// target size of fullScreenMapping.
constexpr int kFullScreenWidth = 800; // the full-screen picture, whatever the display's own size
constexpr int kFullScreenHeight = 600;
} // namespace

// Maps the part of `picture` inside `display` onto a screen of screenWidth by screenHeight.
// Example: picture 0,0-800,600, display 0,0-640,480, screen 800x600 gives source 0,0 640x480 and
// target 0,0 800x600 (sx(640) = 640*800/640 = 800).
PresentMapping fullScreenMapping(const Bounds& picture, const Bounds& display, int screenWidth, int screenHeight)
{
    PresentMapping m;
    const int spanX = display.right - display.left;
    const int spanY = display.bottom - display.top;
    // An empty or inverted display rect would divide by zero below, so the whole picture is
    // stretched over the screen instead.
    if (spanX <= 0 || spanY <= 0) {
        m.source = Rect{picture.left, picture.top, picture.right - picture.left, picture.bottom - picture.top};
        m.target = Rect{0, 0, screenWidth, screenHeight};
        return m;
    }
    // The source is the display rect cut to the picture; x1 and y1 are clamped from x0 and y0, so
    // the width and height are never negative.
    const int x0 = std::clamp(display.left, picture.left, picture.right);
    const int y0 = std::clamp(display.top, picture.top, picture.bottom);
    const int x1 = std::clamp(display.right, x0, picture.right);
    const int y1 = std::clamp(display.bottom, y0, picture.bottom);
    m.source = Rect{x0, y0, x1 - x0, y1 - y0};
    // Ends are scaled separately so neighbouring parts meet without a gap.
    auto sx = [&](int x) { return static_cast<int>(static_cast<long long>(x - display.left) * screenWidth / spanX); };
    auto sy = [&](int y) { return static_cast<int>(static_cast<long long>(y - display.top) * screenHeight / spanY); };
    m.target = Rect{sx(x0), sy(y0), sx(x1) - sx(x0), sy(y1) - sy(y0)};
    return m;
}

bool Window::open(const WindowSettings& settings, std::string& error)
{
    // Closing first lets open() be called again; every failure below also calls close(), so
    // nothing half-made is kept.
    close();
    settings_ = settings;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("cannot open the display: ") + SDL_GetError();
        return false;
    }
    const Uint32 flags = SDL_WINDOW_SHOWN | (settings.windowed ? SDL_WINDOW_RESIZABLE : SDL_WINDOW_FULLSCREEN_DESKTOP);
    const int width = settings.windowed ? settings.width : kFullScreenWidth;
    const int height = settings.windowed ? settings.height : kFullScreenHeight;
    // Full screen keeps the display's own mode. The window is also made the display's size, since
    // without a window manager (kiosks, virtual servers) nobody else enlarges it.
    SDL_Rect place{SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height};
    // SDL_GetDisplayBounds overwrites `place` with display 0's origin and size; if it fails, the
    // centred 800x600 placement is restored.
    if (!settings.windowed && SDL_GetDisplayBounds(0, &place) != 0) {
        place = SDL_Rect{SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height};
    }
    window_ = SDL_CreateWindow(settings.captionUtf8.c_str(), place.x, place.y, place.w, place.h, flags);
    if (window_ == nullptr) {
        error = std::string("cannot create the window: ") + SDL_GetError();
        close();
        return false;
    }
    const Uint32 vsync = settings.waitVSync ? SDL_RENDERER_PRESENTVSYNC : 0;
    // If the accelerated renderer is refused, a software renderer is tried, and vsync is not asked
    // of it.
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | vsync);
    if (renderer_ == nullptr) {
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    }
    if (renderer_ == nullptr) {
        error = std::string("cannot create a renderer: ") + SDL_GetError();
        close();
        return false;
    }
    SDL_RendererInfo info{};
    // Records whether vsync was really granted, not whether it was asked for.
    vsync_ = SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    // The logical size keeps the picture's aspect ratio when the window or display is another shape.
    SDL_RenderSetLogicalSize(renderer_, width, height);
    // The texture has the back buffer's size from the settings, while the logical size is 800x600
    // in full screen.
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, settings.width,
                                 settings.height);
    if (texture_ == nullptr) {
        error = std::string("cannot create the screen texture: ") + SDL_GetError();
        close();
        return false;
    }
    return true;
}

void Window::close()
{
    // Torn down in reverse order of creation; pointers are nulled so a second call does nothing.
    // The video subsystem is quit only when a window existed.
    if (texture_ != nullptr) {
        SDL_DestroyTexture(texture_);
        texture_ = nullptr;
    }
    if (renderer_ != nullptr) {
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
    }
    if (window_ != nullptr) {
        SDL_DestroyWindow(window_);
        window_ = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

void Window::present(const std::uint32_t* pixels, const Bounds& picture)
{
    if (texture_ == nullptr) {
        return;
    }
    // The pitch is width * 4 because ARGB8888 has four bytes per pixel; `pixels` must hold width *
    // height of them.
    SDL_UpdateTexture(texture_, nullptr, pixels, settings_.width * 4);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    // Clearing to black fills the bars left by the logical size and by a cropped full-screen
    // picture.
    SDL_RenderClear(renderer_);
    if (settings_.windowed || !settings_.hasDisplayRect) {
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    } else {
        const PresentMapping m = fullScreenMapping(picture, settings_.display, kFullScreenWidth, kFullScreenHeight);
        const SDL_Rect source{m.source.x, m.source.y, m.source.width, m.source.height};
        const SDL_Rect target{m.target.x, m.target.y, m.target.width, m.target.height};
        SDL_RenderCopy(renderer_, texture_, &source, &target);
    }
    SDL_RenderPresent(renderer_);
}

// Empty when no window is open.
std::string Window::caption() const { return window_ != nullptr ? SDL_GetWindowTitle(window_) : std::string(); }

void Window::setCaption(const std::string& utf8)
{
    // Stored in the settings as well, so a later open() uses it.
    settings_.captionUtf8 = utf8;
    if (window_ != nullptr) {
        SDL_SetWindowTitle(window_, utf8.c_str());
    }
}

// 0 when no window is open.
std::uint32_t Window::id() const { return window_ != nullptr ? SDL_GetWindowID(window_) : 0; }

} // namespace platform

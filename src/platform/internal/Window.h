// platform/internal/Window.h: the SDL window that shows the back buffer through a streaming texture.
#pragma once

#include "platform/internal/Rasteriser.h"

#include <cstdint>
#include <string>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace platform {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

// Where the back buffer appears on the 800 x 600 full-screen picture: `source` is the part of
// the back buffer shown, `target` where it lands. The display rectangle `display` (back-buffer
// pixels) fills the whole screen; only the drawn picture (the drawing area) is shown from it, the
// rest stays black. So (0, -75, 800, 525) letterboxes an 800 x 450 picture with 75-pixel bands
// and (0, 0, 800, 450) stretches it over the screen.
struct PresentMapping {
    Rect source;
    Rect target;
};
PresentMapping fullScreenMapping(const Bounds& picture, const Bounds& display, int screenWidth, int screenHeight);

struct WindowSettings {
    std::string captionUtf8;
    int width = 800;           // back buffer
    int height = 600;
    bool windowed = true;
    bool waitVSync = true;
    bool hasDisplayRect = false;
    Bounds display;            // full screen: the back-buffer rectangle shown on the whole display
};

class Window {
public:
    Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    ~Window() { close(); }

    // Creates the window, renderer and texture; false with a message in error on failure.
    bool open(const WindowSettings& settings, std::string& error);
    void close();
    bool isOpen() const { return window_ != nullptr; }
    // Uploads the back buffer (width x height ARGB) and presents it; `picture` is the drawing area.
    void present(const std::uint32_t* pixels, const Bounds& picture);
    // True when presenting waits for the vertical retrace, so no sleep is needed to pace.
    bool pacedByVSync() const { return vsync_; }
    std::string caption() const;
    void setCaption(const std::string& utf8);
    std::uint32_t id() const;

private:
    WindowSettings settings_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    bool vsync_ = false;
};

} // namespace platform

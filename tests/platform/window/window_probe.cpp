// Opens a real window with a Shift-JIS caption and reads its title and size from outside, through
// the X tools (xprop, xwininfo), as the desktop sees them. Run under a virtual X server; exit code
// 0 when everything matches. With --fullscreen WIDTHxHEIGHT it opens the letterboxed full screen
// instead and expects the window to cover the whole display of that size.
#include "platform/Graphics.h"
#include "platform/System.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdio>
#include <string>

namespace {

std::string run(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            out += buffer;
        }
        pclose(pipe);
    }
    return out;
}

bool expectLine(const std::string& output, const std::string& line)
{
    if (output.find(line) != std::string::npos) {
        return true;
    }
    std::fprintf(stderr, "window probe: expected \"%s\" in:\n%s\n", line.c_str(), output.c_str());
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace platform;
    const bool fullScreen = argc == 3 && std::string(argv[1]) == "--fullscreen";
    const std::string displaySize = fullScreen ? argv[2] : "320x240";
    const std::string width = displaySize.substr(0, displaySize.find('x'));
    const std::string height = displaySize.substr(displaySize.find('x') + 1);
    if (const std::string error = configure(RunOptions{}); !error.empty()) {
        std::fprintf(stderr, "window probe: %s\n", error.c_str());
        return 1;
    }
    setCaption("Kestav \x83\x65\x83\x58\x83\x67"); // "Kestav テスト" in Shift-JIS
    if (fullScreen) {
        setBackBufferDisplayRect(0, -75, 800, 525);
        setGraphicsMode(800, 600, 32, 60);
        setWindowMode(false);
    } else {
        setGraphicsMode(320, 240, 32, 60);
        setWindowMode(true);
    }
    if (initialise() != 0) {
        std::fprintf(stderr, "window probe: initialise failed\n");
        return 1;
    }
    if (fullScreen) {
        setDrawArea(0, 0, 800, 450);
    }
    for (int i = 0; i < 3 && processMessages() == 0; ++i) {
        setClearColour(0, 128, 128);
        clearScreen();
        flip();
    }

    SDL_Window* window = nullptr;
    for (Uint32 id = 1; id < 16 && window == nullptr; ++id) {
        window = SDL_GetWindowFromID(id);
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        std::fprintf(stderr, "window probe: no X11 window\n");
        return 1;
    }
    const std::string id = std::to_string(info.info.x11.window);
    const std::string title = "\"Kestav \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\"";
    const std::string names = run("LC_ALL=C.UTF-8 xprop -id " + id + " _NET_WM_NAME WM_NAME");
    const std::string geometry = run("xwininfo -id " + id);
    bool ok = expectLine(names, "_NET_WM_NAME(UTF8_STRING) = " + title);
    ok = expectLine(names, "WM_NAME(") && expectLine(names, ") = " + title) && ok;
    ok = expectLine(geometry, "Width: " + width + "\n") && ok;
    ok = expectLine(geometry, "Height: " + height + "\n") && ok;
    if (fullScreen) {
        // Letterbox: the 800 x 450 picture scaled into the middle, black bands above and below it.
        SDL_Renderer* renderer = SDL_GetRenderer(window);
        const int h = std::stoi(height);
        const int w = std::stoi(width);
        auto pixelAt = [&](int x, int y) {
            Uint32 argb = 0;
            SDL_Rect one{x, y, 1, 1};
            SDL_RenderReadPixels(renderer, &one, SDL_PIXELFORMAT_ARGB8888, &argb, 4);
            return argb & 0xFFFFFFu;
        };
        const std::pair<int, Uint32> kRows[] = {{h / 30, 0x000000u}, {h / 2, 0x008080u}, {h - h / 30, 0x000000u}};
        for (const auto& [y, expected] : kRows) {
            if (pixelAt(w / 2, y) != expected) {
                std::fprintf(stderr, "window probe: row %d shows %06x, expected %06x\n", y, pixelAt(w / 2, y), expected);
                ok = false;
            }
        }
    }
    shutdown();
    return ok ? 0 : 1;
}

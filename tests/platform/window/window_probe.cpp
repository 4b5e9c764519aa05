// Opens a real window with a Shift-JIS caption and reads its title and size from outside, through
// the X tools (xprop, xwininfo), as the desktop sees them. Run under a virtual X server; exit code
// 0 when everything matches.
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

int main()
{
    using namespace platform;
    std::string error;
    if (!configure(RunOptions{}, error)) {
        std::fprintf(stderr, "window probe: %s\n", error.c_str());
        return 1;
    }
    setCaption("Kestav \x83\x65\x83\x58\x83\x67"); // "Kestav テスト" in Shift-JIS
    setGraphicsMode(320, 240, 32, 60);
    setWindowMode(true);
    if (initialise() != 0) {
        std::fprintf(stderr, "window probe: initialise failed\n");
        return 1;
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
    ok = expectLine(geometry, "Width: 320\n") && ok;
    ok = expectLine(geometry, "Height: 240\n") && ok;
    shutdown();
    return ok ? 0 : 1;
}

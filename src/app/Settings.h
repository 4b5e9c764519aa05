// CSettings: the player's settings from config.dat (full screen and letterbox), read once at start.
#pragma once

#include <string>

struct CSettings {
    bool fullscreen = false; // 800 x 600 full screen instead of a window of the game's size
    bool cinema = false;     // in full screen, letterbox the 800 x 450 picture instead of stretching it

    // Reads the XML file at `path`: <CSettings><fullscreen>..</fullscreen><cinema>..</cinema></CSettings>.
    // A missing or malformed file, a missing element or a text that is not a boolean leaves that
    // setting at its default; nothing is reported. Something that is no file (a folder, a FIFO, a
    // device), a file over the size limit or elements nested too deep leave the defaults too,
    // with one warning naming the file.
    static CSettings read(const std::string& path);
};

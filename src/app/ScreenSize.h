// screenSize: the process-wide logical screen size (key 0 width, key 1 height), filled at start-up.
#pragma once

#include <unordered_map>

// Header-only so that map drawing can read it without linking the application shell.
inline std::unordered_map<int, int>& screenSize() {
    static std::unordered_map<int, int> table;
    return table;
}

// screenSize: the process-wide logical screen size (key 0 width, key 1 height), filled at start-up
// with the graphics mode and read by map drawing, which lies below the application shell.
#pragma once

#include <unordered_map>

inline std::unordered_map<int, int>& screenSize() {
    static std::unordered_map<int, int> table;
    return table;
}

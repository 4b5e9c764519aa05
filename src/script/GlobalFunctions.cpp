#include "script/GlobalFunctions.h"

#include "platform/Graphics.h"

#include "xtal/Bind.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

void publishGlobalFunctions() {
    // Ends the process through the normal exit path: singletons go in reverse order of creation,
    // then the platform shuts down. The rest of the frame does not run.
    xtal::defineGlobal("exit", xtal::function("exit", [] { std::exit(0); }));
    // Image data/<name> cut into rows x columns cells (platform::loadDividedGraph), as graphic ids.
    xtal::defineGlobal("loadTexture",
                       xtal::function("loadTexture", [](const std::string& name, std::int32_t columns, std::int32_t rows,
                                                        std::int32_t width, std::int32_t height) {
                           const auto path = std::filesystem::current_path().string() + "/data/" + name;
                           std::vector<std::int32_t> ids;
                           for (const platform::GraphHandle cell :
                                platform::loadDividedGraph(path, columns, rows, width, height))
                               ids.push_back(cell.id);
                           return ids;
                       }));
}

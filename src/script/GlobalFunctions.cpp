#include "script/GlobalFunctions.h"

#include "platform/File.h"
#include "platform/Graphics.h"
#include "util/Diagnostics.h"
#include "util/Messages.h"

#include "xtal/Bind.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The most cells one loadTexture call cuts: a 16384-pixel square sheet of 16-pixel cells.
constexpr std::int64_t kMaxTextureCells = 1024 * 1024;

} // namespace

void publishGlobalFunctions() {
    // Ends the process through the normal exit path: singletons go in reverse order of creation,
    // then the platform shuts down. The rest of the frame does not run.
    xtal::defineGlobal("exit", xtal::function("exit", [] { std::exit(0); }));
    // Image data/<name> cut into rows x columns cells (platform::loadDividedGraph), as graphic ids.
    // Cells outside the image are -1, so the count is limited: a mistyped count (rows and columns
    // swapped with pixel sizes, or a stray digit) would otherwise fill memory for minutes. A file
    // that does not exist is named once per call; one that exists but is no image is named by the
    // image reader.
    xtal::defineGlobal(
        "loadTexture",
        xtal::function("loadTexture", [](const std::string& name, std::int32_t columns, std::int32_t rows,
                                         std::int32_t width, std::int32_t height) {
            std::vector<std::int32_t> ids;
            if (columns > 0 && rows > 0 &&
                static_cast<std::int64_t>(columns) * rows > kMaxTextureCells) {
                xtal::raiseValue(xtal::makeString(diag::formatMessage(
                    messages::text("loadTexture: {} columns x {} rows is over the limit of {} cells"),
                    {std::to_string(columns), std::to_string(rows), std::to_string(kMaxTextureCells)})));
                return ids;
            }
            const auto path = std::filesystem::current_path().string() + "/data/" + name;
            if (columns > 0 && rows > 0 && platform::getFileSize(path) < 0)
                diag::warn(platform::gamePath(path), "there is no such file; loadTexture gives -1 for each of its {} cells",
                           {std::to_string(static_cast<std::int64_t>(columns) * rows)});
            for (const platform::GraphHandle cell : platform::loadDividedGraph(path, columns, rows, width, height))
                ids.push_back(cell.id);
            return ids;
        }));
}

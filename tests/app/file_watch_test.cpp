// FileWatch on a real folder, with inotify and with the scan it falls back to: written, new
// (also in a new folder) and removed files are reported once, as paths from the root.
#include "GameFolder.h"
#include "app/FileWatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// What the watch reports within two seconds, gathered until a call reports nothing new.
std::vector<std::string> collect(FileWatch& watch) {
    std::vector<std::string> all;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::vector<std::string> changed = watch.changes();
        all.insert(all.end(), changed.begin(), changed.end());
        if (!all.empty() && changed.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return all;
}

} // namespace

TEST(FileWatch, ReportsWrittenNewAndRemovedFilesOnce) {
    for (const bool polling : {false, true}) {
        SCOPED_TRACE(polling ? "polling" : "inotify");
        GameFolder game;
        game.write("data/scene/start.xtal", "1");
        game.write("data/old.txt", "old");
        FileWatch watch(game.path(), polling);
        EXPECT_EQ(!polling, watch.usesInotify());
        EXPECT_TRUE(watch.changes().empty());
        if (polling) std::this_thread::sleep_for(std::chrono::milliseconds(20)); // a newer write time
        game.write("data/scene/start.xtal", "22");
        game.write("data/actor/new/code/script.xtal", "3");
        std::filesystem::remove(game.path() / "data/old.txt");
        EXPECT_EQ((std::vector<std::string>{"data/actor/new/code/script.xtal", "data/old.txt", "data/scene/start.xtal"}),
                  collect(watch));
        EXPECT_TRUE(watch.changes().empty());
    }
}

// kestav-bench-rollback: what a snapshot of the whole simulation costs, in the two games the
// targets name. "demo": the demo's playthrough up to its frame 200 (a hero and slimes on the
// level's map, the scenes' script objects). "crowd": 5,000 actors, each holding a small array of
// script values. Per game, with the snapshots reused as a ring of eight (as a rollback keeps
// them): the wall-clock time of a save and of a restore (median and 90th percentile of 400 each)
// and the memory of one snapshot and of the eight. Targets (release build): save and restore
// each at most 0.3 ms for the demo's level and 2 ms for 5,000 actors; eight snapshots at most
// eight times one. One process per game, since the engine's managers are one per process; the
// figures go to standard error, the game's own output to standard output.
#include "GameFolder.h"
#include "app/CommandLine.h"
#include "app/Engine.h"
#include "rollback/SimulationSnapshot.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kRing = 8, kRounds = 400;

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// The crowd: the marker actor of the map fixture (one image, no motion), 5,000 of them.
void writeCrowd(const GameFolder& game) {
    const std::string marker = game.path().string() + "/data/actor/marker/code/preset.act";
    std::filesystem::create_directories(std::filesystem::path(marker).parent_path());
    const std::string build = std::string("'") + KESTAV_ACTOR_TOOL + "' build '" + KESTAV_SOURCE_DIR +
                              "/tests/app/fixtures/map_walk/actors/marker.json' -o '" + marker + "'";
    if (std::system(build.c_str()) != 0) std::exit(1);
    // The motion's name, 初期化, in the engine's Shift-JIS.
    game.write("data/scene/start.xtal", "init: fun(scene) {\n"
                                        "  scene.addSlotActorUpdate(0);\n"
                                        "  i: 0;\n"
                                        "  while (i < 5000) {\n"
                                        "    a: getActorManager().add(\"marker\", \"\x8f\x89\x8a\xfa\x89\xbb\", i % 4);\n"
                                        "    a.setPos(i % 800, i / 800 * 4);\n"
                                        "    a.vars = [i, i * 2.0, \"actor \" ~ i.to_s];\n"
                                        "    i += 1;\n"
                                        "  }\n"
                                        "}\n"
                                        "passive: fun(scene) { }\n");
}

int run(const std::string& which) {
    GameFolder game;
    std::vector<std::string> args = {"kestav", "--headless", "--frames"};
    if (which == "demo") {
        std::filesystem::copy(std::string(KESTAV_DEMO_DIR) + "/data", game.path() / "data",
                              std::filesystem::copy_options::recursive);
        args.insert(args.end(), {"200", "--input", std::string(KESTAV_SOURCE_DIR) + "/tests/app/demo/playthrough.txt"});
    } else {
        writeCrowd(game);
        args.emplace_back("60");
    }
    args.push_back(game.path().string());
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    const ParseResult parsed = parseCommandLine(static_cast<int>(argv.size()), argv.data());
    if (!parsed.run) {
        parsed.print();
        return 2;
    }
    startEngine(parsed.commandLine.gameFolder);
    runFrameLoop(parsed.commandLine.frame); // returns at the frame limit

    std::array<SimulationSnapshot, kRing> ring;
    std::vector<double> saves, restores;
    for (int i = 0; i < kRounds; ++i) {
        const double start = now();
        if (!ring[static_cast<std::size_t>(i % kRing)].save()) return 1;
        saves.push_back(now() - start);
    }
    for (int i = 0; i < kRounds; ++i) {
        const double start = now();
        if (!ring[static_cast<std::size_t>(i * 3 % kRing)].restore()) return 1;
        restores.push_back(now() - start);
    }
    std::size_t all = 0;
    for (const SimulationSnapshot& s : ring) all += s.bytes();
    const double target = which == "demo" ? 0.3 : 2.0;
    std::fprintf(stderr, "%-6s save   median %.3f ms  p90 %.3f ms  (target %.1f ms)\n", which.c_str(),
                percentile(saves, 0.5) * 1e3, percentile(saves, 0.9) * 1e3, target);
    std::fprintf(stderr, "%-6s restore median %.3f ms  p90 %.3f ms  (target %.1f ms)\n", which.c_str(),
                percentile(restores, 0.5) * 1e3, percentile(restores, 0.9) * 1e3, target);
    std::fprintf(stderr, "%-6s memory one %.1f KiB, eight %.1f KiB = %.2f x one (target at most 8)\n", which.c_str(),
                static_cast<double>(ring[0].bytes()) / 1024, static_cast<double>(all) / 1024,
                static_cast<double>(all) / static_cast<double>(ring[0].bytes()));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "demo") == 0 || std::strcmp(argv[1], "crowd") == 0)) return run(argv[1]);
    if (argc != 1) {
        std::fprintf(stderr, "usage: %s [demo | crowd]\n", argv[0]);
        return 2;
    }
    int failures = 0;
    for (const char* which : {"demo", "crowd"}) {
        std::fflush(stdout);
        // The game's own output (the playthrough's events) is not the measurement.
        failures += std::system((std::string(argv[0]) + " " + which + " >/dev/null").c_str()) != 0;
    }
    return failures == 0 ? 0 : 1;
}

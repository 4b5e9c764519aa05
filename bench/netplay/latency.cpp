// Netplay under latency: two headless engines paced at 60 frames per second (--realtime), linked
// through a relay on loopback that holds every line a set time one way (plus up to 10% jitter),
// play a match of FRAMES synchronised frames (default 900) at 0, 50, 100 and 150 ms one way, in
// the lockstep and in rollback mode (8 frames). Prints the frame rate the host keeps during the
// match (from the lines its --state-hash file gains: one per frame in the lockstep, one per
// confirmed frame in rollback) and whether both ended without a desync.
// Usage: kestav-bench-netplay-latency [FRAMES]
#include "EngineProcess.h"
#include "EngineRun.h"
#include "GameFolder.h"
#include "Relay.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// What the engine process fixture needs of the test runner's helpers (which bring gtest along).
std::string enginePath() { return KESTAV_ENGINE; }
std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

namespace {

using Clock = std::chrono::steady_clock;

const char* kGame = R"(net: getNetworkManager();
frame: [0];
init: fun(scene) {
  if (ROLE == 0) { host(); } else { join(); }
}
host: fun() { net.startAccept(PORT, fun(ok) { if (ok) { net.startKeySync(rollback: MODE); } }); }
join: fun() { net.connect("127.0.0.1", PORT, fun(ok) { if (!ok) { join(); } }); }
passive: fun(scene) {
  if (net.isKeySync() == -1) {
    if (frame[0] > 0) { "peer left".p; exit(); }
    return;
  }
  frame[0] = frame[0] + 1;
  if (frame[0] == 1) { getRandomUtil().SetSeed(5); }
  getRandomUtil().Get(0.0, 1.0);
  if (frame[0] == LAST) { exit(); }
}
)";

std::string replaced(std::string text, const std::string& name, int value) {
    for (std::size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), std::to_string(value));
    return text;
}

long lineCount(const std::string& path) {
    std::ifstream in(path);
    long n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

// Pairs of random input, so that rollback mispredicts now and then.
std::string randomInput(unsigned seed) {
    static const char* const keys[] = {"LEFT", "RIGHT", "Z", "X"};
    std::string text;
    unsigned state = seed;
    bool down[4] = {};
    for (int frame = 1; frame < 200000; frame += 1 + static_cast<int>((state = state * 1103515245u + 12345u) >> 16) % 20) {
        const unsigned key = (state >> 8) % 4;
        down[key] = !down[key];
        text += std::to_string(frame) + (down[key] ? " +" : " -") + keys[key] + "\n";
    }
    return text;
}

struct Result {
    double fps = 0;
    bool clean = false;
};

Result match(int delayMs, int rollback, int frames) {
    const int port = freePort();
    Relay relay(static_cast<std::uint16_t>(port), std::chrono::milliseconds(delayMs),
                std::chrono::milliseconds(delayMs / 10));
    GameFolder hostGame, guestGame;
    auto scene = [&](int role, int to) {
        return replaced(replaced(replaced(replaced(kGame, "ROLE", role), "PORT", to), "MODE", rollback), "LAST", frames);
    };
    hostGame.write("data/scene/start.xtal", scene(0, port));
    guestGame.write("data/scene/start.xtal", scene(1, relay.port()));
    hostGame.write("in.txt", randomInput(1));
    guestGame.write("in.txt", randomInput(2));
    const std::string hashes = (hostGame.path() / "hashes.txt").string();
    EngineProcess host(hostGame, {"--realtime", "--frames", "100000000", "--input", (hostGame.path() / "in.txt").string(),
                                  "--state-hash", hashes});
    EngineProcess guest(guestGame, {"--realtime", "--frames", "100000000", "--input",
                                    (guestGame.path() / "in.txt").string()});
    // The host's file gains a line per frame; sampled until the host ends.
    std::vector<std::pair<double, long>> samples;
    const auto start = Clock::now();
    std::thread watch([&] {
        for (;;) {
            const double t = std::chrono::duration<double>(Clock::now() - start).count();
            samples.emplace_back(t, lineCount(hashes));
            if (host.out().find("peer left") != std::string::npos || t > 600) break;
            if (samples.size() > 3 && samples.back().second == samples[samples.size() - 4].second &&
                samples.back().second > frames)
                break; // no more lines: the match is over
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const int hostExit = host.wait(600), guestExit = guest.wait(600);
    watch.join();
    Result r;
    const long total = samples.back().second;
    // The match's frames after its first second, up to half a second before its end.
    const long from = total - frames + 60, to = total - 30;
    double t0 = -1, t1 = -1;
    long l0 = 0, l1 = 0;
    for (const auto& [t, lines] : samples) {
        if (t0 < 0 && lines >= from) t0 = t, l0 = lines;
        if (lines <= to) t1 = t, l1 = lines;
    }
    if (t0 >= 0 && t1 > t0) r.fps = static_cast<double>(l1 - l0) / (t1 - t0);
    const std::string outs = host.out() + guest.out();
    r.clean = hostExit == 0 && guestExit == 0 && outs.find("desync") == std::string::npos &&
              outs.find("peer left") == std::string::npos;
    return r;
}

} // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 900;
    std::printf("netplay frame rate, two headless engines at 60 fps (--realtime), %d synchronised frames,\n"
                "a relay holding each line the delay one way plus up to 10%% jitter:\n",
                frames);
    std::printf("  %-12s %-18s %-18s\n", "one way", "lockstep (fps)", "rollback 8 (fps)");
    bool clean = true;
    for (int delay : {0, 50, 100, 150}) {
        const Result lockstep = match(delay, 0, frames);
        const Result rollback = match(delay, 8, frames);
        std::printf("  %-12s %-18.1f %-18.1f%s\n", (std::to_string(delay) + " ms").c_str(), lockstep.fps, rollback.fps,
                    lockstep.clean && rollback.clean ? "" : "  (a run ended badly: desync, peer left or exit status)");
        std::fflush(stdout);
        clean = clean && lockstep.clean && rollback.clean;
    }
    return clean ? 0 : 1;
}

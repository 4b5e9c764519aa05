// kestav-bench-actor: a crowd of N scripted actors, the workload the engine is compared with.
//
// N actors (5,000 and 10,000) at random places of an 800 x 600 screen (fixed seed), half of them
// turned, priorities 0 to 3 at random. Every frame, in list order, each actor's passive reads its
// position and wraps it onto the screen on both axes; its motion loops move (1.25 x facing, 0.5),
// hit (body box -8..8), image A (wait 4), move, hit, image B (wait 4). Actor 1, one of the N and
// moving like the rest, also carries a 128 x 128 attack box centred on itself, tested against every
// body box from a script every frame. Sprites are 16 x 16 discs (radius 7.5) drawn with alpha
// blending at 230, sorted by priority; before each frame, outside the timing, the list goes back
// to creation order so the stable sort really runs. Wall-clock (monotonic) time of whole frames,
// the script collector's step included: 60 warm-up frames, 600 measured, one process per N.
// Prints the median and 90th percentile of each part and of the whole frame.
//
// A second mode ("churn") replaces a crowd of scripted actors six times over and compares the
// last crowd's frame time with the first one's: a game that keeps creating and destroying actors
// must not get slower (the pool and the hit groups reuse their storage).
#include "GameFolder.h"
#include "actor/ActorLibrary.h"
#include "actor/ActorManager.h"
#include "actordata/ActorArchive.h"
#include "actordata/MotionSteps.h"
#include "app/ScriptClasses.h"
#include "platform/Graphics.h"
#include "platform/internal/BackBuffer.h"
#include "script/XtalHost.h"

#include "xtal/Bind.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 800, kHeight = 600;

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// A script error would make the figures meaningless: stop with it.
void stopOnScriptError() {
    if (!xtal::hasException()) return;
    std::fprintf(stderr, "script error: %s\n", xtal::exceptionText(xtal::takeException()).c_str());
    std::exit(1);
}

std::uint32_t nextRandom(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// A 16 x 16 disc of radius 7.5 in one colour, transparent around it, as PNG bytes.
std::string discPng(const GameFolder& game, std::uint32_t rgb) {
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            pixels.push_back(std::hypot(x - 7.5, y - 7.5) <= 7.5 ? 0xFF000000u | rgb : 0u);
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), 16, 16, 32, 64, SDL_PIXELFORMAT_ARGB8888);
    const std::string path = (game.path() / "disc.png").string();
    if (s == nullptr || IMG_SavePNG(s, path.c_str()) != 0) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), SDL_GetError());
        std::exit(1);
    }
    SDL_FreeSurface(s);
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// --- The crowd ------------------------------------------------------------------------------------

std::shared_ptr<CScriptHit> hitStep(int group, int target, int half) {
    auto hit = std::make_shared<CScriptHit>();
    hit->x1 = hit->y1 = -half;
    hit->x2 = hit->y2 = half;
    hit->group = group;
    hit->target_group = target;
    return hit;
}

actorPreset crowdPreset() {
    auto blend = std::make_shared<CScriptBlend>();
    blend->type = 1; // alpha blending
    blend->factor = 230;
    auto move = std::make_shared<CScriptMove>();
    move->move_x = 1.25; // mirrored by the facing
    move->move_y = 0.5;
    move->grav_x_disable = move->grav_y_disable = true;
    const auto body = hitStep(2, 2, 8);
    const auto attack = hitStep(1, 2, 64);
    auto image = [](const char* key) {
        auto step = std::make_shared<CScriptImg>();
        step->img_key = key;
        step->img_wait = 4;
        step->img_offset_x = 8;  // half the width
        step->img_offset_y = 16; // the height
        step->img_y = 8;         // the disc's centre on the actor's position
        return step;
    };
    const auto imageA = image("a.png"), imageB = image("b.png");
    auto loop = std::make_shared<CScriptTransition>();
    loop->step = 1;
    actorPreset preset;
    loop->motion = "walk";
    preset.motion_map["walk"] = {blend, move, body, imageA, move, body, imageB, loop};
    auto attackLoop = std::make_shared<CScriptTransition>(*loop);
    attackLoop->motion = "attack";
    preset.motion_map["attack"] = {blend, move, body, attack, imageA, move, body, attack, imageB, attackLoop};
    preset.texture_list = {"a.png", "b.png"};
    preset.xtal_passive = true;
    return preset;
}

const char* const kCrowdScript = "fun passive(a) {\n"
                                 "  x: a.getX();\n"
                                 "  y: a.getY();\n"
                                 "  if (x < 0 || x >= 800 || y < 0 || y >= 600) {\n"
                                 "    if (x < 0) { x += 800; } else if (x >= 800) { x -= 800; }\n"
                                 "    if (y < 0) { y += 600; } else if (y >= 600) { y -= 600; }\n"
                                 "    a.setPos(x, y);\n"
                                 "  }\n"
                                 "}\n"
                                 "fun attack(a) { return a.hitDetect(1); }\n";

// The old workload, kept for the churn mode: one motion of move, hit and image, all in one group.
actorPreset churnPreset() {
    auto image = std::make_shared<CScriptImg>();
    image->img_key = "a.png";
    image->img_wait = 4;
    image->img_offset_x = 8;
    image->img_offset_y = 16;
    auto move = std::make_shared<CScriptMove>();
    move->move_x = 0.5;
    move->move_y = 0.25;
    move->grav_x_disable = move->grav_y_disable = true;
    auto loop = std::make_shared<CScriptTransition>();
    loop->motion = "m";
    auto hold = std::make_shared<CScriptImg>(*image);
    hold->img_wait = 1000000;
    actorPreset preset;
    preset.motion_map["m"] = {move, hitStep(2, 2, 8), image, loop};
    preset.motion_map["attack"] = {hitStep(1, 2, 200), hold};
    preset.texture_list = {"a.png"};
    preset.xtal_passive = true;
    return preset;
}

const char* const kChurnScript = "fun passive(a) {\n"
                                 "  x: a.getX();\n"
                                 "  if (x > 800) { a.setPos(x - 800, a.getY()); }\n"
                                 "  a.isHitMap(0);\n"
                                 "}\n"
                                 "fun attack(a) { return a.hitDetect(1); }\n";

// Game folder, script host and the two actor definitions, made current for the whole run.
struct Setup {
    GameFolder game;
    WorkingDirectory cwd{game.path()};

    Setup() {
        platform::internal::resetBackBuffer(kWidth, kHeight);
        CXtalHost::instance();
        registerScriptClasses();
        game.write("data/actor/crowd/code/preset.act", writePreset(crowdPreset()));
        game.write("data/actor/crowd/code/script.xtal", kCrowdScript);
        game.write("data/actor/crowd/tex/a.png", discPng(game, 0xF0C040u));
        game.write("data/actor/crowd/tex/b.png", discPng(game, 0x40A0F0u));
        game.write("data/actor/churn/code/preset.act", writePreset(churnPreset()));
        game.write("data/actor/churn/code/script.xtal", kChurnScript);
        game.write("data/actor/churn/tex/a.png", discPng(game, 0xF0C040u));
        CActorLibrary::instance().loadAll();
    }
    xtal::Value member(const char* actor, const char* name) {
        return CActorLibrary::instance().find(actor)->scriptMember(name);
    }
};

struct Parts {
    std::vector<double> update, hit, draw, collect, frame;
};

void printRow(const char* name, const std::vector<double>& ms) {
    std::printf("  %-9s %9.3f %9.3f\n", name, percentile(ms, 0.5), percentile(ms, 0.9));
}

int runCrowd(int actors, int measured) {
    Setup setup;
    const xtal::Handle attack(setup.member("crowd", "attack"));
    CActorManager& manager = CActorManager::instance();
    manager.init();
    std::uint32_t seed = 20240611;
    CActor* attacker = nullptr;
    for (int i = 0; i < actors; ++i) {
        const auto priority = static_cast<std::int32_t>(nextRandom(seed) % 4);
        CActor& actor = *manager.add("crowd", i == 0 ? "attack" : "walk", priority);
        actor.x = nextRandom(seed) % (kWidth * 16) / 16.0;
        actor.y = nextRandom(seed) % (kHeight * 16) / 16.0;
        if (i % 2 == 1) actor.turn();
        if (i == 0) attacker = &actor;
    }
    const xtal::Handle attackerValue(attacker->scriptValue());
    constexpr int kWarmUp = 60;
    const int kMeasured = measured;
    Parts ms;
    std::size_t hits = 0;
    const auto creationOrder = [](const CActor& a, const CActor& b) { return a.serial < b.serial; };
    for (int frame = 0; frame < kWarmUp + kMeasured; ++frame) {
        manager.actors.sort(creationOrder); // outside the timing: the render's sort has work to do
        const double t0 = wallSeconds();
        manager.update();
        const double t1 = wallSeconds();
        hits = xtal::arraySize(xtal::call(attack.get(), {attackerValue.get()}));
        const double t2 = wallSeconds();
        platform::clearScreen();
        manager.render(true, 1000, -1000);
        platform::getBackBufferPixel(0, 0); // the picture is complete
        const double t3 = wallSeconds();
        xtal::collectLight();
        const double t4 = wallSeconds();
        stopOnScriptError();
        if (frame < kWarmUp) continue;
        ms.update.push_back((t1 - t0) * 1e3);
        ms.hit.push_back((t2 - t1) * 1e3);
        ms.draw.push_back((t3 - t2) * 1e3);
        ms.collect.push_back((t4 - t3) * 1e3);
        ms.frame.push_back((t4 - t0) * 1e3);
    }
    for (const CActor& actor : manager.actors)
        if (actor.x < -2 || actor.x > kWidth + 2 || actor.y < -2 || actor.y > kHeight + 2) {
            std::fprintf(stderr, "passive did not wrap: an actor at (%f, %f)\n", actor.x, actor.y);
            return 1;
        }
    std::printf("%d actors, %zu hits in the last frame; ms per frame over %d frames (wall clock)\n", actors, hits,
                kMeasured);
    std::printf("  %-9s %9s %9s\n", "part", "median", "p90");
    printRow("update", ms.update);
    printRow("hit test", ms.hit);
    printRow("draw", ms.draw);
    printRow("collect", ms.collect);
    printRow("frame", ms.frame);
    std::vector<double> logic;
    for (std::size_t i = 0; i < ms.update.size(); ++i) logic.push_back(ms.update[i] + ms.hit[i]);
    printRow("upd+hit", logic);
    manager.init();
    return 0;
}

// Median thread CPU time of the frames of one crowd of the old workload.
double churnRound(int actors, const xtal::Value& attack) {
    CActorManager& manager = CActorManager::instance();
    manager.init();
    for (int i = 0; i < actors; ++i) {
        CActor& actor = *manager.add("churn", "m", i % 7);
        actor.x = (i * 37) % kWidth;
        actor.y = 16 + (i * 53) % 584;
    }
    CActor& attacker = *manager.add("churn", "attack", 0);
    attacker.x = 400;
    attacker.y = 300;
    const xtal::Handle attackerValue(attacker.scriptValue());
    std::vector<double> frames;
    for (int frame = 0; frame < 60; ++frame) {
        const double t0 = threadSeconds();
        manager.update();
        xtal::call(attack, {attackerValue.get()});
        stopOnScriptError();
        platform::clearScreen();
        manager.render(true, 1000, -1000);
        platform::getBackBufferPixel(0, 0);
        xtal::collectLight();
        if (frame >= 20) frames.push_back(threadSeconds() - t0);
    }
    return percentile(frames, 0.5) * 1e3;
}

int runChurn() {
    Setup setup;
    const xtal::Handle attack(setup.member("churn", "attack"));
    constexpr int kRounds = 6;
    double first = 0, last = 0;
    for (int round = 0; round < kRounds; ++round) {
        const double ms = churnRound(10000, attack.get());
        if (round == 0) first = ms;
        last = ms;
    }
    std::printf("churn: 10,000 actors replaced %d times: first crowd %.3f ms, last %.3f ms per frame (thread CPU), "
                "last / first %.2f (target <= 1.1)\n",
                kRounds - 1, first, last, last / first);
    CActorManager::instance().init();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // A shorter run (crowd N FRAMES) is for profilers, which run the program fifty times slower.
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "crowd") == 0)
        return runCrowd(std::atoi(argv[2]), argc == 4 ? std::max(1, std::atoi(argv[3])) : 600);
    if (argc == 2 && std::strcmp(argv[1], "churn") == 0) return runChurn();
    if (argc != 1) {
        std::fprintf(stderr, "usage: %s [crowd N [FRAMES] | churn]\n", argv[0]);
        return 2;
    }
    // One process per measurement, so no crowd inherits another's heaps.
    int failures = 0;
    for (const char* args : {"crowd 5000", "crowd 10000", "churn"}) {
        std::fflush(stdout);
        std::string command = argv[0];
        command.append(" ").append(args);
        failures += std::system(command.c_str()) != 0;
    }
    return failures == 0 ? 0 : 1;
}

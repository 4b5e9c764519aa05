// kestav-bench-actor: N live actors, each with passive on (it reads its position and calls two
// actor methods), looping a motion of an image step (wait 4), a move step and a hit step, all in
// one hit group; one attacker tests that group from a script every frame; one actor-update and one
// sorted actor-draw of 16 x 16 sprites into an 800 x 600 back buffer, headless. Prints the median
// frame time (thread CPU time) split into update, hit test and draw, at 5,000 and 10,000 actors,
// measured in alternating rounds.
// Targets: at most 8 ms per frame at 5,000; 10,000 at most 2.1 times 5,000.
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

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace {

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

actorPreset crowdPreset() {
    auto image = std::make_shared<CScriptImg>();
    image->img_key = "sprite.png";
    image->img_wait = 4;
    image->img_offset_x = 8;
    image->img_offset_y = 16;
    auto move = std::make_shared<CScriptMove>();
    move->move_x = 0.5;
    move->move_y = 0.25;
    move->grav_x_disable = move->grav_y_disable = true;
    auto hit = std::make_shared<CScriptHit>();
    hit->x1 = -8;
    hit->y1 = -16;
    hit->x2 = 8;
    hit->y2 = 0;
    hit->group = 2;
    hit->target_group = 2;
    auto loop = std::make_shared<CScriptTransition>();
    loop->motion = "m";
    auto attack = std::make_shared<CScriptHit>();
    attack->x1 = -200;
    attack->y1 = -200;
    attack->x2 = 200;
    attack->y2 = 200;
    attack->group = 1;
    attack->target_group = 2;
    auto hold = std::make_shared<CScriptImg>(*image);
    hold->img_wait = 1000000;
    actorPreset preset;
    preset.motion_map["m"] = {move, hit, image, loop}; // hit area and movement set before the wait
    preset.motion_map["attack"] = {attack, hold};
    preset.texture_list = {"sprite.png"};
    preset.xtal_passive = true;
    return preset;
}

const char* const kCrowdScript = "fun passive(a) {\n"
                                 "  x: a.getX();\n"
                                 "  if (x > 800) { a.setPos(x - 800, a.getY()); }\n"
                                 "  a.isHitMap(0);\n"
                                 "}\n"
                                 "fun attack(a) { return a.hitDetect(1); }\n";

// Per-frame samples of one crowd size, gathered over several rounds.
struct Samples {
    std::vector<double> update, hit, draw;
    std::size_t hits = 0; // actors the attacker found in the last frame

    void append(const Samples& more) {
        update.insert(update.end(), more.update.begin(), more.update.end());
        hit.insert(hit.end(), more.hit.begin(), more.hit.end());
        draw.insert(draw.end(), more.draw.begin(), more.draw.end());
        hits = more.hits;
    }
};

struct Split {
    double update, hit, draw;
    std::size_t hits;
};

Split medians(const Samples& s) { return {median(s.update) * 1e3, median(s.hit) * 1e3, median(s.draw) * 1e3, s.hits}; }

// A script error would make the figures meaningless: stop with it.
void stopOnScriptError() {
    if (!xtal::hasException()) return;
    std::fprintf(stderr, "script error: %s\n", xtal::exceptionText(xtal::takeException()).c_str());
    std::exit(1);
}

// One round: a fresh crowd of `actors`, 20 warm-up frames, then `frames` measured ones.
void measure(int actors, const xtal::Value& attackFunction, int frames, Samples& out) {
    CActorManager& manager = CActorManager::instance();
    manager.init();
    for (int i = 0; i < actors; ++i) {
        CActor& actor = *manager.add("crowd", "m", i % 7);
        actor.x = (i * 37) % 800;
        actor.y = 16 + (i * 53) % 584;
    }
    CActor& attacker = *manager.add("crowd", "attack", 0);
    attacker.x = 400;
    attacker.y = 300;
    const xtal::Handle attackerValue(attacker.scriptValue());
    for (int frame = 0; frame < 20 + frames; ++frame) {
        const double t0 = threadSeconds();
        manager.update();
        const double t1 = threadSeconds();
        out.hits = xtal::arraySize(xtal::call(attackFunction, {attackerValue.get()}));
        const double t2 = threadSeconds();
        stopOnScriptError();
        platform::clearScreen();
        manager.render(true, 1000, -1000);
        const double t3 = threadSeconds();
        xtal::collectLight();
        if (frame < 20) continue;
        out.update.push_back(t1 - t0);
        out.hit.push_back(t2 - t1);
        out.draw.push_back(t3 - t2);
    }
    // passive wraps the crowd at the right edge: an actor past it means passive did not run.
    for (const CActor& actor : manager.actors)
        if (actor.x > 801) {
            std::fprintf(stderr, "passive did not run: an actor at x %f\n", actor.x);
            std::exit(1);
        }
}

} // namespace

int main() {
    platform::internal::resetBackBuffer(800, 600);
    CXtalHost::instance();
    registerScriptClasses();
    GameFolder game;
    WorkingDirectory cwd(game.path());
    game.write("data/actor/crowd/code/preset.act", writePreset(crowdPreset()));
    game.write("data/actor/crowd/code/script.xtal", kCrowdScript);
    std::ifstream sprite(std::string(KESTAV_SOURCE_DIR) + "/tests/platform/fixtures/sprite.png", std::ios::binary);
    game.write("data/actor/crowd/tex/sprite.png", std::string(std::istreambuf_iterator<char>(sprite), {}));
    CActorLibrary::instance().loadAll();
    const xtal::Handle attack(CActorLibrary::instance().find("crowd")->scriptMember("attack"));

    // The two sizes take turns, so that a change in the machine's load, and whatever one
    // crowd leaves behind in the heaps for the next, falls on both alike. Each round replaces
    // the whole crowd, so the last round also shows whether a game that keeps creating and
    // destroying actors gets slower.
    constexpr int kRounds = 6;
    Samples fiveSamples, tenSamples, firstRound, lastRound;
    for (int round = 0; round < kRounds; ++round) {
        Samples five, ten;
        measure(5000, attack.get(), 40, five);
        measure(10000, attack.get(), 40, ten);
        if (round == 0) firstRound = ten;
        if (round == kRounds - 1) lastRound = ten;
        fiveSamples.append(five);
        tenSamples.append(ten);
    }
    const Split five = medians(fiveSamples), ten = medians(tenSamples);
    const Split first = medians(firstRound), last = medians(lastRound);
    const double fiveTotal = five.update + five.hit + five.draw;
    const double tenTotal = ten.update + ten.hit + ten.draw;
    std::printf("actors   update ms  hit test ms  draw ms  frame ms  hits\n");
    std::printf("%6d %10.3f %12.3f %8.3f %9.3f %5zu  (target <= 8 ms)\n", 5000, five.update, five.hit, five.draw,
                fiveTotal, five.hits);
    std::printf("%6d %10.3f %12.3f %8.3f %9.3f %5zu\n", 10000, ten.update, ten.hit, ten.draw, tenTotal, ten.hits);
    std::printf("10,000 / 5,000: %.2f (target <= 2.1)\n", tenTotal / fiveTotal);
    std::printf("10,000 actors, round %d / round 1 (crowds replaced in between): %.2f\n", kRounds,
                (last.update + last.hit + last.draw) / (first.update + first.hit + first.draw));
    CActorManager::instance().init();
    return 0;
}

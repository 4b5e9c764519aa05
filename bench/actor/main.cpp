// kestav-bench-actor: N live actors, each with passive on (it reads its position and calls two
// actor methods), looping a motion of an image step (wait 4), a move step and a hit step, all in
// one hit group; one attacker tests that group from a script every frame; one actor-update and one
// sorted actor-draw of 16 x 16 sprites into an 800 x 600 back buffer, headless. Prints the median
// frame time (thread CPU time) split into update, hit test and draw, at 5,000 and 10,000 actors.
// Targets: at most 8 ms per frame at 5,000; 10,000 at most 2.1 times 5,000.
#include "GameFolder.h"
#include "actor/ActorLibrary.h"
#include "actor/ActorManager.h"
#include "actordata/ActorArchive.h"
#include "actordata/MotionSteps.h"
#include "platform/internal/BackBuffer.h"
#include "platform/Graphics.h"
#include "script/ScriptClasses.h"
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

struct Split {
    double update, hit, draw;
    std::size_t hits; // actors the attacker found in the last frame
};

// A script error would make the figures meaningless: stop with it.
void stopOnScriptError() {
    if (!xtal::hasException()) return;
    std::fprintf(stderr, "script error: %s\n", xtal::exceptionText(xtal::takeException()).c_str());
    std::exit(1);
}

Split measure(int actors, const xtal::Value& attackFunction) {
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
    std::vector<double> update, hit, draw;
    std::size_t hits = 0;
    for (int frame = 0; frame < 160; ++frame) {
        const double t0 = threadSeconds();
        manager.update();
        const double t1 = threadSeconds();
        hits = xtal::arraySize(xtal::call(attackFunction, {attackerValue.get()}));
        const double t2 = threadSeconds();
        stopOnScriptError();
        platform::clearScreen();
        manager.render(true, 1000, -1000);
        const double t3 = threadSeconds();
        xtal::collectLight();
        if (frame < 20) continue; // warm-up
        update.push_back(t1 - t0);
        hit.push_back(t2 - t1);
        draw.push_back(t3 - t2);
    }
    // passive wraps the crowd at the right edge: an actor past it means passive did not run.
    for (const CActor& actor : manager.actors)
        if (actor.x > 801) {
            std::fprintf(stderr, "passive did not run: an actor at x %f\n", actor.x);
            std::exit(1);
        }
    return {median(update) * 1e3, median(hit) * 1e3, median(draw) * 1e3, hits};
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

    const Split five = measure(5000, attack.get());
    const Split ten = measure(10000, attack.get());
    const double fiveTotal = five.update + five.hit + five.draw;
    const double tenTotal = ten.update + ten.hit + ten.draw;
    std::printf("actors   update ms  hit test ms  draw ms  frame ms  hits\n");
    std::printf("%6d %10.3f %12.3f %8.3f %9.3f %5zu  (target <= 8 ms)\n", 5000, five.update, five.hit, five.draw,
                fiveTotal, five.hits);
    std::printf("%6d %10.3f %12.3f %8.3f %9.3f %5zu\n", 10000, ten.update, ten.hit, ten.draw, tenTotal, ten.hits);
    std::printf("10,000 / 5,000: %.2f (target <= 2.1)\n", tenTotal / fiveTotal);
    CActorManager::instance().init();
    return 0;
}

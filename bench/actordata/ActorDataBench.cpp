// kestav-bench-actordata: time and peak heap of reading 200 presets of 50 motions x 10 steps,
// beside the time Boost.PropertyTree's XML reader takes to parse the same bytes (the floor: a
// plain XML parse that builds a tree but no records). Target: reading within 3x of the floor.
//
// Heap use is counted by replacing the global allocation functions in this program.
#include "actordata/ActorArchive.h"
#include "actordata/MotionSteps.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <sstream>

namespace {

// Running totals for the replaced allocation functions below: liveBytes is the usable size of
// every block now held, and peakBytes the highest value liveBytes has reached since it was last
// reset.
std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

// Zero-byte requests are raised to one byte so each new returns its own non-null pointer. The
// usable size, not the requested size, is counted so that countedFree subtracts exactly what was
// added. The loop raises the peak only when this total is higher; on failure compare_exchange_weak
// reloads peak, so a race with another thread still keeps the larger value.
void* countedAlloc(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    const std::size_t now = liveBytes += malloc_usable_size(p);
    std::size_t peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {}
    return p;
}

// Deleting null does nothing, as the language requires.
void countedFree(void* p) {
    if (!p) return;
    liveBytes -= malloc_usable_size(p);
    std::free(p);
}

} // namespace

// With these replacements, allocations made through plain and array new and delete anywhere in the
// program are counted, including those made inside the archive reader and Boost.
void* operator new(std::size_t size) { return countedAlloc(size); }
void* operator new[](std::size_t size) { return countedAlloc(size); }
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
// The sized forms ignore the size and count by usable size, like the unsized ones.
void operator delete(void* p, std::size_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { countedFree(p); }

namespace {

// Presets x motions x steps gives 200 x 50 x 10 = 100,000 steps per full read. kRounds is how many
// times each timed job runs; only the best time is kept.
constexpr int kPresets = 200;
constexpr int kMotions = 50;
constexpr int kSteps = 10;
constexpr int kRounds = 5;

// A preset of kMotions motions of kSteps steps drawn from all ten classes; every tenth motion
// reuses the first motion's image step by reference, as shared steps appear in real files.
actorPreset makePreset(int seed) {
    actorPreset preset;
    std::shared_ptr<IScript> sharedImage;
    for (int m = 0; m < kMotions; ++m) {
        Motion motion;
        for (int s = 0; s < kSteps; ++s) {
            // s runs over ten consecutive values, so each motion gets each of the ten step kinds
            // exactly once, in an order shifted by seed and m. For example, seed 3 with m 0 makes
            // step 7 the image step.
            const int k = (seed + m + s) % 10;
            std::shared_ptr<IScript> step;
            // Motion 0 always has an image step and creates the shared one. Only motions 10, 20,
            // 30 and 40 reuse it, because m % 10 == 0 and sharedImage is already set for them.
            if (k == 0 && sharedImage && m % 10 == 0) step = sharedImage;
            else if (k == 0) {
                auto img = std::make_shared<CScriptImg>();
                img->img_key = "motion_" + std::to_string(m) + "_" + std::to_string(s) + ".png";
                img->img_wait = s + 1;
                img->img_offset_x = 32;
                img->img_offset_y = 64;
                if (!sharedImage) sharedImage = img;
                step = img;
            } else if (k == 1) {
                auto move = std::make_shared<CScriptMove>();
                move->move_x = 0.1 * s;
                move->grav_y = 0.35;
                move->grav_y_limit = 12.5;
                step = move;
            } else if (k == 2) {
                auto hit = std::make_shared<CScriptHit>();
                // With s from 0 to 9, the groups run 0 to 9 and the targets 1 to 10. y2 keeps its
                // default.
                hit->x1 = -10, hit->y1 = -40, hit->x2 = 10, hit->group = s % 21, hit->target_group = (s + 1) % 21;
                step = hit;
            } else if (k == 3) {
                auto scaling = std::make_shared<CScriptScaling>();
                scaling->x = scaling->y = 1.25;
                step = scaling;
            } else if (k == 4) {
                auto rotation = std::make_shared<CScriptRotation>();
                rotation->dynamic_z = 2.5;
                step = rotation;
            } else if (k == 5) {
                auto blend = std::make_shared<CScriptBlend>();
                blend->type = 1, blend->factor = 200, blend->dynamic_factor = -5;
                step = blend;
            } else if (k == 6) {
                auto transition = std::make_shared<CScriptTransition>();
                // Each transition points to the next motion, and motion 49 wraps around to
                // motion_0.
                transition->motion = "motion_" + std::to_string((m + 1) % kMotions);
                step = transition;
            } else if (k == 7) {
                auto se = std::make_shared<CScriptSE>();
                se->name = "swing";
                step = se;
            } else if (k == 8) {
                auto xtal = std::make_shared<CScriptXtal>();
                xtal->function_name = "onStep" + std::to_string(s);
                step = xtal;
            } else {
                step = std::make_shared<CScriptExit>();
            }
            motion.push_back(std::move(step));
        }
        preset.motion_map["motion_" + std::to_string(m)] = std::move(motion);
    }
    preset.texture_list = {"a.png", "b.png"};
    preset.xtal_passive = true;
    return preset;
}

// The shortest of kRounds runs of f is kept, so a run slowed by other load on the machine does not
// count.
template <typename F>
double bestSeconds(F&& f) {
    double best = 1e300;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

} // namespace

// The archive text is written once, before and outside any timing.
int main() {
    std::vector<std::string> files;
    std::size_t totalBytes = 0;
    for (int i = 0; i < kPresets; ++i) {
        files.push_back(writePreset(makePreset(i)));
        totalBytes += files.back().size();
    }

    std::size_t readFailures = 0;
    // The vector is local to the lambda, so destroying the loaded presets falls inside each timed
    // round. readFailures adds up over all rounds.
    const double readTime = bestSeconds([&] {
        std::vector<LoadedPreset> presets;
        presets.reserve(files.size());
        for (const auto& bytes : files) {
            std::string error;
            auto loaded = readPreset(bytes, "bench.act", error);
            if (!loaded) {
                ++readFailures;
                std::fprintf(stderr, "%s\n", error.c_str());
                continue;
            }
            presets.push_back(std::move(*loaded));
        }
    });

    std::size_t nodes = 0;
    // tree.size() counts only the top-level children. Summing them keeps the parse's result in use
    // and lets main check that parsing produced something.
    const double floorTime = bestSeconds([&] {
        for (const auto& bytes : files) {
            std::istringstream in(bytes);
            boost::property_tree::ptree tree;
            boost::property_tree::read_xml(in, tree);
            nodes += tree.size();
        }
    });

    // Heap: what reading all presets holds at its peak, and what the kept definitions hold.
    const std::size_t before = liveBytes.load();
    // Resetting the peak to the current live total means that peak minus before measures only the
    // growth while reading. retained is what the kept definitions still hold after the temporaries
    // are freed.
    peakBytes = before;
    std::vector<LoadedPreset> kept;
    for (const auto& bytes : files) {
        std::string error;
        if (auto loaded = readPreset(bytes, "bench.act", error)) kept.push_back(std::move(*loaded));
    }
    const std::size_t peak = peakBytes.load() - before;
    const std::size_t retained = liveBytes.load() - before;

    std::printf("presets: %d of %d motions x %d steps, %.1f MiB of archive text\n", kPresets, kMotions, kSteps,
                totalBytes / 1048576.0);
    std::printf("read presets (Boost.Serialization):  %8.1f ms\n", readTime * 1000);
    std::printf("parse XML (Boost.PropertyTree):      %8.1f ms\n", floorTime * 1000);
    std::printf("ratio read / parse:                  %8.2f (target at most 3)\n", readTime / floorTime);
    std::printf("peak heap while reading all presets: %8.1f MiB\n", peak / 1048576.0);
    std::printf("heap held by the %zu definitions:    %8.1f MiB\n", kept.size(), retained / 1048576.0);
    return readFailures == 0 && nodes > 0 ? 0 : 1;
}

#include "util/FrameProfile.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

namespace profile {
namespace {

// The main thread's CPU time, not the wall clock: other programs on a shared machine (or a
// lockstep wait) would otherwise count as the game's own time.
struct Clock {
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<Clock, duration>;
    static time_point now() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return time_point(std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec));
    }
};

struct State {
    bool running = false;
    bool reportAtExit = false;
    long frames = 0;
    Part current = Part::Other;
    Clock::time_point last{};
    std::array<Clock::duration, static_cast<std::size_t>(Part::Count)> totals{};
    std::array<Clock::duration, static_cast<std::size_t>(Part::Count)> frameStart{}; // totals when the frame began
    FrameTimes lastFrame{};

    void charge(Clock::time_point now) {
        if (running) totals[static_cast<std::size_t>(current)] += now - last;
        last = now;
    }
    std::string report() const {
        const double count = frames > 0 ? static_cast<double>(frames) : 1.0;
        const auto ms = [&](Part part) {
            return std::chrono::duration<double, std::milli>(totals[static_cast<std::size_t>(part)]).count() / count;
        };
        double total = 0;
        for (int p = 0; p < static_cast<int>(Part::Count); ++p) total += ms(static_cast<Part>(p));
        char line[256];
        std::snprintf(line, sizeof line,
                      "profile: %ld frames, mean ms per frame: script %.3f, actors %.3f, map %.3f, drawing %.3f, "
                      "other %.3f, total %.3f",
                      frames, ms(Part::Script), ms(Part::Actors), ms(Part::Map), ms(Part::Drawing), ms(Part::Other), total);
        return line;
    }
    // Printed when the program ends, whichever way it ends (the frame limit, a script's exit()).
    ~State() {
        if (running && reportAtExit) std::fprintf(stderr, "%s\n", report().c_str());
    }
};

State& state() {
    static State s;
    return s;
}

// Made at start-up, so it is destroyed (and reports) after everything made later.
[[maybe_unused]] State& kEarly = state();

} // namespace

void start(bool reportAtExit) {
    State& s = state();
    s.running = detail::running = true;
    s.reportAtExit = reportAtExit;
    s.frames = 0;
    s.totals = {};
    s.frameStart = {};
    s.lastFrame = {};
    s.current = Part::Other;
    s.last = Clock::now();
}

void endFrame() {
    State& s = state();
    if (!s.running) return;
    s.charge(Clock::now());
    ++s.frames;
    for (std::size_t p = 0; p < s.totals.size(); ++p) {
        s.lastFrame[p] = std::chrono::duration<double, std::milli>(s.totals[p] - s.frameStart[p]).count();
        s.frameStart[p] = s.totals[p];
    }
}

FrameTimes lastFrame() { return state().lastFrame; }

void Scope::open(Part part) {
    State& s = state();
    active_ = true;
    s.charge(Clock::now());
    previous_ = s.current;
    s.current = part;
}

void Scope::close() {
    State& s = state();
    s.charge(Clock::now());
    s.current = previous_;
}

} // namespace profile

// Netplay figures, in one run:
//  1. the queue that hands key packets from the read strand to the main thread: Boost's lock-free
//     queue against a deque behind a mutex, one producer and one consumer thread, side by side;
//  2. a lockstep soak: two peers in this process linked over loopback play FRAMES frames (default
//     100,000) of random input, unpaced, with a state hash every frame. Prints frames per second,
//     the time a frame waits for its peer, resident memory at a tenth and at the end, and whether
//     a desync was reported (it must not be).
// Usage: kestav-bench-netplay [FRAMES]
#include "net/P2P.h"

#include <boost/lockfree/queue.hpp>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Packet {
    std::int32_t keys, slot;
};

template <class Push, class Pop> double queueSeconds(long count, Push push, Pop pop) {
    const auto start = Clock::now();
    std::thread producer([&] {
        for (long i = 0; i < count; ++i) push(Packet{static_cast<std::int32_t>(i), 0});
    });
    long taken = 0;
    Packet p;
    while (taken < count)
        if (pop(p)) ++taken;
    producer.join();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct Side {
    CP2P* peer;
    long frames;
    std::mt19937 device;
    std::uint64_t state = 1469598103934665603ull;
    double waitedSeconds = 0, longestWait = 0;
    long kibAtTenth = 0;
    void run() {
        peer->setStateHash([this] { return state; });
        long done = 0;
        while (done < frames && peer->isConnection()) {
            const auto start = Clock::now();
            const auto words = peer->exchangeWords(static_cast<std::int32_t>(device() & 0x3fff), [] { return true; });
            if (!words) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            const double waited = std::chrono::duration<double>(Clock::now() - start).count();
            waitedSeconds += waited;
            longestWait = std::max(longestWait, waited);
            for (std::int32_t w : *words) state = (state ^ static_cast<std::uint32_t>(w)) * 1099511628211ull;
            peer->endFrame();
            if (++done == frames / 10) kibAtTenth = residentKiB();
        }
        frames = done;
    }
};

} // namespace

int main(int argc, char** argv) {
    const long frames = argc > 1 ? std::atol(argv[1]) : 100000;

    constexpr long kPackets = 2000000;
    boost::lockfree::queue<Packet> lockFree(64);
    const double lockFreeSeconds = queueSeconds(
        kPackets, [&](Packet p) { while (!lockFree.push(p)) {} }, [&](Packet& p) { return lockFree.pop(p); });
    std::mutex m;
    std::deque<Packet> deque;
    const double lockedSeconds = queueSeconds(
        kPackets,
        [&](Packet p) {
            std::lock_guard guard(m);
            deque.push_back(p);
        },
        [&](Packet& p) {
            std::lock_guard guard(m);
            if (deque.empty()) return false;
            p = deque.front();
            deque.pop_front();
            return true;
        });
    std::printf("key-packet queue, %ld packets: lock-free %.1f ns each, locked deque %.1f ns each, ratio %.2f\n",
                kPackets, lockFreeSeconds * 1e9 / kPackets, lockedSeconds * 1e9 / kPackets,
                lockedSeconds / lockFreeSeconds);

    std::vector<std::function<void()>> guestTasks;
    std::mutex guestLock;
    CP2P host([](std::function<void()>) {}), guest([&](std::function<void()> t) {
        std::lock_guard guard(guestLock);
        guestTasks.push_back(std::move(t));
    });
    host.startAccept(0, [](bool) {});
    guest.connect("127.0.0.1", host.localPort(), [](bool) {});
    while (!host.isConnection() || !guest.isConnection()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    guest.startKeySync();
    const long kibAtStart = residentKiB();
    Side h{&host, frames, std::mt19937(1)}, g{&guest, frames, std::mt19937(2)};
    const auto start = Clock::now();
    std::thread guestThread([&] { g.run(); });
    h.run();
    guestThread.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    host.pumpEvents();
    guest.pumpEvents();
    const bool inStep = h.state == g.state && !host.desyncFrame() && !guest.desyncFrame();
    std::printf("lockstep soak: %ld frames in %.2f s (%.0f frames/s unpaced, two peers on two cores' worth)\n",
                h.frames, seconds, h.frames / seconds);
    std::printf("  wait for the peer per frame: host mean %.1f us, longest %.2f ms\n", h.waitedSeconds * 1e6 / h.frames,
                h.longestWait * 1e3);
    std::printf("  resident memory: %ld KiB at the start, %ld KiB at a tenth, %ld KiB at the end\n", kibAtStart,
                h.kibAtTenth, residentKiB());
    std::printf("  %s\n", inStep ? "in step: same state hash on both sides, no desync reported"
                                 : "OUT OF STEP: the states differ or a desync was reported");
    return inStep && h.frames == frames ? 0 : 1;
}

// CP2P over real sockets on loopback: connecting, text messages handed to the main thread, the
// errors scripts see, disconnection, replaced sockets, ordered writes, the input lockstep (also
// through a relay that delays every line), hostile peers and a peer that goes away mid-wait.
#include "Relay.h"

#include "net/P2P.h"
#include "scene/SceneManager.h"

#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using boost::asio::ip::tcp;

// Runs the scene manager's one-shot tasks, as the frame loop does, until `done` or 10 s.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        CSceneManager::instance().runSlots();
        if (done()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// Tasks for a CP2P driven by a thread of the test's own (its "main thread").
class Inbox {
public:
    CP2P::TaskQueue queue() {
        return [this](std::function<void()> task) {
            std::lock_guard lock(m_);
            tasks_.push_back(std::move(task));
        };
    }
    void run() {
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard lock(m_);
            tasks.swap(tasks_);
        }
        for (auto& t : tasks) t();
    }

private:
    std::mutex m_;
    std::vector<std::function<void()>> tasks_;
};

struct Result {
    int calls = 0;
    bool ok = false;
    CP2P::ResultHandler handler() {
        return [this](bool value) {
            ++calls;
            ok = value;
        };
    }
};

// Host listening on a free port and guest connected to it, both handled on this thread.
struct Linked {
    CP2P host, guest;
    Result accepted, connected;
    Linked() {
        host.startAccept(0, accepted.handler());
        guest.connect("127.0.0.1", host.localPort(), connected.handler());
        EXPECT_TRUE(pumpUntil([&] { return accepted.calls && connected.calls; }));
        EXPECT_TRUE(accepted.ok && connected.ok);
    }
};

// The same link where the guest's tasks go through its own inbox, run here too. True once both
// sides have their result.
bool linkWithInbox(CP2P& host, CP2P& guest, Inbox& guestInbox) {
    Result accepted, connected;
    host.startAccept(0, accepted.handler());
    guest.connect("127.0.0.1", host.localPort(), connected.handler());
    return pumpUntil([&] {
        guestInbox.run();
        return accepted.calls && connected.calls;
    });
}

TEST(P2P, ConnectsAndHandsTextToTheMainThread) {
    CP2P host, guest;
    EXPECT_FALSE(host.isConnection());
    EXPECT_EQ(-1, host.isKeySync());
    Result accepted, connected;
    host.startAccept(0, accepted.handler());
    ASSERT_NE(0, host.localPort());
    guest.connect("127.0.0.1", host.localPort(), connected.handler());
    ASSERT_TRUE(pumpUntil([&] { return accepted.calls && connected.calls; }));
    EXPECT_TRUE(accepted.ok && connected.ok);
    EXPECT_TRUE(host.isConnection() && guest.isConnection());
    EXPECT_EQ(0, host.localPort()) << "one peer only: the listening socket is closed";

    const auto mainThread = std::this_thread::get_id();
    std::vector<std::string> texts;
    bool onMainThread = true;
    host.setRecvHandler([&](const std::string& text) {
        texts.push_back(text);
        onMainThread = onMainThread && std::this_thread::get_id() == mainThread;
    });
    guest.sendString("a,b");
    guest.sendMessage("x,ignored\n");
    guest.sendMessage("\n");
    guest.sendMessage("s,\n");
    guest.sendString("\x82\xa0 last");
    ASSERT_TRUE(pumpUntil([&] { return texts.size() == 3; }));
    EXPECT_EQ((std::vector<std::string>{"a,b", "", "\x82\xa0 last"}), texts);
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(1, accepted.calls) << "each handler runs once";
}

TEST(P2P, ScriptErrorsOfAcceptAndConnect) {
    CP2P a, b;
    Result first;
    a.startAccept(0, first.handler());
    const int port = a.localPort();
    Result second;
    try {
        b.startAccept(port, second.handler()); // address reuse does not let two listen at once
        FAIL() << "a port in use";
    } catch (const boost::system::system_error& e) {
        EXPECT_EQ(0, std::string(e.what()).rfind("bind", 0)) << e.what();
    }
    // Neither a numeric address nor the form of a host name: refused at once.
    for (const char* address : {"127.0.0.1.5", "", "1.2.3.4:80", "two words", "a..b", ".x", "host_name"}) {
        EXPECT_THROW(b.connect(address, port, second.handler()), std::invalid_argument) << address;
    }
    EXPECT_THROW(b.connect("127.0.0.1", 70000, second.handler()), std::invalid_argument);
    EXPECT_THROW(b.startAccept(-1, second.handler()), std::invalid_argument);
    EXPECT_EQ(0, second.calls) << "a refused call queues no handler";

    // A connect that fails asynchronously: nobody listens on a port just closed.
    a.stopAccept();
    ASSERT_TRUE(pumpUntil([&] { return first.calls == 1; }));
    EXPECT_FALSE(first.ok) << "the stopped accept reports false";
    b.connect("127.0.0.1", port, second.handler());
    ASSERT_TRUE(pumpUntil([&] { return second.calls == 1; }));
    EXPECT_FALSE(second.ok);
    EXPECT_FALSE(b.isConnection());
}

// A host name is looked up without blocking the caller; one that resolves connects like its
// address, one that finds nothing gives the handler false.
TEST(P2P, ConnectsToAHostName) {
    CP2P host, guest;
    Result accepted, connected;
    host.startAccept(0, accepted.handler());
    guest.connect("localhost", host.localPort(), connected.handler());
    ASSERT_TRUE(pumpUntil([&] { return accepted.calls && connected.calls; }));
    EXPECT_TRUE(accepted.ok && connected.ok);
    EXPECT_TRUE(guest.isConnection());

    CP2P lost;
    Result failed;
    lost.connect("no-such-host.invalid", 7000, failed.handler());
    ASSERT_TRUE(pumpUntil([&] { return failed.calls == 1; }, 60s));
    EXPECT_FALSE(failed.ok);
    EXPECT_FALSE(lost.isConnection());

    // A look-up replaced by a new connect or a disconnect reports false and touches nothing.
    Result replaced;
    lost.connect("localhost", host.localPort(), replaced.handler());
    lost.disconnect();
    ASSERT_TRUE(pumpUntil([&] { return replaced.calls == 1; }));
    EXPECT_FALSE(lost.isConnection());
}

TEST(P2P, HostNamesAreToldFromMistakes) {
    for (const char* name : {"localhost", "example.org", "my-pc", "a1.b2.c3", "fully.qualified."})
        EXPECT_TRUE(CP2P::isHostName(name)) << name;
    for (const char* name : {"", ".", "1.2.3.4.5", "10", "a b", "a:80", "a..b", "\x82\xa0", "x.12."})
        EXPECT_FALSE(CP2P::isHostName(name)) << name;
}

TEST(P2P, ConnectsOverIPv6Loopback) {
    CP2P host, guest;
    Result accepted, connected;
    host.startAccept(0, accepted.handler());
    guest.connect("::1", host.localPort(), connected.handler());
    ASSERT_TRUE(pumpUntil([&] { return connected.calls == 1; }));
    // The host listens on IPv4 only, so an IPv6 connect is refused: the handler says so.
    EXPECT_FALSE(connected.ok);
    EXPECT_FALSE(guest.isConnection());
}

TEST(P2P, DisconnectEndsBothSidesAndClearsTheReceiveHandler) {
    Linked link;
    int received = 0;
    link.host.setRecvHandler([&](const std::string&) { ++received; });
    link.guest.setRecvHandler([&](const std::string&) { ++received; });
    // Lines that left before the connection closed still reach the handler.
    link.guest.sendString("last words");
    link.guest.disconnect();
    EXPECT_FALSE(link.guest.isConnection());
    ASSERT_TRUE(pumpUntil([&] { return !link.host.isConnection(); }));
    ASSERT_TRUE(pumpUntil([&] { return received == 1; }));

    // A new link: both handlers were cleared, so nothing is called until one is set again.
    Result accepted, connected;
    link.host.startAccept(0, accepted.handler());
    link.guest.connect("127.0.0.1", link.host.localPort(), connected.handler());
    ASSERT_TRUE(pumpUntil([&] { return accepted.ok && connected.ok; }));
    link.guest.sendString("unheard");
    link.host.sendString("unheard");
    pumpUntil([] { return false; }, 200ms);
    EXPECT_EQ(1, received);
    link.host.setRecvHandler([&](const std::string&) { ++received; });
    link.guest.sendString("heard");
    EXPECT_TRUE(pumpUntil([&] { return received == 2; }));
}

TEST(P2P, AReplacedSocketsPendingWorkDoesNotActOnItsSuccessor) {
    Linked link;
    // The guest connects again without disconnecting: its old connection's read ends with an
    // error, which must not drop the new connection.
    CP2P other;
    Result accepted, connected;
    other.startAccept(0, accepted.handler());
    link.guest.connect("127.0.0.1", other.localPort(), connected.handler());
    ASSERT_TRUE(pumpUntil([&] { return accepted.calls && connected.calls; }));
    EXPECT_TRUE(connected.ok);
    ASSERT_TRUE(pumpUntil([&] { return !link.host.isConnection(); })) << "the old peer sees the close";
    pumpUntil([] { return false; }, 100ms);
    EXPECT_TRUE(link.guest.isConnection());
    std::string heard;
    other.setRecvHandler([&](const std::string& text) { heard = text; });
    link.guest.sendString("still here");
    EXPECT_TRUE(pumpUntil([&] { return heard == "still here"; }));

    // An accept replaced by another: the first reports false. A connect dropped by disconnect
    // at once reports once, whichever way the race went, and leaves no connection behind.
    Result one, two, three;
    CP2P host;
    host.startAccept(0, one.handler());
    host.startAccept(0, two.handler());
    ASSERT_TRUE(pumpUntil([&] { return one.calls == 1; }));
    EXPECT_FALSE(one.ok);
    CP2P guest;
    guest.connect("127.0.0.1", host.localPort(), three.handler());
    guest.disconnect();
    ASSERT_TRUE(pumpUntil([&] { return three.calls == 1 && two.calls == 1; }));
    pumpUntil([] { return false; }, 100ms);
    EXPECT_EQ(1, three.calls);
    EXPECT_FALSE(guest.isConnection());
}

TEST(P2P, LinesKeepTheirOrderAndNeverMix) {
    Linked link;
    std::vector<std::string> texts;
    link.host.setRecvHandler([&](const std::string& text) { texts.push_back(text); });
    std::vector<std::string> sent;
    for (int i = 0; i < 2000; ++i) {
        sent.push_back(std::to_string(i) + std::string(static_cast<std::size_t>(i * 37 % 3000), 'a' + i % 26));
        link.guest.sendString(sent.back());
    }
    ASSERT_TRUE(pumpUntil([&] { return texts.size() == sent.size(); }, 30s));
    EXPECT_EQ(sent, texts);
}

// Both sides of a lockstep game: each runs `frames` exchanged frames on its own thread, feeding
// frame f's local word `seed + f`, and records the two words of each frame.
struct LockstepSide {
    CP2P* peer;
    std::int32_t seed;
    std::vector<std::array<std::int32_t, 2>> words;
    void run(int frames) {
        int frame = 0;
        while (static_cast<int>(words.size()) < frames && peer->isConnection()) {
            const auto w = peer->exchangeWords(seed + frame, [] { return true; });
            if (!w) {
                std::this_thread::sleep_for(1ms); // local play until the sync has started
                continue;
            }
            words.push_back(*w);
            ++frame;
        }
    }
};

void checkLockstep(const LockstepSide& host, const LockstepSide& guest, int frames) {
    ASSERT_EQ(static_cast<std::size_t>(frames), host.words.size());
    ASSERT_EQ(host.words, guest.words) << "both machines use the same words in the same frame";
    for (int f = 0; f < frames; ++f) {
        const std::array<std::int32_t, 2> expected =
            f < 3 ? std::array<std::int32_t, 2>{0, 0} : std::array<std::int32_t, 2>{host.seed + f - 3, guest.seed + f - 3};
        ASSERT_EQ(expected, host.words[f]) << "frame " << f;
    }
}

TEST(P2P, LockstepGivesBothMachinesTheSameWordsThreeFramesLater) {
    for (const bool hostRequests : {true, false}) {
        Inbox guestInbox;
        CP2P host, guest(guestInbox.queue());
        ASSERT_TRUE(linkWithInbox(host, guest, guestInbox));
        (hostRequests ? host : guest).startKeySync();
        LockstepSide h{&host, 1000, {}}, g{&guest, 5000, {}};
        std::thread guestThread([&] { g.run(2000); });
        h.run(2000);
        guestThread.join();
        checkLockstep(h, g, 2000);
        EXPECT_EQ(0, host.isKeySync());
        EXPECT_EQ(1, guest.isKeySync());
        host.stopKeySync();
        guest.stopKeySync();
        EXPECT_EQ(-1, host.isKeySync());
        EXPECT_EQ(-1, guest.isKeySync());
        EXPECT_FALSE(host.exchangeWords(1, {})) << "local play again";
    }
}

// 100 ms each way and up to 40 ms of jitter on top: lines arrive late and unevenly, never out of
// order, and both sides still use the same words in every frame.
TEST(P2P, LockstepThroughARelayThatDelaysEveryLine) {
    Inbox guestInbox;
    CP2P host, guest(guestInbox.queue());
    Result accepted, connected;
    host.startAccept(0, accepted.handler());
    Relay relay(host.localPort(), 100ms, 40ms);
    guest.connect("127.0.0.1", relay.port(), connected.handler());
    ASSERT_TRUE(pumpUntil([&] {
        guestInbox.run();
        return accepted.calls && connected.calls;
    }));
    guest.startKeySync();
    LockstepSide h{&host, 1, {}}, g{&guest, 7001, {}};
    const auto start = std::chrono::steady_clock::now();
    std::thread guestThread([&] { g.run(60); });
    h.run(60);
    guestThread.join();
    checkLockstep(h, g, 60);
    // Every frame past the first three waits for a line 100 ms on its way, three frames per lap.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1500ms);
}

TEST(P2P, AWaitEndsWithZerosWhenThePeerGoesOrTheWindowCloses) {
    Inbox guestInbox;
    auto host = std::make_unique<CP2P>();
    auto guest = std::make_unique<CP2P>(guestInbox.queue());
    ASSERT_TRUE(linkWithInbox(*host, *guest, guestInbox));
    host->startKeySync();
    ASSERT_TRUE(pumpUntil([&] { return guest->exchangeWords(0, {}).has_value(); }));
    ASSERT_TRUE(pumpUntil([&] { return host->exchangeWords(0, {}).has_value(); }));
    // Both ran frame 1, which sent the keys of frame 4; the host runs on to frame 4 and then
    // waits for the guest, who is silent.
    for (int f = 0; f < 3; ++f) ASSERT_TRUE(host->exchangeWords(0, {}));
    int polls = 0;
    const auto words = host->exchangeWords(3, [&] { return ++polls < 50; });
    EXPECT_EQ((std::array<std::int32_t, 2>{0, 0}), words);
    EXPECT_EQ(50, polls) << "the window closing ends the wait";
    EXPECT_TRUE(host->isConnection());

    // The guest's process goes away while the host waits.
    std::thread killer([&] {
        std::this_thread::sleep_for(100ms);
        guest.reset();
    });
    const auto waited = host->exchangeWords(4, [] { return true; });
    killer.join();
    EXPECT_EQ((std::array<std::int32_t, 2>{0, 0}), waited);
    EXPECT_FALSE(host->isConnection());
    EXPECT_EQ(-1, host->isKeySync());
    EXPECT_FALSE(host->exchangeWords(5, {})) << "the game goes on in local play";
}

TEST(P2P, FramesWhoseWordsArrivedBeforeThePeerLeftStillRunInStep) {
    Inbox guestInbox;
    CP2P host;
    auto guest = std::make_unique<CP2P>(guestInbox.queue());
    ASSERT_TRUE(linkWithInbox(host, *guest, guestInbox));
    host.startKeySync();
    // The guest runs six frames, as far as the host's words reach, and quits; the host has run
    // three and finds the connection closed before its fourth.
    LockstepSide h{&host, 100, {}}, g{guest.get(), 500, {}};
    std::thread guestThread([&] { g.run(6); });
    h.run(3);
    guestThread.join();
    ASSERT_EQ(6u, g.words.size());
    guest.reset();
    ASSERT_TRUE(pumpUntil([&] { return !host.isConnection(); }));
    // The guest's words for frames 3 to 8 left before it closed: those frames still run in step.
    for (int f = 3; f < 9; ++f) {
        EXPECT_EQ(0, host.isKeySync()) << "frame " << f;
        const auto words = host.exchangeWords(100 + f, [] { return true; });
        EXPECT_EQ((std::array<std::int32_t, 2>{100 + f - 3, 500 + f - 3}), words) << "frame " << f;
        if (f < 6) {
            EXPECT_EQ(g.words[f], words) << "frame " << f;
        }
    }
    EXPECT_EQ((std::array<std::int32_t, 2>{0, 0}), host.exchangeWords(109, [] { return true; }));
    EXPECT_EQ(-1, host.isKeySync());
    EXPECT_FALSE(host.exchangeWords(110, {})) << "then local play";
}

// In the lockstep and in rollback mode (where the hash of each frame goes out once it is confirmed).
TEST(P2P, DesyncIsReportedOnceNamingTheFirstDifferingFrame) {
    for (const std::int32_t rollback : {0, 8}) {
        SCOPED_TRACE(rollback);
        Inbox guestInbox;
        CP2P host, guest(guestInbox.queue());
        ASSERT_TRUE(linkWithInbox(host, guest, guestInbox));
        std::int64_t hostFrame = 0, guestFrame = 0;
        host.setStateHash([&] { return static_cast<std::uint64_t>(hostFrame * 7); });
        guest.setStateHash([&] { return static_cast<std::uint64_t>(guestFrame * 7 + (guestFrame >= 50 ? 1 : 0)); });
        host.startKeySync(rollback);
        testing::internal::CaptureStdout();
        auto play = [](CP2P& peer, std::int64_t& frame) {
            while (frame < 100) {
                if (peer.exchangeWords(0, {})) ++frame;
                peer.endFrame();
                if (frame == 0) std::this_thread::sleep_for(1ms);
            }
            // Let the last hash lines arrive.
            const auto end = std::chrono::steady_clock::now() + 2s;
            while (!peer.desyncFrame() && std::chrono::steady_clock::now() < end) {
                peer.pumpEvents();
                std::this_thread::sleep_for(1ms);
            }
        };
        std::thread guestThread([&] { play(guest, guestFrame); });
        play(host, hostFrame);
        guestThread.join();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(50, host.desyncFrame());
        EXPECT_EQ(50, guest.desyncFrame());
        EXPECT_EQ("desync: first differing frame 50\ndesync: first differing frame 50\n", out);
        EXPECT_EQ(rollback, host.rollback());
        EXPECT_EQ(rollback, guest.rollback());
    }
}

// The peer quits; this side still runs the frames whose words had arrived, but the game can see
// that the peer has gone (isConnection) and act on it, so those frames are not compared with the
// hashes the peer sent: the end of a match is no desync.
TEST(P2P, FramesRunAfterThePeerLeftAreNotCheckedForDesync) {
    Inbox guestInbox;
    CP2P host;
    auto guest = std::make_unique<CP2P>(guestInbox.queue());
    ASSERT_TRUE(linkWithInbox(host, *guest, guestInbox));
    std::int64_t hostFrame = 0, guestFrame = 0;
    // Once the peer has gone, the host's game goes its own way (back to its title, say).
    host.setStateHash([&] { return static_cast<std::uint64_t>(host.isConnection() ? hostFrame : 1000 + hostFrame); });
    guest->setStateHash([&] { return static_cast<std::uint64_t>(guestFrame); });
    host.startKeySync();
    testing::internal::CaptureStdout();
    auto play = [](CP2P& peer, std::int64_t& frame, std::int64_t last) {
        while (frame < last) {
            if (peer.exchangeWords(0, [] { return true; })) ++frame;
            peer.endFrame();
            if (frame == 0) std::this_thread::sleep_for(1ms);
        }
    };
    std::thread guestThread([&] { play(*guest, guestFrame, 6); });
    play(host, hostFrame, 3);
    guestThread.join();
    guest.reset(); // quits after its sixth frame; its hashes of frames 1 to 6 have left
    ASSERT_TRUE(pumpUntil([&] { return !host.isConnection(); }));
    play(host, hostFrame, 9); // frames 4 to 9 run on the words that arrived
    host.pumpEvents();
    EXPECT_FALSE(host.desyncFrame());
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// A long game of random input on both sides with state hashes every frame: no desync, the same
// words on both machines, and memory that does not grow with the frames played.
TEST(P2P, SoakOfTwentyThousandFramesStaysInStepWithFlatMemory) {
    const int kFrames = std::getenv("SOAK_FRAMES") ? std::atoi(std::getenv("SOAK_FRAMES")) : 20000;
    Inbox guestInbox;
    CP2P host, guest(guestInbox.queue());
    ASSERT_TRUE(linkWithInbox(host, guest, guestInbox));
    struct Side {
        int frames;
        CP2P* peer;
        std::mt19937 device;       // this machine's player pressing keys
        std::uint64_t state = 0;   // the simulation: a hash of every word it was fed
        std::vector<std::array<std::int32_t, 2>> words;
        long kibAtTenth = 0, kibAtEnd = 0;
        void run() {
            peer->setStateHash([this] { return state; });
            while (static_cast<int>(words.size()) < frames && peer->isConnection()) {
                const auto w = peer->exchangeWords(static_cast<std::int32_t>(device() & 0x3fff), [] { return true; });
                if (!w) {
                    std::this_thread::sleep_for(1ms);
                    continue;
                }
                for (std::int32_t word : *w) state = (state ^ static_cast<std::uint32_t>(word)) * 1099511628211ull;
                words.push_back(*w);
                peer->endFrame();
                if (static_cast<int>(words.size()) == frames / 10) kibAtTenth = residentKiB();
            }
            kibAtEnd = residentKiB();
        }
    };
    Side h{kFrames, &host, std::mt19937(1), 0, {}}, g{kFrames, &guest, std::mt19937(2), 0, {}};
    h.words.reserve(kFrames);
    g.words.reserve(kFrames);
    guest.startKeySync();
    testing::internal::CaptureStdout();
    std::thread guestThread([&] { g.run(); });
    h.run();
    guestThread.join();
    std::this_thread::sleep_for(200ms);
    host.pumpEvents();
    guest.pumpEvents();
    EXPECT_EQ("", testing::internal::GetCapturedStdout()) << "no desync line";
    EXPECT_FALSE(host.desyncFrame());
    EXPECT_FALSE(guest.desyncFrame());
    EXPECT_EQ(h.words, g.words);
    EXPECT_EQ(h.state, g.state);
    // Both sides share this process: growth of either shows. A megabyte is far below what a
    // leak of a few bytes per line would cost over 18,000 frames of four lines each. (Under the
    // sanitizers the process grows anyway: freed memory waits in AddressSanitizer's quarantine,
    // and ThreadSanitizer keeps a history of accesses.)
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(h.kibAtEnd - h.kibAtTenth, 1024) << h.kibAtTenth << " KiB -> " << h.kibAtEnd << " KiB";
#endif
}

// A peer that is not the engine: a plain socket writing whatever it likes.
TEST(P2P, AHostilePeerNeverTakesTheGameDown) {
    struct Case {
        const char* what;
        std::string bytes;
        bool dropped; // the engine ends the connection
    };
    const Case kCases[] = {
        {"key lines with letters, slot 8, too few fields",
         "k,abc,4\nk,5,8\nk,5\nk,1,x\nk,-1,99999999999\nk,7,\nk,3,4x\n", false},
        {"garbage bytes", std::string("\0\xff\x01,,,\r\n\x80k,\n,,\n", 15), false},
        {"a line of 1 MiB", std::string(1 << 20, 'k') + "\n", true},
        {"an endless line", std::string(200000, 's'), true},
        {"closing mid-line", "s,half a li", true},
    };
    for (const Case& c : kCases) {
        CP2P host;
        Result accepted;
        host.startAccept(0, accepted.handler());
        std::vector<std::string> texts;
        boost::asio::io_context io;
        tcp::socket hostile(io);
        hostile.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), host.localPort()));
        ASSERT_TRUE(pumpUntil([&] { return accepted.ok; })) << c.what;
        host.setRecvHandler([&](const std::string& text) { texts.push_back(text); });
        host.startKeySync();
        boost::system::error_code ec;
        boost::asio::write(hostile, boost::asio::buffer(c.bytes), ec);
        if (std::string(c.what) == "closing mid-line") hostile.close();
        if (c.dropped) {
            EXPECT_TRUE(pumpUntil([&] { return !host.isConnection(); })) << c.what;
        } else {
            boost::asio::write(hostile, boost::asio::buffer(std::string("s,alive\n")), ec);
            ASSERT_TRUE(pumpUntil([&] { return !texts.empty(); })) << c.what;
            EXPECT_EQ("alive", texts.back()) << c.what;
            EXPECT_TRUE(host.isConnection()) << c.what;
            host.pumpEvents();
            for (int slot = 3; slot < 8; ++slot) // 0 to 2 hold the zeros of the start
                EXPECT_EQ(net::KeyRing::kEmpty, host.keyRing().slot(slot).remote) << c.what << " slot " << slot;
        }
    }
}

TEST(P2P, KeyLinesOfTheHostileKindAreDroppedButValidOnesFillTheRing) {
    CP2P host;
    Result accepted;
    host.startAccept(0, accepted.handler());
    boost::asio::io_context io;
    tcp::socket peer(io);
    peer.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), host.localPort()));
    ASSERT_TRUE(pumpUntil([&] { return accepted.ok; }));
    // The peer answers a sync request the way the engine does and sends its keys.
    host.startKeySync();
    boost::asio::streambuf request;
    boost::asio::read_until(peer, request, '\n');
    boost::asio::write(peer, boost::asio::buffer(std::string("ok_sync\nk,9,3\nk,5,8\nk,x,4\nk,6,4\n")));
    std::vector<std::array<std::int32_t, 2>> words;
    while (words.size() < 5) {
        const auto w = host.exchangeWords(static_cast<std::int32_t>(words.size()) + 1, [] { return true; });
        if (w) words.push_back(*w);
    }
    EXPECT_EQ((std::vector<std::array<std::int32_t, 2>>{{0, 0}, {0, 0}, {0, 0}, {1, 9}, {2, 6}}), words);
}

} // namespace

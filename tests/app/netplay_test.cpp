// Netplay end to end: real engine processes linked over loopback, with the test as a third party
// where it needs one (a hostile peer).
#include "EngineProcess.h"
#include "Relay.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Seconds a two-engine run may take: a few in a normal build, close to a minute under
// ThreadSanitizer on a busy machine.
constexpr int kSlowLimit = 240;

// Every NAME in `text` replaced by `value`.
std::string replaced(std::string text, const std::string& name, int value) {
    for (std::size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), std::to_string(value));
    return text;
}

std::string withPort(std::string text, int port) { return replaced(std::move(text), "PORT", port); }

const char* kTextHost = R"(net: getNetworkManager();
init: fun(scene) {
  net.setRecvHandler(fun(text) {
    ("host got: " ~ text).p;
    if (text == "bye") { exit(); }
    net.sendString("echo," ~ text);
  });
  net.startAccept(PORT, fun(ok) { ("accepted: " ~ ok.to_s).p; });
  "listening".p;
}
passive: fun(scene) { }
)";

const char* kTextGuest = R"(net: getNetworkManager();
seen: [false];
init: fun(scene) {
  net.setRecvHandler(fun(text) {
    ("guest got: " ~ text).p;
    if (text == "echo,") { net.sendString("bye"); }
  });
  connect();
}
// Until the host listens, connecting fails; the guest tries again.
connect: fun() {
  net.connect("127.0.0.1", PORT, fun(ok) {
    if (!ok) { connect(); return; }
    "connected".p;
    net.sendString("a,b");
    net.sendString("");
  });
}
passive: fun(scene) {
  if (net.isConnection()) { seen[0] = true; }
  if (seen[0] && !net.isConnection()) { "closed".p; exit(); }
}
)";

TEST(Netplay, TwoEnginesExchangeTextMessages) {
    const int port = freePort();
    GameFolder hostGame, guestGame;
    hostGame.write("data/scene/start.xtal", withPort(kTextHost, port));
    guestGame.write("data/scene/start.xtal", withPort(kTextGuest, port));
    EngineProcess host(hostGame, {"--frames", "10000000"});
    EngineProcess guest(guestGame, {"--frames", "10000000"});
    EXPECT_EQ(0, host.wait());
    EXPECT_EQ(0, guest.wait());
    EXPECT_EQ("listening\naccepted: true\nhost got: a,b\nhost got: \nhost got: bye\n", host.out()) << host.err();
    EXPECT_EQ("connected\nguest got: echo,a,b\nguest got: echo,\nclosed\n", guest.out()) << guest.err();
}

TEST(Netplay, NetworkErrorsAreScriptErrorsAndTheGameGoesOn) {
    const int port = freePort();
    GameFolder game;
    game.write("data/scene/start.xtal", withPort(R"(net: getNetworkManager();
frames: [0];
init: fun(scene) { }
passive: fun(scene) {
  frames[0] = frames[0] + 1;
  if (frames[0] == 1) { net.connect("localhost:80", PORT, fun(ok) { }); }
  if (frames[0] == 2) { net.startAccept(PORT, fun(ok) { }); net.startAccept(PORT, fun(ok) { }); }
  if (frames[0] == 3) { net.connect("127.0.0.1", 70000, fun(ok) { }); }
  if (frames[0] == 4) { net.connect("127.0.0.1", PORT, "not a function"); }
  if (frames[0] == 5) { "still running".p; exit(); }
}
)",
                                                 port));
    EngineProcess engine(game, {"--frames", "100"});
    EXPECT_EQ(0, engine.wait());
    const std::string out = engine.out();
    EXPECT_NE(std::string::npos, out.find("connect: \"localhost:80\" is neither a numeric IPv4 or IPv6 address nor a host name")) << out;
    EXPECT_NE(std::string::npos, out.find("bind: ")) << out;
    EXPECT_NE(std::string::npos, out.find("connect: port 70000 is outside 0 to 65535")) << out;
    EXPECT_NE(std::string::npos, out.find("connect")) << out;
    EXPECT_NE(std::string::npos, out.find("still running")) << out;
}

// The engine as host, the test as a peer that is not the engine.
const char* kWatchfulHost = R"(net: getNetworkManager();
seen: [false];
init: fun(scene) {
  net.setRecvHandler(fun(text) { ("got " ~ text.data_size.to_s ~ " bytes").p; });
  net.startAccept(PORT, fun(ok) { ("accepted: " ~ ok.to_s).p; });
  "listening".p;
}
passive: fun(scene) {
  if (net.isConnection()) { seen[0] = true; }
  if (seen[0] && !net.isConnection()) {
    if (seen.size == 2) { exit(); }
    "dropped".p;
    seen.push_back(true);
  }
}
)";

TEST(Netplay, AHostilePeerIsCutOffAndTheEngineGoesOn) {
    const int port = freePort();
    GameFolder game;
    game.write("data/scene/start.xtal", withPort(kWatchfulHost, port));
    EngineProcess engine(game, {"--frames", "100000000"});
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket peer(io);
    boost::system::error_code ec;
    const auto end = std::chrono::steady_clock::now() + 30s;
    do { // until the engine listens
        std::this_thread::sleep_for(5ms);
        peer.close(ec);
        peer.connect({boost::asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)}, ec);
    } while (ec && std::chrono::steady_clock::now() < end);
    ASSERT_FALSE(ec) << ec.message();
    const std::string junk = std::string("k,abc,1\nk,5,8\nstart_sync\n\0\xff garbage\n", 36) + "s,hello\n";
    boost::asio::write(peer, boost::asio::buffer(junk), ec);
    std::this_thread::sleep_for(300ms);
    // A line of 1 MiB: far past the cap, so the engine drops the peer.
    boost::asio::write(peer, boost::asio::buffer(std::string(1 << 20, 'x') + "\n"), ec);
    EXPECT_EQ(0, engine.wait());
    EXPECT_EQ("listening\naccepted: true\ngot 5 bytes\ndropped\n", engine.out()) << engine.err();
}

} // namespace

namespace {

// Both sides of a lockstep game: the host accepts and starts the lockstep, the guest joins (trying
// again until the host listens). Each synchronised frame runs `synced`, of the test's choice; at
// frame LAST the game ends. A side whose peer has gone before says so and ends.
const char* kLinkedGame = R"(net: getNetworkManager();
frame: [0];
engineFrame: [0];
init: fun(scene) {
  if (ROLE == 0) { host(); } else { join(); }
}
host: fun() { net.startAccept(PORT, fun(ok) { if (ok) { net.startKeySync(); } }); }
join: fun() { net.connect("127.0.0.1", PORT, fun(ok) { if (!ok) { join(); } }); }
passive: fun(scene) {
  engineFrame[0] = engineFrame[0] + 1;
  if (net.isKeySync() == -1) {
    if (frame[0] > 0) { "peer left".p; exit(); }
    return;
  }
  frame[0] = frame[0] + 1;
  synced();
  if (frame[0] == LAST) { exit(); }
}
)";

// Prints the frame and a random roll seeded in the first synchronised frame.
const char* kRolls = R"(synced: fun() {
  if (frame[0] == 1) { getRandomUtil().SetSeed(7); }
  "%d %d"(frame[0], getRandomUtil().Get(0.0, 1000.0).to_i).p;
}
)";

std::string linkedScene(const char* synced, int role, int port, int last) {
    return replaced(replaced(withPort(std::string(synced) + kLinkedGame, port), "ROLE", role), "LAST", last);
}

std::string lockstepScene(int role, int port, int last) { return linkedScene(kRolls, role, port, last); }

TEST(Netplay, TwoEnginesRunTheSameFramesInLockstep) {
    const int port = freePort();
    GameFolder hostGame, guestGame;
    hostGame.write("data/scene/start.xtal", lockstepScene(0, port, 2000));
    guestGame.write("data/scene/start.xtal", lockstepScene(1, port, 2000));
    EngineProcess host(hostGame, {"--frames", "100000000"});
    EngineProcess guest(guestGame, {"--frames", "100000000"});
    EXPECT_EQ(0, host.wait(kSlowLimit));
    EXPECT_EQ(0, guest.wait(kSlowLimit));
    // The side that reaches the last frame first ends; the other still runs the frames whose
    // words had arrived, so both ran the same frames alike.
    EXPECT_EQ(host.out(), guest.out());
    EXPECT_EQ(0u, host.out().find("1 ")) << host.out().substr(0, 200);
    EXPECT_NE(std::string::npos, host.out().find("\n2000 ")) << host.err();
    EXPECT_EQ(std::string::npos, host.out().find("peer left"));
}

// Every line between the engines 100 ms on its way: each frame waits for its words, and still
// nothing is skipped or repeated.
TEST(Netplay, EnginesLinkedThroughASlowRelayRunTheSameFrames) {
    const int port = freePort();
    Relay relay(static_cast<std::uint16_t>(port), 100ms);
    GameFolder hostGame, guestGame;
    hostGame.write("data/scene/start.xtal", lockstepScene(0, port, 60));
    guestGame.write("data/scene/start.xtal", lockstepScene(1, relay.port(), 60));
    EngineProcess host(hostGame, {"--frames", "100000000"});
    EngineProcess guest(guestGame, {"--frames", "100000000"});
    EXPECT_EQ(0, host.wait(kSlowLimit)) << host.err();
    EXPECT_EQ(0, guest.wait(kSlowLimit)) << guest.err();
    std::istringstream lines(host.out());
    int frame = 0;
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(++frame, std::stoi(line)) << host.out();
    EXPECT_EQ(60, frame);
    EXPECT_EQ(host.out(), guest.out());
    EXPECT_GT(relay.linesPassed(), 120u);
}

// The state moves every synchronised frame (random draws); the first prints its engine frame.
const char* kDraws = R"(synced: fun() {
  if (frame[0] == 1) { getRandomUtil().SetSeed(11); ("start " ~ engineFrame[0].to_s).p; }
  getRandomUtil().Get(0.0, 1.0);
  if (frame[0] == LAST) { "end".p; }
}
)";

// Random presses and releases of the arrows and three buttons, from engine frame 1 to `frames`.
std::string randomInput(unsigned seed, int frames) {
    static const char* const keys[] = {"UP", "DOWN", "LEFT", "RIGHT", "Z", "X", "C"};
    std::mt19937 random(seed);
    std::array<bool, 7> down{};
    std::string text;
    for (int frame = 1; frame <= frames; frame += 1 + static_cast<int>(random() % 6)) {
        const std::size_t key = random() % down.size();
        down[key] = !down[key];
        text += std::to_string(frame) + (down[key] ? " +" : " -") + keys[key] + "\n";
    }
    return text;
}

// The state hashes of the synchronised frames: the file's lines from engine frame `start` on,
// without their frame numbers (the two sides ran different numbers of frames before the start).
std::vector<std::string> syncedHashes(const std::filesystem::path& file, int start) {
    std::ifstream in(file);
    std::vector<std::string> hashes;
    for (std::string line; std::getline(in, line);) {
        const std::size_t space = line.find(' ');
        if (space != std::string::npos && std::stoi(line.substr(0, space)) >= start) hashes.push_back(line.substr(space + 1));
    }
    return hashes;
}

int startFrame(const std::string& out) {
    const std::size_t at = out.find("start ");
    return at == std::string::npos ? -1 : std::stoi(out.substr(at + 6));
}

// Each machine plays its own random input, before and during the match; every synchronised frame
// has the same simulation state on both (the input histories of both players included).
TEST(Netplay, StateHashesOfASoakInLockstepAreTheSameOnBothMachines) {
    constexpr int kFrames = 3000;
    const int port = freePort();
    GameFolder hostGame, guestGame;
    hostGame.write("data/scene/start.xtal", linkedScene(kDraws, 0, port, kFrames));
    guestGame.write("data/scene/start.xtal", linkedScene(kDraws, 1, port, kFrames));
    hostGame.write("in.txt", randomInput(1, 100000));
    guestGame.write("in.txt", randomInput(2, 100000));
    const auto hostHashes = hostGame.path() / "hashes.txt", guestHashes = guestGame.path() / "hashes.txt";
    EngineProcess host(hostGame, {"--frames", "100000000", "--input", (hostGame.path() / "in.txt").string(),
                                  "--state-hash", hostHashes.string()});
    EngineProcess guest(guestGame, {"--frames", "100000000", "--input", (guestGame.path() / "in.txt").string(),
                                    "--state-hash", guestHashes.string()});
    EXPECT_EQ(0, host.wait(kSlowLimit)) << host.err();
    EXPECT_EQ(0, guest.wait(kSlowLimit)) << guest.err();
    const std::string hostOut = host.out(), guestOut = guest.out();
    for (const std::string* out : {&hostOut, &guestOut}) {
        EXPECT_NE(std::string::npos, out->find("\nend\n")) << *out;
        EXPECT_EQ(std::string::npos, out->find("desync")) << *out;
    }
    const std::vector<std::string> a = syncedHashes(hostHashes, startFrame(hostOut));
    const std::vector<std::string> b = syncedHashes(guestHashes, startFrame(guestOut));
    // The frame that ends the run writes no hash.
    ASSERT_EQ(static_cast<std::size_t>(kFrames - 1), a.size());
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t f = 0; f < a.size(); ++f) ASSERT_EQ(a[f], b[f]) << "synchronised frame " << f + 1;
}

// Whether `engine` has printed `text` within kSlowLimit seconds (its output reaches the file in
// blocks, so a little later than printed).
bool printed(const EngineProcess& engine, const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kSlowLimit);
    while (engine.out().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(Netplay, APeerThatDiesOrAQuitRequestEndsTheWait) {
    const int port = freePort();
    GameFolder hostGame, guestGame;
    hostGame.write("data/scene/start.xtal", lockstepScene(0, port, 100000000));
    guestGame.write("data/scene/start.xtal", lockstepScene(1, port, 100000000));
    {
        EngineProcess host(hostGame, {"--frames", "100000000"});
        EngineProcess guest(guestGame, {"--frames", "100000000"});
        ASSERT_TRUE(printed(host, "\n10 ")) << host.err();
        guest.kill(); // the machine goes away mid-game
        EXPECT_EQ(0, host.wait()) << host.err();
        const std::string out = host.out();
        EXPECT_EQ("peer left\n", out.substr(out.size() - std::min<std::size_t>(out.size(), 10))) << out.size();
    }
    {
        // A stopped peer leaves the host waiting for ever; SIGTERM still ends it normally.
        EngineProcess host(hostGame, {"--frames", "100000000"});
        EngineProcess guest(guestGame, {"--frames", "100000000"});
        ASSERT_TRUE(printed(host, "\n10 ")) << host.err();
        guest.signal(SIGSTOP);
        std::this_thread::sleep_for(300ms);
        host.signal(SIGTERM);
        EXPECT_EQ(0, host.wait()) << host.err();
        guest.signal(SIGCONT);
    }
}

// The maker's tools stay out of a lockstep game: the host, with --watch and --debug, neither
// reloads a file saved meanwhile (the scene that would end the game at frame 300) nor slows down
// on F6 (pressed every 20 frames), and says so; the two machines still run the same frames.
TEST(Netplay, ReloadingAndTheDebugKeysAreRefusedWhileTheLockstepRuns) {
    const int port = freePort();
    GameFolder hostGame, guestGame;
    hostGame.write("data/scene/start.xtal", lockstepScene(0, port, 100000000));
    guestGame.write("data/scene/start.xtal", lockstepScene(1, port, 100000000));
    std::string keys;
    for (int frame = 20; frame < 200000; frame += 20)
        keys += std::to_string(frame) + " +F6\n" + std::to_string(frame + 1) + " -F6\n";
    hostGame.write("keys.txt", keys);
    EngineProcess host(hostGame, {"--frames", "100000000", "--watch", "--debug", "--input",
                                  (hostGame.path() / "keys.txt").string()});
    EngineProcess guest(guestGame, {"--frames", "100000000"});
    ASSERT_TRUE(printed(host, "\n100 ")) << host.err();
    hostGame.write("data/scene/start.xtal", lockstepScene(0, port, 300));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kSlowLimit);
    while (host.err().find("reloading is off") == std::string::npos && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(10ms);
    host.signal(SIGTERM);
    EXPECT_EQ(0, host.wait(kSlowLimit));
    EXPECT_EQ(0, guest.wait(kSlowLimit)) << "the peer left";
    EXPECT_NE(std::string::npos, host.err().find("reloading is off while a network game exchanges input")) << host.err();
    EXPECT_NE(std::string::npos, host.err().find("slowing the game down is off while a network game exchanges input"))
        << host.err();
    const std::string guestOut = guest.out();
    EXPECT_EQ(guestOut.substr(0, guestOut.find("\n100 ")), host.out().substr(0, host.out().find("\n100 ")));
}

} // namespace
